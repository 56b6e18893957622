#pragma once
// The main window's hidden media player. It holds at most one open clip on
// the waveform-audio device and plays it without waiting.
//
//   Closed          Mode() == mpNotReady   program start, Close(), a failed Open()
//   Open, playing   Mode() == mpPlaying    Open() + Play()
//   Open, finished  Mode() == mpStopped    the clip's end (the device stays open),
//                                          a failed Play(), or Open() before Play()

#include <QObject>
#include <QString>

#include <memory>

namespace pikora {
class AudioOutput;
class ClipReader;
} // namespace pikora

class TMediaPlayer : public QObject {
    Q_OBJECT

public:
    enum TMPDeviceTypes {
        dtAutoSelect,
        dtWaveAudio
    };
    Q_ENUM(TMPDeviceTypes)
    enum TMPModes {
        mpNotReady,
        mpStopped,
        mpPlaying
    };
    Q_ENUM(TMPModes)

    // Plays through the desktop's default audio output, from a voice process
    // of its own.
    explicit TMediaPlayer(QObject* parent = nullptr);
    // Plays through output, which the player owns from now on.
    explicit TMediaPlayer(std::unique_ptr<pikora::AudioOutput> output, QObject* parent = nullptr);
    // Closes an open clip, which silences it, and returns when it is closed.
    ~TMediaPlayer() override;

    TMPDeviceTypes DeviceType() const { return m_deviceType; }
    void setDeviceType(TMPDeviceTypes type) { m_deviceType = type; }
    QString FileName() const { return m_fileName; }
    void setFileName(const QString& fileName) { m_fileName = fileName; }

    // Closes an open clip first and waits for it, then opens FileName with
    // the device DeviceType names. Blocks until the open has finished; throws
    // pikora::EMCIDeviceError, leaving the player closed, when it fails.
    void Open();
    // Starts the open clip from its first frame and returns at once, waiting
    // for nothing outside the process. A failure raises nothing: it only sets
    // Error(), at once or when the output reports it (with a Notify()).
    void Play();
    // Stops and closes the open clip at once; returns when it is closed,
    // without waiting on the sound server.
    void Close();

    TMPModes Mode() const { return m_mode; }
    // The media layer's code for the last operation: 0 after a success.
    int Error() const { return m_error; }
    // The media layer's description of Error(), or "原因不明のｴﾗｰ".
    QString ErrorMessage() const;
    // Nonzero while a device is open; every open gets a new one.
    unsigned DeviceID() const { return m_deviceId; }

signals:
    // The completion notice of a play: it came to its end, or broke off.
    void Notify();

private:
    void onFinished();
    void onFailed(int code);

    std::unique_ptr<pikora::AudioOutput> m_output;
    std::unique_ptr<pikora::ClipReader> m_clip;
    TMPDeviceTypes m_deviceType = dtAutoSelect;
    QString m_fileName;
    TMPModes m_mode = mpNotReady;
    int m_error = 0;
    unsigned m_deviceId = 0;
    unsigned m_lastDeviceId = 0;
};
