#pragma once
// Content files written by the tests themselves: pictures, clips and plain
// bytes. Every writer throws std::runtime_error when it cannot write, which
// fails the calling test.

#include <QByteArray>
#include <QColor>
#include <QString>

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

namespace pikora::test {

void writeBytes(const QString& path, const QByteArray& bytes);

// A 24-bit bottom-up BMP of one colour.
void writeSolidBmp(const QString& path, int width, int height, QColor colour);

// Clips, written with libsndfile: every encoding the waveform device accepts,
// and the plain kind the story uses.

struct Encoding {
    const char* tag;
    int format; // libsndfile major | minor type
    int rate;
    int channels;
    const char* encoding; // as the clip's description names it
    const char* container;
};

// The accepted encodings, rates and channel counts, one row each.
const std::vector<Encoding>& encodings();

// Sample of channel c at frame f, in [-1, 1].
using Signal = std::function<double(std::int64_t frame, int channel)>;

// Writes frames frames of signal; throws when libsndfile refuses the
// combination.
void writeClip(const QString& path, int format, int rate, int channels, std::int64_t frames, const Signal& signal);

// A sine of hz at amplitude in every channel (hz 0: silence).
Signal tone(double hz, int rate, double amplitude = 0.5);

// Sines one after the other, phase-continuous: {hz, seconds} pairs.
Signal steps(const std::vector<std::pair<double, double>>& parts, int rate, double amplitude = 0.5);

// A plain 16-bit PCM mono tone clip, the kind the story uses.
void writeTone(const QString& path, double hz, double seconds, int rate = 22050);

} // namespace pikora::test
