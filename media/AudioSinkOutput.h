#pragma once
// The voice process's output: a QAudioSink on the desktop's default output
// device, pulling from the open clip. Its calls can block on the sound
// server, which is why it lives in that process and not in the program.

#include <QObject>

#include <QAudio>
#include <QByteArray>
#include <QPointer>
#include <QTimer>

#include <memory>
#include <vector>

class QAudioFormat;
class QAudioSink;
class QIODevice;

namespace pikora {

class AudioSinkOutput final : public QObject {
    Q_OBJECT

public:
    explicit AudioSinkOutput(QObject* parent = nullptr);
    ~AudioSinkOutput() override;

    // Starts pulling samples in format from source; mci::NoError, or the
    // media layer's code for why nothing will be heard. An earlier play is
    // stopped first. The source stays the caller's and outlives the next
    // stop() or start().
    int start(QIODevice* source, const QAudioFormat& format);
    // Silences at once, dropping whatever is buffered. Nothing is signalled
    // afterwards for the clip it stopped.
    void stop();

signals:
    // The source ran dry and its last samples have been played.
    void finished();
    // Playing broke off (the device or sound server went away).
    void failed(int code);

private:
    void onStateChanged(unsigned session, QAudio::State state);
    void retireSink();
    void deleteRetired();

    QAudioSink* m_sink = nullptr;
    // The sink's platform object when it has Qt 6.4's feed step (userFeed),
    // else null.
    QPointer<QObject> m_sinkFeed;
    QByteArray m_sinkDevice;
    std::vector<QAudioSink*> m_retired;
    QIODevice* m_source = nullptr;
    std::unique_ptr<QIODevice> m_feed; // what the sink pulls: m_source, seen through EndlessFeed
    QTimer m_drainTimer;
    unsigned m_session = 0; // tells a stopped play's late signals from the current one's
    bool m_playing = false;
};

} // namespace pikora
