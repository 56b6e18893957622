#include "media/HelperOutput.h"

#include "media/Clip.h"
#include "media/MciError.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <ctime>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace pikora {

namespace {

using voicechannel::Kind;

// Voice processes that were killed and are not yet reaped. Shared by every
// output: one that goes away leaves its dead to the next.
std::vector<pid_t>& dying()
{
    static std::vector<pid_t> pids;
    return pids;
}

// Reaps whatever has died by now; true when some are still to go.
bool reapDying()
{
    std::vector<pid_t>& pids = dying();
    pids.erase(std::remove_if(pids.begin(), pids.end(),
                   [](pid_t pid) {
                       int status;
                       const pid_t got = ::waitpid(pid, &status, WNOHANG);
                       return got == pid || (got < 0 && errno == ECHILD);
                   }),
        pids.end());
    return !pids.empty();
}

void closeDescriptor(int fd)
{
    if (fd >= 0)
        ::close(fd);
}

} // namespace

HelperOutput::HelperOutput(QString program, QObject* parent) : AudioOutput(parent), m_program(std::move(program))
{
    m_answerTimer.setSingleShot(true);
    m_answerTimer.setInterval(answerMilliseconds);
    connect(&m_answerTimer, &QTimer::timeout, this, [this] {
        // Stuck, most likely on a stalled sound server.
        breakOff(mci::DeviceNotReady);
    });
    m_endTimer.setSingleShot(true);
    connect(&m_endTimer, &QTimer::timeout, this, [this] { breakOff(mci::Hardware); });
    m_reapTimer.setInterval(50);
    connect(&m_reapTimer, &QTimer::timeout, this, [this] {
        if (!reapDying())
            m_reapTimer.stop();
    });
    // Started ahead of the first voice, so that it has connected to the sound
    // server by then; but not while the program itself starts up, which it
    // would slow down on a busy machine. A voice before then starts it.
    QTimer::singleShot(prestartMilliseconds, this, [this] {
        if (m_pid < 0)
            spawn();
    });
}

HelperOutput::~HelperOutput()
{
    abandon();
    // A killed process dies within moments; give it a short, bounded while
    // so as not to leave it unreaped, and leave it to the system after that.
    for (int i = 0; i < 20 && reapDying(); ++i) {
        const timespec pause {0, 5'000'000};
        ::nanosleep(&pause, nullptr);
    }
}

QString HelperOutput::installedProgram()
{
    const QDir here(QCoreApplication::applicationDirPath());
    const QString beside = here.filePath(QStringLiteral("pikora-voice"));
    if (QFileInfo(beside).isExecutable())
        return beside;
    return QDir::cleanPath(here.filePath(QStringLiteral(PIKORA_VOICE_FROM_PROGRAM)));
}

bool HelperOutput::spawn()
{
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0)
        return false;
    // The child's end goes to a fixed number; keep it off that number here,
    // where dup2 onto itself would leave it close-on-exec.
    int theirs = pair[1];
    if (theirs <= voicechannel::helperDescriptor) {
        theirs = ::fcntl(pair[1], F_DUPFD_CLOEXEC, voicechannel::helperDescriptor + 1);
        ::close(pair[1]);
        if (theirs < 0) {
            ::close(pair[0]);
            return false;
        }
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, theirs, voicechannel::helperDescriptor);
    posix_spawn_file_actions_addclosefrom_np(&actions, voicechannel::helperDescriptor + 1);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    const QByteArray path = QFile::encodeName(m_program);
    char name[] = "pikora-voice";
    char* arguments[] = {name, nullptr};
    pid_t pid = -1;
    const int failed = ::posix_spawn(&pid, path.constData(), &actions, &attributes, arguments, environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    ::close(theirs);
    if (failed != 0) {
        ::close(pair[0]);
        return false;
    }

    m_pid = pid;
    m_socket = pair[0];
    ::fcntl(m_socket, F_SETFL, ::fcntl(m_socket, F_GETFL) | O_NONBLOCK);
    m_notifier = std::make_unique<QSocketNotifier>(m_socket, QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &HelperOutput::onReadable);
    m_lastSent = m_lastAnswered = 0;
    return true;
}

