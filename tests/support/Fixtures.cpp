/*
 * Writes the files that content tests read. writeBytes writes raw bytes. writeSolidBmp builds a
 * one-colour BMP byte by byte in little-endian order. writeClip renders a Signal, sample by
 * sample, into a clip through libsndfile. tone and steps make such Signals, and writeTone joins
 * tone with writeClip for the story's plain clip kind. encodings() holds the rows of formats that
 * tests iterate over. Every failure throws std::runtime_error.
 */
#include "tests/support/Fixtures.h"

#include <QFile>

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>

namespace pikora::test {

namespace {

// put16 and put32 emit the low byte first, which is the byte order BMP headers use.
void put16(QByteArray& out, unsigned v)
{
    out.append(char(v & 0xFF));
    out.append(char((v >> 8) & 0xFF));
}

void put32(QByteArray& out, unsigned v)
{
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

} // namespace

void writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        throw std::runtime_error("cannot write fixture " + QFile::encodeName(path).toStdString());
}

void writeSolidBmp(const QString& path, int width, int height, QColor colour)
{
    // Each row is padded to a multiple of four bytes: width 5 gives 15 bytes, then (15+3)&~3 = 16.
    const unsigned stride = (unsigned(width) * 3 + 3) & ~3u;
    const unsigned pixelBytes = stride * unsigned(height);
    QByteArray out;
    // The 14-byte file header plus the 40-byte info header make the 54 that appears as the size
    // base and the pixel offset. A positive height marks the rows as bottom-up, but here every row
    // is identical.
    out.append("BM");
    put32(out, 54 + pixelBytes);
    put32(out, 0);
    put32(out, 54);
    put32(out, 40);
    put32(out, unsigned(width));
    put32(out, unsigned(height));
    put16(out, 1);
    put16(out, 24);
    put32(out, 0);
    put32(out, pixelBytes);
    put32(out, 2835);
    put32(out, 2835);
    put32(out, 0);
    put32(out, 0);
    // Pixels are stored blue, green, red. The padding bytes past 3×width stay zero because the row
    // starts zero-filled.
    QByteArray row(int(stride), '\0');
    for (int x = 0; x < width; ++x) {
        row[3 * x] = char(colour.blue());
        row[3 * x + 1] = char(colour.green());
        row[3 * x + 2] = char(colour.red());
    }
    for (int y = 0; y < height; ++y)
        out.append(row);
    writeBytes(path, out);
}

const std::vector<Encoding>& encodings()
{
    // The table is built once, on the first call, and the reference stays valid for the rest of
    // the program.
    static const std::vector<Encoding> table = {
        {"PCM U8, 8 kHz mono", SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 8000, 1, "PCM 8-bit", "RIFF"},
        {"PCM 16, 22.05 kHz mono", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 22050, 1, "PCM 16-bit", "RIFF"},
        {"PCM 16, 44.1 kHz stereo", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, "PCM 16-bit", "RIFF"},
        {"PCM 16, 192 kHz stereo", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 192000, 2, "PCM 16-bit", "RIFF"},
        {"PCM 24, 48 kHz stereo", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 48000, 2, "PCM 24-bit", "RIFF"},
        {"PCM 32, 96 kHz mono", SF_FORMAT_WAV | SF_FORMAT_PCM_32, 96000, 1, "PCM 32-bit", "RIFF"},
        {"float, 44.1 kHz stereo", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 44100, 2, "float 32-bit", "RIFF"},
        {"double, 192 kHz mono", SF_FORMAT_WAV | SF_FORMAT_DOUBLE, 192000, 1, "float 64-bit", "RIFF"},
        {"mu-law, 8 kHz mono", SF_FORMAT_WAV | SF_FORMAT_ULAW, 8000, 1, "\u00b5-law", "RIFF"},
        {"A-law, 16 kHz mono", SF_FORMAT_WAV | SF_FORMAT_ALAW, 16000, 1, "A-law", "RIFF"},
        {"IMA ADPCM, 22.05 kHz mono", SF_FORMAT_WAV | SF_FORMAT_IMA_ADPCM, 22050, 1, "IMA ADPCM", "RIFF"},
        {"IMA ADPCM, 44.1 kHz stereo", SF_FORMAT_WAV | SF_FORMAT_IMA_ADPCM, 44100, 2, "IMA ADPCM", "RIFF"},
        {"MS ADPCM, 11.025 kHz mono", SF_FORMAT_WAV | SF_FORMAT_MS_ADPCM, 11025, 1, "MS ADPCM", "RIFF"},
        {"MS ADPCM, 32 kHz stereo", SF_FORMAT_WAV | SF_FORMAT_MS_ADPCM, 32000, 2, "MS ADPCM", "RIFF"},
        {"GSM 6.10, 8 kHz mono", SF_FORMAT_WAV | SF_FORMAT_GSM610, 8000, 1, "GSM 6.10", "RIFF"},
        {"extensible PCM 16, 48 kHz stereo", SF_FORMAT_WAVEX | SF_FORMAT_PCM_16, 48000, 2, "PCM 16-bit",
            "WAVE_FORMAT_EXTENSIBLE"},
        {"extensible float, 44.1 kHz 5.1", SF_FORMAT_WAVEX | SF_FORMAT_FLOAT, 44100, 6, "float 32-bit",
            "WAVE_FORMAT_EXTENSIBLE"},
        {"extensible PCM 24, 22.05 kHz 3 channels", SF_FORMAT_WAVEX | SF_FORMAT_PCM_24, 22050, 3, "PCM 24-bit",
            "WAVE_FORMAT_EXTENSIBLE"},
        {"PCM 16, 48 kHz 4 channels", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 48000, 4, "PCM 16-bit", "RIFF"},
        {"RF64 PCM 16, 44.1 kHz mono", SF_FORMAT_RF64 | SF_FORMAT_PCM_16, 44100, 1, "PCM 16-bit", "RF64"},
    };
    return table;
}

void writeClip(const QString& path, int format, int rate, int channels, std::int64_t frames, const Signal& signal)
{
    SF_INFO info {};
    info.samplerate = rate;
    info.channels = channels;
    info.format = format;
    SNDFILE* file = sf_open(QFile::encodeName(path).constData(), SFM_WRITE, &info);
    if (!file)
        throw std::runtime_error(
            "libsndfile will not write " + QFile::encodeName(path).toStdString() + ": " + sf_strerror(nullptr));
    std::vector<double> block;
    constexpr std::int64_t blockFrames = 4096;
    bool ok = true;
    // Frames are written interleaved in blocks of 4096. For example, 10000 frames go as 4096, 4096
    // and 1808. A short write ends the loop early.
    for (std::int64_t start = 0; start < frames && ok; start += blockFrames) {
        const std::int64_t n = std::min(blockFrames, frames - start);
        block.resize(std::size_t(n * channels));
        for (std::int64_t f = 0; f < n; ++f)
            for (int c = 0; c < channels; ++c)
                block[std::size_t(f * channels + c)] = signal(start + f, c);
        ok = sf_writef_double(file, block.data(), n) == n;
    }
    // sf_close is evaluated first, so the file is closed even after a failed write. Only then do
    // both results decide whether to throw.
    ok = sf_close(file) == 0 && ok;
    if (!ok)
        throw std::runtime_error("cannot write clip " + QFile::encodeName(path).toStdString());
}

Signal tone(double hz, int rate, double amplitude)
{
    // The channel argument is ignored, so every channel gets the same sample.
    return [=](std::int64_t frame, int) {
        return amplitude * std::sin(2.0 * std::numbers::pi * hz * double(frame) / rate);
    };
}

Signal steps(const std::vector<std::pair<double, double>>& parts, int rate, double amplitude)
{
    // Phase at each boundary, so the wave runs on without a click.
    struct Part {
        std::int64_t begin, end;
        double hz, phase;
    };
    std::vector<Part> table;
    std::int64_t at = 0;
    double phase = 0.0;
    // Each part starts at the phase the previous part reached. At rate 8000, {440, 0.5} spans
    // frames 0 to 3999 with phase 0, and then {880, 0.5} starts at frame 4000 with phase
    // 2π·440·4000/8000 = 440π.
    for (const auto& [hz, seconds] : parts) {
        const auto frames = std::int64_t(std::llround(seconds * rate));
        table.push_back({at, at + frames, hz, phase});
        phase += 2.0 * std::numbers::pi * hz * double(frames) / rate;
        at += frames;
    }
    // The table is captured by value, and frames past the last part give silence.
    return [=](std::int64_t frame, int) {
        for (const Part& p : table) {
            if (frame >= p.begin && frame < p.end)
                return amplitude * std::sin(p.phase + 2.0 * std::numbers::pi * p.hz * double(frame - p.begin) / rate);
        }
        return 0.0;
    };
}

void writeTone(const QString& path, double hz, double seconds, int rate)
{
    // The frame count is rounded: 0.25 s at 22050 gives 5512.5, which llround makes 5513.
    writeClip(
        path, SF_FORMAT_WAV | SF_FORMAT_PCM_16, rate, 1, std::int64_t(std::llround(seconds * rate)), tone(hz, rate));
}

} // namespace pikora::test
