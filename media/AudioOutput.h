#pragma once
// The player's way out to the speakers. The player hands an output the open
// clip and tells it when to start and when to fall silent; how the samples
// reach a device is the output's business. Tests put a fake device here.

#include <QObject>

namespace pikora {

class ClipReader;

class AudioOutput : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;
    ~AudioOutput() override;

    // Starts playing clip from its first frame and returns at once with
    // mci::NoError, or with the media layer's code for why nothing will be
    // heard. An earlier play is stopped first. The clip stays the caller's;
    // an output that reads it later reads it through its own duplicate of
    // clip.descriptor(), never through clip itself.
    virtual int start(const ClipReader& clip) = 0;

    // Silences at once and returns without waiting for anything outside the
    // process. Nothing is signalled afterwards for the clip it stopped.
    virtual void stop() = 0;

signals:
    // The clip's last samples have been played.
    void finished();
    // Playing broke off or never began (the device or sound server went
    // away, or refused the clip), with the media layer's code.
    void failed(int code);
};

} // namespace pikora
