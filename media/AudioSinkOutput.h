#pragma once
// The voice process's output: a QAudioSink on the desktop's default output
// device, pulling from the open clip. Its calls can block on the sound
// server, which is why it lives in that process and not in the program.

#include <QtCore/QObject>

#include <QtCore/QByteArray>
#include <QtCore/QTimer>
#include <QtMultimedia/QAudio>

#include <memory>
#include <vector>

class QAudioFormat;
class QAudioSink;
class QIODevice;

namespace pikora {

class AudioSinkOutput final : public QObject {
    Q_OBJECT

public:
    explicit AudioSinkOutput(QObject *parent = nullptr);
    ~AudioSinkOutput() override;

    // Starts pulling samples in format from source; mci::NoError, or the
    // media layer's code for why nothing will be heard. An earlier play is
    // stopped first. The source stays the caller's and outlives the next
    // stop() or start().
    int start(QIODevice *source, const QAudioFormat &format);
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

    QAudioSink *sink_ = nullptr;
    QByteArray sinkDevice_;
    std::vector<QAudioSink *> retired_;
    QIODevice *source_ = nullptr;
    std::unique_ptr<QIODevice> feed_;  // what the sink pulls: source_, seen through EndlessFeed
    QTimer drainTimer_;
    unsigned session_ = 0;  // tells a stopped play's late signals from the current one's
    bool playing_ = false;
};

} // namespace pikora
