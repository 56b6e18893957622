#include "tests/media/Recorder.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

Recorder::~Recorder()
{
    stop();
}

bool Recorder::start(const QString& source, QString* why)
{
    {
        std::lock_guard lock(m_mutex);
        m_samples.clear();
        m_blocks.clear();
        m_origin = Clock::duration::max();
    }
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
        *why = QStringLiteral("pipe: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    const QByteArray device = "--device=" + source.toLocal8Bit();
    const QByteArray rateArg = "--rate=" + QByteArray::number(rate);
    // Both channels of the sink, folded to one here: the servers' own
    // down-mixes differ (PulseAudio averages, PipeWire keeps the power).
    // The latency differs too. PipeWire runs its whole graph at the shortest
    // latency a client asks for, and at 5 ms a two-core machine now and then missed
    // cycles, dropping parts of the clip under test: 20 ms there, a desktop's
    // usual cycle. PulseAudio does not run that way, and there 20 ms cost the
    // recording 20 ms of clips on a loaded machine: 5 ms there. Sample times
    // do not suffer either way: they come from the earliest arrivals.
    const QByteArray latencyArg
        = qgetenv("PIKORA_SOUND_SERVER") == "pipewire" ? "--latency-msec=20" : "--latency-msec=5";
    const char* argv[] = {"parec", device.constData(), rateArg.constData(), "--channels=2",
        "--channel-map=front-left,front-right", "--format=float32le", latencyArg.constData(), "--raw", nullptr};

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    const int failed = ::posix_spawnp(&m_pid, "parec", &actions, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    if (failed != 0) {
        ::close(pipeFds[0]);
        m_pid = -1;
        *why = QStringLiteral("cannot run parec (pulseaudio-utils): %1")
                   .arg(QString::fromLocal8Bit(std::strerror(failed)));
        return false;
    }
    m_fd = pipeFds[0];
    m_reader = std::thread([this] { readLoop(); });
    return true;
}

void Recorder::readLoop()
{
    constexpr std::size_t frameBytes = 2 * sizeof(float);
    char buffer[16384 + frameBytes];
    std::size_t pending = 0; // bytes of a frame split across reads, at the buffer's start
    for (;;) {
        const ssize_t got = ::read(m_fd, buffer + pending, sizeof buffer - pending);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return;
        const Clock::duration arrival = Clock::now().time_since_epoch();
        const std::size_t bytes = pending + std::size_t(got);
        const std::size_t frames = bytes / frameBytes;
        std::lock_guard lock(m_mutex);
        const std::size_t old = m_samples.size();
        m_samples.resize(old + frames);
        for (std::size_t i = 0; i < frames; ++i) {
            float lr[2];
            std::memcpy(lr, buffer + i * frameBytes, frameBytes);
            m_samples[old + i] = (lr[0] + lr[1]) / 2;
        }
        pending = bytes - frames * frameBytes;
        std::memmove(buffer, buffer + frames * frameBytes, pending);

        const auto recorded = std::chrono::duration_cast<Clock::duration>(
            std::chrono::duration<double>(double(m_samples.size()) / rate));
        m_blocks.push_back({arrival, arrival - recorded});
        m_origin = std::min(m_origin, arrival - recorded);
    }
}

bool Recorder::waitForData(std::chrono::milliseconds timeout)
{
    const auto until = Clock::now() + timeout;
    while (Clock::now() < until) {
        if (size() > 0)
            return true;
        if (m_pid > 0 && ::waitpid(m_pid, nullptr, WNOHANG) == m_pid) {
            m_pid = -1;
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return size() > 0;
}

void Recorder::stop()
{
    if (m_pid > 0) {
        ::kill(m_pid, SIGTERM);
        ::waitpid(m_pid, nullptr, 0);
        m_pid = -1;
    }
    if (m_reader.joinable())
        m_reader.join();
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

std::vector<float> Recorder::since(Clock::time_point t, std::size_t* offset) const
{
    std::lock_guard lock(m_mutex);
    *offset = indexAtLocked(t);
    return std::vector<float>(m_samples.begin() + std::ptrdiff_t(*offset), m_samples.end());
}

std::size_t Recorder::size() const
{
    std::lock_guard lock(m_mutex);
    return m_samples.size();
}

Recorder::Clock::time_point Recorder::timeOf(std::size_t index) const
{
    std::lock_guard lock(m_mutex);
    return Clock::time_point(
        m_origin + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(double(index) / rate)));
}

std::size_t Recorder::indexAt(Clock::time_point t) const
{
    std::lock_guard lock(m_mutex);
    return indexAtLocked(t);
}

std::optional<Recorder::Clock::duration> Recorder::lostBy(Clock::time_point t) const
{
    // A block comes late by a capture cycle and a spell off the processor at
    // most; some block within this long after t comes without either.
    constexpr Clock::duration settle = std::chrono::milliseconds(250);
    const Clock::duration from = t.time_since_epoch();
    std::lock_guard lock(m_mutex);
    if (m_blocks.empty() || m_blocks.back().arrival < from + settle)
        return std::nullopt;
    auto block = std::lower_bound(m_blocks.begin(), m_blocks.end(), from,
        [](const Block& b, Clock::duration arrival) { return b.arrival < arrival; });
    Clock::duration least = block->start;
    for (; block != m_blocks.end() && block->arrival <= from + settle; ++block)
        least = std::min(least, block->start);
    return least - m_origin;
}

std::size_t Recorder::indexAtLocked(Clock::time_point t) const
{
    const double seconds = std::chrono::duration<double>(t.time_since_epoch() - m_origin).count();
    if (seconds <= 0.0)
        return 0;
    return std::min(m_samples.size(), std::size_t(seconds * rate));
}
