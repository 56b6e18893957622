/*
 * Measures float samples from a recording or a decoder: pitch from interpolated rising zero
 * crossings, peak and RMS level, and where tones and sound lie. runs labels fixed windows by each
 * candidate's Goertzel share of the window's energy and merges equal neighbours. soundSpan and
 * soundingSamples scan short blocks and compare each block's peak with a threshold. The functions
 * share no state and need no order of calls.
 */
#include "tests/media/Analysis.h"

#include <algorithm>
#include <cmath>

namespace analysis {

double toneFrequency(const float* samples, std::size_t count, int rate)
{
    // A rising crossing counts only after the wave has been below -h, so
    // codec noise around zero does not add crossings.
    constexpr float h = 0.02f;
    bool armed = false;
    std::vector<double> crossings;
    for (std::size_t i = 1; i < count; ++i) {
        if (samples[i] < -h)
            armed = true;
        if (armed && samples[i - 1] < 0.0f && samples[i] >= 0.0f) {
            // Finds where the straight line between the two samples meets zero: -0.1 at i - 1 and
            // then 0.3 at i gives i - 1 + 0.1/0.4 = i - 0.75.
            crossings.push_back(double(i - 1) + double(-samples[i - 1]) / double(samples[i] - samples[i - 1]));
            armed = false;
        }
    }
    // Three crossings give two periods, the fewest from which a median is taken.
    if (crossings.size() < 3)
        return 0.0;
    // A cycle that spans a gap in the playback (a stalled stream, whose sound
    // goes on afterwards) is far longer than the rest: only cycles within a
    // quarter of the median count.
    std::vector<double> periods;
    for (std::size_t i = 1; i < crossings.size(); ++i)
        periods.push_back(crossings[i] - crossings[i - 1]);
    std::vector<double> sorted = periods;
    // nth_element only puts the middle element in place, which is why periods is copied first and
    // keeps its order. For an even count the upper of the two middle periods is used.
    std::nth_element(sorted.begin(), sorted.begin() + std::ptrdiff_t(sorted.size() / 2), sorted.end());
    const double median = sorted[sorted.size() / 2];
    double length = 0.0;
    std::size_t cycles = 0;
    for (double period : periods) {
        if (std::fabs(period - median) <= 0.25 * median) {
            length += period;
            ++cycles;
        }
    }
    // Periods are counted in samples, so 10 kept cycles spanning 800 samples at 48000 give 600 Hz.
    return double(cycles) * rate / length;
}

double peak(const float* samples, std::size_t count)
{
    double p = 0.0;
    for (std::size_t i = 0; i < count; ++i)
        p = std::max(p, double(std::fabs(samples[i])));
    return p;
}

double rms(const float* samples, std::size_t count)
{
    // An empty input returns 0 rather than dividing by zero.
    if (count == 0)
        return 0.0;
    double sum = 0.0;
    for (std::size_t i = 0; i < count; ++i)
        sum += double(samples[i]) * samples[i];
    return std::sqrt(sum / double(count));
}

namespace {

// Share of a window's energy at hz (Goertzel), about 1 for a pure tone.
double share(const float* x, std::size_t n, int rate, double hz, double energy)
{
    const double w = 2.0 * M_PI * hz / rate;
    const double k = 2.0 * std::cos(w);
    double s1 = 0.0, s2 = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        const double s = x[i] + k * s1 - s2;
        s2 = s1;
        s1 = s;
    }
    const double power = s1 * s1 + s2 * s2 - k * s1 * s2;
    // A sine of amplitude A over n samples gives a power near (A·n/2)² and an energy near A²·n/2,
    // so the ratio comes out near 1.
    return 2.0 * power / (double(n) * energy);
}

} // namespace

std::vector<Run> runs(
    const std::vector<float>& recording, int rate, const std::vector<double>& candidates, std::size_t window)
{
    std::vector<Run> result;
    // A trailing part shorter than window is never labelled.
    for (std::size_t at = 0; at + window <= recording.size(); at += window) {
        const float* x = recording.data() + at;
        double energy = 0.0;
        for (std::size_t i = 0; i < window; ++i)
            energy += double(x[i]) * x[i];
        double hz = 0.0;
        // A window with RMS under 0.01 is silence (0). Otherwise it is -1, unless a candidate
        // holds more than 0.6 of the energy; the first such candidate in the given order wins.
        if (std::sqrt(energy / double(window)) >= 0.01) {
            hz = -1.0;
            for (double candidate : candidates) {
                if (share(x, window, rate, candidate, energy) > 0.6) {
                    hz = candidate;
                    break;
                }
            }
        }
        // Exact comparison works here because hz is only ever 0, -1 or a value copied from
        // candidates.
        if (!result.empty() && result.back().hz == hz)
            result.back().end = at + window;
        else
            result.push_back({hz, at, at + window});
    }
    return result;
}

Span soundSpan(const std::vector<float>& recording, std::size_t from, std::size_t to, double threshold)
{
    constexpr std::size_t block = 48; // 1 ms at the recording rate
    to = std::min(to, recording.size());
    Span span;
    bool found = false;
    for (std::size_t at = from; at < to; at += block) {
        const std::size_t n = std::min(block, to - at);
        if (peak(recording.data() + at, n) > threshold) {
            if (!found)
                span.begin = at;
            span.end = at + n;
            found = true;
        }
    }
    // When no block passes the threshold, the default {0, 0} is returned, which empty() reports.
    if (!found)
        return {};
    return span;
}

std::size_t soundingSamples(
    const std::vector<float>& recording, std::size_t from, std::size_t to, int rate, double threshold)
{
    // At 22050 Hz a block is 22 samples; a rate under 1000 still gets blocks of one sample.
    const std::size_t block = std::size_t(std::max(1, rate / 1000));
    to = std::min(to, recording.size());
    std::size_t sounding = 0;
    for (std::size_t at = from; at < to; at += block) {
        const std::size_t n = std::min(block, to - at);
        if (peak(recording.data() + at, n) > threshold)
            sounding += n;
    }
    return sounding;
}

} // namespace analysis
