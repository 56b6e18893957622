/*
 * Reduces an RGB picture to one palette of at most 256 entries in three passes. The first counts
 * every distinct opaque colour. The second builds the palette from the designed list followed by
 * the most frequent remaining colours. The third maps each distinct colour once to its nearest
 * entry and indexes the pixels through that table. expand reverses the lookup, and write()
 * compares its result with the decoded file.
 */
#include "Quantise.h"

#include <algorithm>
#include <limits>
#include <map>
#include <stdexcept>
#include <unordered_map>

namespace artgen {
namespace {

// Weighted so that errors in green, which the eye sees best, count most.
int distance(QRgb a, QRgb b)
{
    const int dr = qRed(a) - qRed(b);
    const int dg = qGreen(a) - qGreen(b);
    const int db = qBlue(a) - qBlue(b);
    // For a = (10, 20, 30) against black this gives 3·100 + 4·400 + 2·900 = 3700. The largest
    // possible value, 9 · 255² = 585225, fits easily in an int.
    return 3 * dr * dr + 4 * dg * dg + 2 * db * db;
}

} // namespace

IndexedImage quantise(const QImage& source, const std::vector<QRgb>& designed, int maxColours)
{
    if (maxColours < 1 || maxColours > 256 || int(designed.size()) > maxColours)
        throw std::logic_error("bad palette size");
    const QImage image = source.convertToFormat(QImage::Format_RGB32);

    std::unordered_map<QRgb, int> counts;
    for (int y = 0; y < image.height(); ++y) {
        // Forcing the alpha byte makes the keys agree with palette entries, which get the same
        // treatment, so equal colours compare equal whatever their top byte held.
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x)
            ++counts[line[x] | 0xff000000u];
    }

    IndexedImage out;
    out.width = image.width();
    out.height = image.height();
    for (QRgb c : designed) {
        c |= 0xff000000u;
        if (std::find(out.palette.begin(), out.palette.end(), c) == out.palette.end())
            out.palette.push_back(c);
    }
    std::vector<std::pair<int, QRgb>> others;
    // Colours already in the palette are skipped, so no entry appears twice.
    for (const auto& [colour, count] : counts)
        if (std::find(out.palette.begin(), out.palette.end(), colour) == out.palette.end())
            others.emplace_back(count, colour);
    std::sort(others.begin(), others.end(),
        [](const auto& a, const auto& b) { return a.first != b.first ? a.first > b.first : a.second < b.second; });
    for (const auto& entry : others) {
        if (int(out.palette.size()) >= maxColours)
            break;
        out.palette.push_back(entry.second);
    }

    std::map<QRgb, std::uint8_t> nearest;
    for (const auto& entry : counts) {
        int best = 0;
        int bestDistance = std::numeric_limits<int>::max();
        for (std::size_t i = 0; i < out.palette.size(); ++i) {
            const int d = distance(entry.first, out.palette[i]);
            // Strict less-than keeps the lowest index on a tie, so a designed entry wins over an
            // equally near counted one. A colour that is itself in the palette maps to itself at
            // distance 0.
            if (d < bestDistance) {
                bestDistance = d;
                best = int(i);
            }
        }
        nearest[entry.first] = std::uint8_t(best);
    }

    out.pixels.resize(std::size_t(out.width) * std::size_t(out.height));
    for (int y = 0; y < out.height; ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < out.width; ++x)
            out.pixels[std::size_t(y) * std::size_t(out.width) + std::size_t(x)] = nearest[line[x] | 0xff000000u];
    }
    return out;
}

QImage expand(const IndexedImage& image)
{
    QImage out(image.width, image.height, QImage::Format_RGB32);
    for (int y = 0; y < image.height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < image.width; ++x)
            line[x] = image.palette[image.at(x, y)];
    }
    return out;
}

} // namespace artgen
