// pikora-voice: plays the program's voice clips. The program starts it with
// its end of a socket pair as descriptor 3 and sends it the open clips (see
// VoiceChannel.h). Here the sound server may keep us waiting as long as it
// likes; the program kills us when we stop answering and starts another.

#include "media/AudioSinkOutput.h"
#include "media/Clip.h"
#include "media/ClipDevice.h"
#include "media/MciError.h"
#include "media/VoiceChannel.h"

#include <QAudioDevice>
#include <QCoreApplication>
#include <QMediaDevices>
#include <QSocketNotifier>
#include <QTimer>

#include <csignal>
#include <cstdlib>
#include <memory>
#include <new>

#include <sys/prctl.h>
#include <unistd.h>

namespace {

using namespace pikora;
using voicechannel::Kind;

class VoiceProcess final : public QObject {
public:
    explicit VoiceProcess(int socket) : m_socket(socket), m_notifier(socket, QSocketNotifier::Read)
    {
        connect(&m_notifier, &QSocketNotifier::activated, this, &VoiceProcess::onReadable);
        connect(&m_output, &AudioSinkOutput::finished, this, [this] { report(Kind::Finished, m_session); });
        connect(&m_output, &AudioSinkOutput::failed, this, [this](int code) { report(Kind::Failed, m_session, code); });
    }

private:
    void onReadable()
    {
        for (;;) {
            voicechannel::Message message;
            int descriptor = -1;
            switch (voicechannel::receive(m_socket, message, &descriptor)) {
            case voicechannel::Received::nothing:
                return;
            case voicechannel::Received::closed:
                // The program has gone: so have we.
                stop();
                QCoreApplication::exit(0);
                m_notifier.setEnabled(false);
                return;
            case voicechannel::Received::message:
                if (message.kind == Kind::Play)
                    play(message.session, descriptor);
                else if (descriptor >= 0)
                    ::close(descriptor);
                if (message.kind == Kind::Stop) {
                    stop();
                    report(Kind::Stopped, message.session);
                }
                break;
            }
        }
    }

    void play(unsigned session, int descriptor)
    {
        stop();
        m_session = session;
        try {
            m_clip = std::make_unique<ClipReader>(ClipReader::Adopt {}, descriptor);
            m_stream = std::make_unique<ClipDevice>(*m_clip);
            m_stream->open(QIODevice::ReadOnly | QIODevice::Unbuffered);
        } catch (const EMCIDeviceError& error) {
            stop();
            return report(Kind::Failed, session, error.code());
        } catch (const std::bad_alloc&) {
            stop();
            return report(Kind::Failed, session, mci::OutOfMemory);
        }
        if (m_clip->info().frames == 0) {
            // Nothing to play is played at once. No sink for it: Qt 6.8's
            // never reports the end of a source that had nothing in it.
            report(Kind::Started, session);
            stop();
            return report(Kind::Finished, session);
        }
        const int code = m_output.start(m_stream.get(), m_stream->format());
        if (code != mci::NoError) {
            stop();
            return report(Kind::Failed, session, code);
        }
        report(Kind::Started, session);
    }

    void stop()
    {
        // The output lets go of the stream before the stream and the file go.
        m_output.stop();
        m_stream.reset();
        m_clip.reset();
        m_session = 0;
    }

    void report(Kind kind, unsigned session, int code = mci::NoError)
    {
        voicechannel::Message message;
        message.kind = kind;
        message.session = session;
        message.code = code;
        // Answers are few and small; one that does not fit means the program
        // stopped listening.
        if (!voicechannel::send(m_socket, message))
            std::_Exit(0);
    }

    int m_socket;
    QSocketNotifier m_notifier;
    AudioSinkOutput m_output;
    std::unique_ptr<ClipReader> m_clip;
    std::unique_ptr<ClipDevice> m_stream;
    unsigned m_session = 0;
};

} // namespace

int main(int argc, char** argv)
{
    // Killed with the program, even while stuck on the sound server.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() == 1)
        return 0;
    std::signal(SIGPIPE, SIG_IGN);

    // What a volume mixer shows for our stream. Qt offers no way to set these
    // and names the client "QtPulseAudio:<pid>"; libpulse takes them from the
    // environment when the client is made, the name overriding Qt's.
    ::setenv("PULSE_PROP_OVERRIDE_application.name", "PIKORA!", 1);
    ::setenv("PULSE_PROP_application.icon_name", "pikora", 1);
    ::setenv("PULSE_PROP_media.role", "game", 1);

    QCoreApplication application(argc, argv);
    VoiceProcess voices(pikora::voicechannel::helperDescriptor);
    // Connect to the sound server before the first clip comes.
    QTimer::singleShot(0, [] { QMediaDevices::defaultAudioOutput(); });
    return application.exec();
}
