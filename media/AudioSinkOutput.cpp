#include "media/AudioSinkOutput.h"

#include "media/MciError.h"

#include <QAudioDevice>
#include <QAudioSink>
#include <QIODevice>
#include <QMediaDevices>

#include <algorithm>

// How this reaches the sound server on Debian's Qt 6.4: libQt6Multimedia has
// its PulseAudio client built in (no ALSA back end is compiled), and
// QMediaDevices and QAudioSink use it directly through libpulse's threaded
// main loop. Neither media plug-in (ffmpeg, gstreamer) is loaded for them, so
// QT_MEDIA_BACKEND, which only picks the plug-in behind QMediaPlayer, changes
// nothing here. The server is the one libpulse finds: PULSE_SERVER, else the
// user's runtime directory (libpulse never autospawns one for root). When no
// server answers at the first use, Qt prints "pa_context_connect() failed"
// once, lists no output device and does not try again for the rest of the
// run; start() below then reports DeviceNotReady and the clip stays silent.
// When a connected server goes away, a playing sink stops with FatalError;
// Qt tries to reconnect at once and three seconds later, then gives up for
// the rest of the run, so later plays fail the same way. Hence the voice
// process: the program starts a fresh one after any failure.

namespace pikora {

namespace {

// Room for spells without a processor (a busy machine) without a gap. Qt
// asks the server to adjust its latency to this, and what it grants the
// stream is less: PulseAudio about a quarter (0.5 s of 2 s; 0.13 s of 0.5 s,
// which a 0.3 s spell of a loaded machine outlasted), PipeWire about 0.8 s.
// Qt starts the sound once the smaller of the grant and the whole clip is
// queued, so a short voice is queued whole and a spell after it started
// costs it nothing. A stop drops the queue at once, so it costs no cut-off
// time, and the first sample is not later for it.
constexpr qint64 bufferMicroseconds = 2000000;

// Qt 6.4's sink reads the source a period at a time; the queue at start is
// filled in at most this many reads (4 s of sound, more than any grant).
constexpr qint64 feedPeriodMicroseconds = 20000;
constexpr int maxFeedsAtStart = 200;

// The clip as Qt's sink sees it: the same bytes, but never at its end. When
// the stream runs dry with its source at the end, Qt 6.4's PulseAudio sink
// asks the server to drain it, with a callback on the sink that closing the
// sink does not cancel; pipewire-pulse answers that drain after the stream is
// gone, and the callback then runs on a deleted sink. Without an end in
// sight the sink only turns idle when the stream runs dry, which is all
// onStateChanged needs: it asks the clip itself whether it has ended.
class EndlessFeed final : public QIODevice {
public:
    explicit EndlessFeed(QIODevice* clip) : m_clip(clip) { open(QIODevice::ReadOnly | QIODevice::Unbuffered); }

