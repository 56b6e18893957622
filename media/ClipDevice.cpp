/*
 * Presents an open ClipReader as a read-only Qt byte stream of interleaved float frames, in the
 * rate and channel count that format() reports. readData decodes whole frames in passes through
 * its own buffer, copies them out and counts them; the first empty or short pass marks the end,
 * after which nothing more is read.
 */
#include "media/ClipDevice.h"

#include <algorithm>
#include <cstring>

namespace pikora {

namespace {
// Frames decoded per pass; the output asks for about 20 ms at a time.
constexpr std::size_t framesPerPass = 4096;
} // namespace

// The buffer holds one pass of output frames: 4096 × 2 floats for stereo.
ClipDevice::ClipDevice(ClipReader& clip, QObject* parent)
    : QIODevice(parent), m_clip(clip), m_buffer(framesPerPass * std::size_t(clip.outputChannels()))
{
}

QAudioFormat ClipDevice::format() const
{
    QAudioFormat format;
    format.setSampleRate(m_clip.info().sampleRate);
    format.setChannelCount(m_clip.outputChannels());
    format.setSampleFormat(QAudioFormat::Float);
    return format;
}

qint64 ClipDevice::bytesPerFrame() const
{
    return qint64(sizeof(float)) * m_clip.outputChannels();
}

qint64 ClipDevice::size() const
{
    return m_clip.info().frames * bytesPerFrame();
}

qint64 ClipDevice::bytesAvailable() const
{
    if (m_ended)
        return 0;
    // The header's frame count less those delivered, so it may promise more than the decoder
    // yields; once a read has come up short this is 0.
    return std::max<qint64>(m_clip.info().frames - m_framesDelivered, 0) * bytesPerFrame();
}

bool ClipDevice::atEnd() const
{
    return m_ended || m_framesDelivered >= m_clip.info().frames;
}

qint64 ClipDevice::readData(char* data, qint64 maxSize)
{
    const qint64 frameBytes = bytesPerFrame();
    qint64 written = 0;
    // Only whole frames are copied: asking for fewer bytes than one frame returns 0 without ending
    // the clip.
    while (!m_ended && maxSize - written >= frameBytes) {
        const std::size_t want = std::min<std::size_t>(framesPerPass, std::size_t((maxSize - written) / frameBytes));
        const std::size_t got = m_clip.read(m_buffer.data(), want);
        if (got == 0) {
            m_ended = true;
            break;
        }
        // Copied rather than decoded in place: the caller's buffer need not be
        // aligned for floats.
        std::memcpy(data + written, m_buffer.data(), got * std::size_t(frameBytes));
        written += qint64(got) * frameBytes;
        m_framesDelivered += qint64(got);
        if (got < want)
            m_ended = true;
    }
    return written;
}

qint64 ClipDevice::writeData(const char*, qint64)
{
    return -1;
}

} // namespace pikora
