#pragma once
// Records a PulseAudio source (the null sink's monitor) with parec into
// memory, noting when each block arrives so that a sample can be placed on
// the same monotonic clock as the calls that made it.

#include <QString>

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include <sys/types.h>

class Recorder {
public:
    static constexpr int rate = 48000;
    using Clock = std::chrono::steady_clock;

    Recorder() = default;
    ~Recorder();
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    // Starts parec on source, float at 48 kHz with a short latency; the
    // samples are the mean of the left and right channels.
    // False, with the reason in why, when it cannot be started.
    bool start(const QString& source, QString* why);
    // Waits up to timeout for the first samples; false if none came.
    bool waitForData(std::chrono::milliseconds timeout);
    void stop();

    // What was recorded from t on; offset gets the index of its first sample.
    std::vector<float> since(Clock::time_point t, std::size_t* offset) const;
    std::size_t size() const;
    // When sample index was recorded, at the latest.
    Clock::time_point timeOf(std::size_t index) const;
    // The sample recorded at t (clamped to the recording).
    std::size_t indexAt(Clock::time_point t) const;
    // How much the recording had lost by t: sound the server captured but
    // never delivered, so that later samples sit that much too early on the
    // clock. A loaded server drops a capture cycle now and then. Known once
    // blocks have arrived for a while after t; empty until then.
    std::optional<Clock::duration> lostBy(Clock::time_point t) const;

private:
    void readLoop();
    std::size_t indexAtLocked(Clock::time_point t) const;

    pid_t m_pid = -1;
    int m_fd = -1;
    std::thread m_reader;
    mutable std::mutex m_mutex;
    std::vector<float> m_samples;
    // Each block's arrival less the time its samples so far span: never less
    // than m_origin, and more by what was lost before it (plus the block's
    // own delay, which some block soon after shows without).
    struct Block {
        Clock::duration arrival;
        Clock::duration start;
    };
    std::vector<Block> m_blocks;
    // Recording start on the steady clock: the smallest (arrival - samples so
    // far / rate) over all blocks, since a block arrives after it was taken.
    Clock::duration m_origin = Clock::duration::max();
};