    bool isSequential() const override { return true; }
    qint64 size() const override { return m_clip->size(); }
    qint64 bytesAvailable() const override { return m_clip->bytesAvailable(); }
    bool atEnd() const override { return false; }

protected:
    qint64 readData(char* data, qint64 maxSize) override { return m_clip->read(data, maxSize); }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QIODevice* m_clip;
};

} // namespace

AudioSinkOutput::AudioSinkOutput(QObject* parent) : QObject(parent)
{
    m_drainTimer.setSingleShot(true);
    connect(&m_drainTimer, &QTimer::timeout, this, [this] {
        if (!m_playing)
            return;
        m_playing = false;
        emit finished();
    });
}

AudioSinkOutput::~AudioSinkOutput()
{
    stop();
    // Qt's PulseAudio sink runs the event loop once in its destructor, which
    // is why sinks are otherwise deleted from the event loop and not here.
    retireSink();
    deleteRetired();
}

int AudioSinkOutput::start(QIODevice* source, const QAudioFormat& format)
{
    stop();

    const QAudioDevice device = QMediaDevices::defaultAudioOutput();
    if (device.isNull())
        return mci::DeviceNotReady;
    if (!device.isFormatSupported(format))
        return mci::OutputsUnsuitable;

    // A sink's format is fixed when it is made; one sink serves every clip
    // of the same format on the same device.
    if (m_sink && (m_sink->format() != format || m_sinkDevice != device.id()))
        retireSink();
    if (!m_sink) {
        // Made a child of ours so that its platform object, which Qt makes a
        // child of the same parent, can be found; both are still deleted by
        // hand, from the event loop.
        const QObjectList before = children();
        m_sink = new QAudioSink(device, format, this);
        m_sinkDevice = device.id();
        m_sinkFeed = nullptr;
        for (QObject* child : children()) {
            if (child != m_sink && !before.contains(child) && child->metaObject()->indexOfMethod("userFeed()") >= 0)
                m_sinkFeed = child;
        }
    }
    // Asked for every time: the sink keeps what the server granted last, and
    // asking for that again gets less each time.
    m_sink->setBufferSize(format.bytesForDuration(bufferMicroseconds));

    const unsigned session = ++m_session;
    connect(m_sink, &QAudioSink::stateChanged, this,
        [this, session](QAudio::State state) { onStateChanged(session, state); });
    // The sink is stopped, so nothing reads the previous feed any more.
    m_feed = std::make_unique<EndlessFeed>(source);
    // Blocks until the server has made the stream (a round trip) and returns.
    m_sink->start(m_feed.get());
    if (m_sink->state() == QAudio::StoppedState || m_sink->error() != QAudio::NoError) {
        stop();
        return mci::DeviceNotReady;
    }
    m_source = source;
    m_playing = true;
    // Qt 6.4's sink first reads the source one period (20 ms) after start(),
    // on a timer, and then one period at each turn of the event loop until
    // the server's queue is full: on a busy machine each turn may wait for a
    // processor, and the sound starts only once the queue holds what the
    // server asked for before it. Its feed step is run here until the queue
    // is full or holds the whole clip. Later Qt reads inside start().
    if (m_sinkFeed) {
        const qint64 period = format.bytesForDuration(feedPeriodMicroseconds);
        for (int feeds = 0; feeds < maxFeedsAtStart; ++feeds) {
            QMetaObject::invokeMethod(m_sinkFeed, "userFeed", Qt::DirectConnection);
            if (m_sink->bytesFree() < period || source->bytesAvailable() <= 0)
                break;
        }
    }
    // A sink may read the source inside start() (Qt 6.8 does): an empty clip
    // can be idle already, and that change came while m_playing was false.
    onStateChanged(session, m_sink->state());
    return mci::NoError;
}

void AudioSinkOutput::stop()
{
    ++m_session;
    m_playing = false;
    m_drainTimer.stop();
    m_source = nullptr;
    if (!m_sink)
        return;
    disconnect(m_sink, nullptr, this, nullptr);
    // Disconnects the server's stream, which drops what it had queued: the
    // clip is silent when this returns. reset(), not stop(): from Qt 6.7 on
    // stop() first waits until the server has played the queue out (in Qt
    // 6.4 the two are the same).
    m_sink->reset();
}

void AudioSinkOutput::onStateChanged(unsigned session, QAudio::State state)
{
    if (session != m_session || !m_playing || !m_sink)
        return;
    if (state == QAudio::StoppedState && m_sink->error() != QAudio::NoError) {
        // The server went away under the playing clip.
        m_playing = false;
        m_drainTimer.stop();
        emit failed(mci::Hardware);
        return;
    }
    if (state == QAudio::IdleState && m_source && m_source->atEnd() && !m_drainTimer.isActive()) {
        // Idle comes when the source runs dry, while the queue still holds up
        // to a buffer of the clip; it ends when that has played.
        const qint64 queued = std::max<qint64>(m_sink->bufferSize() - m_sink->bytesFree(), 0);
        const qint64 microseconds
            = m_sink->format().durationForBytes(int(std::min<qint64>(queued, m_sink->bufferSize())));
        m_drainTimer.start(int(microseconds / 1000) + 1);
    }
}

void AudioSinkOutput::retireSink()
{
    if (!m_sink)
        return;
    disconnect(m_sink, nullptr, this, nullptr);
    m_sink->reset();
    m_retired.push_back(m_sink);
    m_sink = nullptr;
    m_sinkDevice.clear();
    QTimer::singleShot(0, this, &AudioSinkOutput::deleteRetired);
}

void AudioSinkOutput::deleteRetired()
{
    std::vector<QAudioSink*> sinks;
    sinks.swap(m_retired);
    for (QAudioSink* sink : sinks)
        delete sink;
}

} // namespace pikora
