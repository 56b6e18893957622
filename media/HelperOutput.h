#pragma once
// The real output: a voice process of its own (pikora-voice) plays the clips.
// Talking to the sound server can block for as long as the server stalls,
// and Qt's client for it never reconnects once the server has gone; both stay
// in that process, which is killed and started afresh when it stops
// answering, dies or loses the server. This side only ever writes without
// blocking and hears the answers from the event loop.

#include "media/AudioOutput.h"
#include "media/VoiceChannel.h"

#include <QString>
#include <QTimer>

#include <memory>

#include <sys/types.h>

class QSocketNotifier;

namespace pikora {

class HelperOutput final : public AudioOutput {
    Q_OBJECT

public:
    // program: the voice process's executable.
    explicit HelperOutput(QString program, QObject* parent = nullptr);
    // Kills the voice process, which silences a playing clip at once.
    ~HelperOutput() override;

    int start(const ClipReader& clip) override;
    void stop() override;

    // pikora-voice next to the running program (the build tree), else where
    // installation puts it relative to the program.
    static QString installedProgram();

    // How long a command may go unanswered, and a started clip may outlast
    // its own length, before the voice process is taken for stuck.
    static constexpr int answerMilliseconds = 3000;
    static constexpr int endSlackMilliseconds = 3000;
    // How long after its creation the output starts its voice process unasked.
    static constexpr int prestartMilliseconds = 1500;

    // For tests: the running voice process, or -1; whether a command still
    // waits for its answer.
    pid_t helperPid() const { return m_pid; }
    bool waitingForAnswer() const { return m_answerTimer.isActive(); }

private:
    bool spawn();
    bool send(voicechannel::Kind kind, unsigned session, int descriptor = -1);
    void onReadable();
    void handle(const voicechannel::Message& message);
    void answered(unsigned session);
    void abandon();
    void breakOff(int code);

    QString m_program;
    pid_t m_pid = -1;
    int m_socket = -1;
    std::unique_ptr<QSocketNotifier> m_notifier;
    QTimer m_answerTimer; // runs while a command waits for its answer
    QTimer m_endTimer; // runs while a started clip plays
    QTimer m_reapTimer; // runs while killed voice processes wait to be reaped
    unsigned m_lastSent = 0;
    unsigned m_lastAnswered = 0;
    unsigned m_playing = 0; // the session of the current play, 0 for none
    int m_clipMilliseconds = 0;
    // The current play's clip, and whether its voice process was started for
    // it (a process that was not may have lost its server while idle).
    const ClipReader* m_clip = nullptr;
    bool m_freshProcess = false;
};

} // namespace pikora
