#pragma once
// An output device that plays nothing: it writes down what the player asks
// of it and lets the test pull samples and end the play. It reads the clip
// as the voice process does: afresh, through a duplicate of the open file.

#include "media/AudioOutput.h"
#include "media/Clip.h"
#include "media/MciError.h"

#include <QByteArray>
#include <QStringList>

#include <memory>
#include <vector>

#include <fcntl.h>

class FakeOutput final : public pikora::AudioOutput {
    Q_OBJECT

public:
    // The log outlives the output, which the player owns and deletes.
    explicit FakeOutput(std::shared_ptr<QStringList> log) : m_log(std::move(log)) { }

    int start(const pikora::ClipReader& clip) override
    {
        *m_log << QStringLiteral("start");
        if (startResult != pikora::mci::NoError)
            return startResult;
        m_reader = std::make_unique<pikora::ClipReader>(
            pikora::ClipReader::Adopt {}, ::fcntl(clip.descriptor(), F_DUPFD_CLOEXEC, 0));
        return pikora::mci::NoError;
    }

    void stop() override
    {
        *m_log << QStringLiteral("stop");
        m_reader.reset();
    }

    bool playing() const { return m_reader != nullptr; }
    int sampleRate() const { return m_reader ? m_reader->info().sampleRate : 0; }
    int channels() const { return m_reader ? m_reader->outputChannels() : 0; }
    std::int64_t frames() const { return m_reader ? m_reader->info().frames : 0; }

    // Pulls up to bytes of 32-bit float frames, as the real device does.
    QByteArray pull(qint64 bytes)
    {
        if (!m_reader)
            return {};
        const std::size_t frames = std::size_t(bytes) / (sizeof(float) * std::size_t(channels()));
        std::vector<float> samples(frames * std::size_t(channels()));
        const std::size_t got = m_reader->read(samples.data(), frames);
        return QByteArray(
            reinterpret_cast<const char*>(samples.data()), qsizetype(got * std::size_t(channels()) * sizeof(float)));
    }

    void finish() { emit finished(); }
    void fail(int code) { emit failed(code); }

    int startResult = pikora::mci::NoError;

private:
    std::shared_ptr<QStringList> m_log;
    std::unique_ptr<pikora::ClipReader> m_reader;
};