void HelperOutput::abandon()
{
    m_answerTimer.stop();
    m_endTimer.stop();
    m_notifier.reset();
    closeDescriptor(m_socket);
    m_socket = -1;
    if (m_pid > 0) {
        ::kill(m_pid, SIGKILL);
        dying().push_back(m_pid);
        m_pid = -1;
        if (reapDying())
            m_reapTimer.start();
    }
}

void HelperOutput::breakOff(int code)
{
    const bool wasPlaying = m_playing != 0;
    m_playing = 0;
    m_clip = nullptr;
    abandon();
    if (wasPlaying)
        emit failed(code);
}

bool HelperOutput::send(Kind kind, unsigned session, int descriptor)
{
    voicechannel::Message message;
    message.kind = kind;
    message.session = session;
    if (m_socket < 0 || !voicechannel::send(m_socket, message, descriptor))
        return false;
    m_lastSent = session;
    if (!m_answerTimer.isActive())
        m_answerTimer.start();
    return true;
}

int HelperOutput::start(const ClipReader& clip)
{
    stop();
    m_freshProcess = false;
    // A voice process that died since its last answer is found out here, and
    // a fresh one is tried once.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (m_pid < 0) {
            if (!spawn())
                return mci::DeviceNotReady;
            m_freshProcess = true;
        }
        const unsigned session = m_lastSent + 1;
        if (send(Kind::Play, session, clip.descriptor())) {
            m_playing = session;
            m_clip = &clip;
            m_clipMilliseconds = int(std::min(std::ceil(clip.info().seconds * 1000.0), 24.0 * 3600 * 1000));
            return mci::NoError;
        }
        abandon();
    }
    return mci::DeviceNotReady;
}

void HelperOutput::stop()
{
    m_endTimer.stop();
    m_clip = nullptr;
    if (m_playing == 0)
        return;
    m_playing = 0;
    if (!send(Kind::Stop, m_lastSent + 1))
        abandon(); // which silences it as surely
}

void HelperOutput::onReadable()
{
    for (;;) {
        if (m_socket < 0)
            return;
        voicechannel::Message message;
        int descriptor = -1;
        const voicechannel::Received got = voicechannel::receive(m_socket, message, &descriptor);
        closeDescriptor(descriptor);
        if (got == voicechannel::Received::nothing)
            return;
        if (got == voicechannel::Received::closed) {
            breakOff(mci::Hardware);
            return;
        }
        handle(message);
    }
}

void HelperOutput::answered(unsigned session)
{
    m_lastAnswered = std::max(m_lastAnswered, session);
    if (m_lastAnswered >= m_lastSent)
        m_answerTimer.stop();
    else
        m_answerTimer.start(); // it is moving; the next answer gets a fresh while
}

void HelperOutput::handle(const voicechannel::Message& message)
{
    const bool current = message.session == m_playing;
    switch (message.kind) {
    case Kind::Started:
        answered(message.session);
        if (current)
            m_endTimer.start(m_clipMilliseconds + endSlackMilliseconds);
        break;
    case Kind::Stopped:
        answered(message.session);
        break;
    case Kind::Finished:
        if (current) {
            m_playing = 0;
            m_endTimer.stop();
            emit finished();
        }
        break;
    case Kind::Failed:
        answered(message.session);
        // The server went away or refused the stream: this process's client
        // would not reconnect, so the next voice gets a fresh one. A stopped
        // play's failure waits for the current play's own answer.
        if (!current)
            break;
        // No server, as a process that was already running sees it: the
        // server may have restarted while it was idle (Qt's client tries to
        // reconnect once, 3 s after the loss, and no more). A fresh process
        // tries the same clip once.
        if (message.code == mci::DeviceNotReady && !m_freshProcess && m_clip) {
            const ClipReader& clip = *m_clip;
            m_playing = 0;
            abandon();
            if (const int code = start(clip); code != mci::NoError)
                emit failed(code);
            break;
        }
        breakOff(message.code != mci::NoError ? message.code : mci::Hardware);
        break;
    default:
        breakOff(mci::Hardware);
        break;
    }
}

} // namespace pikora
