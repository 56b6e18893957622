// pikora-voice: plays the program's voice clips. The program starts it with
// its end of a socket pair as descriptor 3 and sends it the open clips (see
// VoiceChannel.h). Here the sound server may keep us waiting as long as it
// likes; the program kills us when we stop answering and starts another.

#include "media/AudioSinkOutput.h"
#include "media/Clip.h"
#include "media/ClipDevice.h"
#include "media/MciError.h"
#include "media/VoiceChannel.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QSocketNotifier>
#include <QtCore/QTimer>
#include <QtMultimedia/QAudioDevice>
#include <QtMultimedia/QMediaDevices>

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
    explicit VoiceProcess(int socket)
        : socket_(socket)
        , notifier_(socket, QSocketNotifier::Read)
    {
        connect(&notifier_, &QSocketNotifier::activated, this, &VoiceProcess::onReadable);
        connect(&output_, &AudioSinkOutput::finished, this, [this] { report(Kind::Finished, session_); });
        connect(&output_, &AudioSinkOutput::failed, this, [this](int code) { report(Kind::Failed, session_, code); });
    }

private:
    void onReadable()
    {
        for (;;) {
            voicechannel::Message message;
            int descriptor = -1;
            switch (voicechannel::receive(socket_, message, &descriptor)) {
            case voicechannel::Received::nothing:
                return;
            case voicechannel::Received::closed:
                // The program has gone: so have we.
                stop();
                QCoreApplication::exit(0);
                notifier_.setEnabled(false);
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
        session_ = session;
        try {
            clip_ = std::make_unique<ClipReader>(ClipReader::Adopt {}, descriptor);
            stream_ = std::make_unique<ClipDevice>(*clip_);
            stream_->open(QIODevice::ReadOnly | QIODevice::Unbuffered);
        } catch (const EMCIDeviceError &error) {
            stop();
            return report(Kind::Failed, session, error.code());
        } catch (const std::bad_alloc &) {
            stop();
            return report(Kind::Failed, session, mci::OutOfMemory);
        }
        const int code = output_.start(stream_.get(), stream_->format());
        if (code != mci::NoError) {
            stop();
            return report(Kind::Failed, session, code);
        }
        report(Kind::Started, session);
    }

    void stop()
    {
        // The output lets go of the stream before the stream and the file go.
        output_.stop();
        stream_.reset();
        clip_.reset();
        session_ = 0;
    }

    void report(Kind kind, unsigned session, int code = mci::NoError)
    {
        voicechannel::Message message;
        message.kind = kind;
        message.session = session;
        message.code = code;
        // Answers are few and small; one that does not fit means the program
        // stopped listening.
        if (!voicechannel::send(socket_, message))
            std::_Exit(0);
    }

    int socket_;
    QSocketNotifier notifier_;
    AudioSinkOutput output_;
    std::unique_ptr<ClipReader> clip_;
    std::unique_ptr<ClipDevice> stream_;
    unsigned session_ = 0;
};

} // namespace

int main(int argc, char **argv)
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
