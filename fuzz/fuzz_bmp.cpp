// libFuzzer target: the BMP decoder. Any input either decodes to a complete,
// opaque picture of the size its info reports, in the layout its depth calls
// for, with the same pixels as a plain reference decoder (indexed, RLE and
// 24/32-bit RGB files), or raises one of the two decoding errors; anything
// else (a crash, a sanitizer report, another exception, a broken invariant, a
// pixel that differs) is a finding.
//
// The decoder writes into buffers it does not clear first, so every input is
// decoded twice over heap memory filled with two different patterns: a byte it
// forgets to write shows up as a difference from the reference.

#include "content/Bmp.h"
#include "content/Errors.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PIKORA_FUZZ_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define PIKORA_FUZZ_ASAN 1
#endif

#if defined(PIKORA_FUZZ_ASAN)
// Fill every allocation, whatever its size, with a byte no decoder writes on
// purpose.
extern "C" const char* __asan_default_options()
{
    return "max_malloc_fill_size=2147483647:malloc_fill_byte=165";
}
#elif defined(__GLIBC__)
#include <malloc.h>
#define PIKORA_FUZZ_PERTURB 1
#endif

namespace {
// Keeps the worst-case picture at 4 MiB so that a header announcing a huge
// image costs milliseconds, not seconds. The full cap is covered by tests.
constexpr std::int64_t kFuzzMaxSide = 1024;
constexpr std::uint32_t kOpaque = 0xFF000000u;

#if defined(PIKORA_FUZZ_PERTURB)
// Keeps pictures off fresh (zeroed) mmap pages, so that the fill reaches them.
[[maybe_unused]] const bool kHeapOnly = [] { return mallopt(M_MMAP_THRESHOLD, 32 << 20) == 1; }();
#endif

std::uint32_t le32(const std::uint8_t* p)
{
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

// The file's pixel data from its offset, a byte at a time; bytes past the end
// read as zero.
struct Data {
    const std::uint8_t* p;
    std::size_t n;
    std::uint8_t at(std::size_t i) const { return i < n ? p[i] : 0; }
};

// Uncompressed rows: the index of pixel (x, y), y from the top.
std::vector<std::uint8_t> referenceIndexed(Data d, int w, int h, int bpp, bool topDown)
{
    const std::size_t stride = (std::size_t(w) * std::size_t(bpp) + 31) / 32 * 4;
    std::vector<std::uint8_t> out(std::size_t(w) * std::size_t(h));
    for (int y = 0; y < h; ++y) {
        const std::size_t row = std::size_t(topDown ? y : h - 1 - y) * stride;
        for (int x = 0; x < w; ++x) {
            const std::size_t bit = std::size_t(x) * std::size_t(bpp);
            const unsigned byte = d.at(row + bit / 8);
            const unsigned shift = 8 - unsigned(bpp) - unsigned(bit % 8);
            out[std::size_t(y) * std::size_t(w) + std::size_t(x)] = std::uint8_t((byte >> shift) & ((1u << bpp) - 1));
        }
    }
    return out;
}

// 24 and 32 bits a pixel, blue green red (unused) in that order.
std::vector<std::uint32_t> referenceRgb(Data d, int w, int h, int bpp, bool topDown)
{
    const std::size_t bytes = std::size_t(bpp) / 8;
    const std::size_t stride = (std::size_t(w) * bytes + 3) / 4 * 4;
    std::vector<std::uint32_t> out(std::size_t(w) * std::size_t(h));
    for (int y = 0; y < h; ++y) {
        const std::size_t row = std::size_t(topDown ? y : h - 1 - y) * stride;
        for (int x = 0; x < w; ++x) {
            const std::size_t i = row + std::size_t(x) * bytes;
            out[std::size_t(y) * std::size_t(w) + std::size_t(x)]
                = kOpaque | std::uint32_t(d.at(i + 2)) << 16 | std::uint32_t(d.at(i + 1)) << 8 | d.at(i);
        }
    }
    return out;
}

// RLE8 / RLE4 followed escape by escape, a pixel at a time. Rows are counted
// from the bottom as the stream goes; whatever it does not reach is index 0.
std::vector<std::uint8_t> referenceRle(Data d, int w, int h, bool four)
{
    std::vector<std::uint8_t> grid(std::size_t(w) * std::size_t(h), 0);
    long x = 0, y = 0;
    auto set = [&](unsigned index) {
        if (x < w && y < h)
            grid[std::size_t(h - 1 - y) * std::size_t(w) + std::size_t(x)] = std::uint8_t(index);
        if (x < w)
            ++x;
    };
    std::size_t i = 0;
    while (y < h && i + 2 <= d.n) {
        const unsigned count = d.p[i], value = d.p[i + 1];
        i += 2;
        if (count > 0) {
            for (unsigned k = 0; k < count; ++k)
                set(four ? ((k % 2) ? value & 15 : value >> 4) : value);
        } else if (value == 0) {
            x = 0;
            ++y;
        } else if (value == 1) {
            break;
        } else if (value == 2) {
            if (i + 2 > d.n)
                break;
            x = std::min<long>(x + d.p[i], w);
            y += d.p[i + 1];
            i += 2;
        } else {
            const std::size_t bytes = four ? (value + 1) / 2 : value;
            for (unsigned k = 0; k < value; ++k) {
                const std::size_t at = i + (four ? k / 2 : k);
                if (at >= d.n)
                    break;
                set(four ? ((k % 2) ? d.p[at] & 15 : d.p[at] >> 4) : d.p[at]);
            }
            if (i + bytes > d.n)
                break;
            i += bytes + bytes % 2;
        }
    }
    return grid;
}

void check(bool ok)
{
    if (!ok)
        std::abort();
}

bool decode(const std::uint8_t* data, std::size_t size, pikora::Bitmap& bitmap, pikora::BmpInfo& info)
{
    try {
        bitmap = pikora::decodeBmp({data, size}, &info, kFuzzMaxSide);
    } catch (const pikora::EReadError&) {
        return false;
    } catch (const pikora::EInvalidGraphic&) {
        return false;
    }
    return true;
}

void checkInvariants(const pikora::Bitmap& bitmap, const pikora::BmpInfo& info)
{
    using Format = pikora::Bitmap::Format;
    check(bitmap.width == info.width && bitmap.height == info.height && bitmap.width > 0 && bitmap.height > 0
        && bitmap.width <= kFuzzMaxSide && bitmap.height <= kFuzzMaxSide);
    const std::size_t w = std::size_t(bitmap.width), h = std::size_t(bitmap.height);
    check(bitmap.format == (info.bitsPerPixel <= 8 ? Format::Indexed8 : Format::Rgb32));
    if (bitmap.format == Format::Indexed8) {
        check(bitmap.pixels.empty() && bitmap.stride == (w + 3) / 4 * 4 && bitmap.indices.size() == bitmap.stride * h);
        for (const std::uint32_t colour : bitmap.colours)
            check((colour >> 24) == 0xFF);
        // Row padding is never left as whatever the file held there.
        for (std::size_t y = 0; y < h; ++y)
            for (std::size_t x = w; x < bitmap.stride; ++x)
                check(bitmap.indices[y * bitmap.stride + x] == 0);
        // Only the indices the depth can express.
        const unsigned limit = 1u << info.bitsPerPixel;
        for (std::size_t y = 0; y < h; ++y)
            for (std::size_t x = 0; x < w; ++x)
                check(bitmap.indices[y * bitmap.stride + x] < limit);
    } else {
        check(bitmap.indices.empty() && bitmap.pixels.size() == w * h);
        for (const std::uint32_t pixel : bitmap.pixels)
            check((pixel >> 24) == 0xFF);
    }
}

void checkAgainstReference(
    const std::uint8_t* file, std::size_t size, const pikora::Bitmap& bitmap, const pikora::BmpInfo& info)
{
    const std::size_t offset = le32(file + 10);
    const Data d {file + std::min(offset, size), size - std::min(offset, size)};
    const int w = bitmap.width, h = bitmap.height, bpp = info.bitsPerPixel;
    if (bitmap.format == pikora::Bitmap::Format::Indexed8) {
        const std::vector<std::uint8_t> want = info.compression == "RGB"
            ? referenceIndexed(d, w, h, bpp, info.topDown)
            : referenceRle(d, w, h, info.compression == "RLE4");
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                check(bitmap.indices[std::size_t(y) * bitmap.stride + std::size_t(x)]
                    == want[std::size_t(y) * std::size_t(w) + std::size_t(x)]);
        return;
    }
    if (info.compression == "RGB" && (bpp == 24 || bpp == 32))
        check(std::ranges::equal(bitmap.pixels, referenceRgb(d, w, h, bpp, info.topDown)));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
#if defined(PIKORA_FUZZ_PERTURB)
    mallopt(M_PERTURB, 0x5A); // allocations come filled with 0xA5
#endif
    pikora::BmpInfo info;
    pikora::Bitmap bitmap;
    if (!decode(data, size, bitmap, info))
        return 0;
    if (size == 0) {
        check(bitmap.isEmpty() && bitmap.pixels.empty() && bitmap.indices.empty());
        return 0;
    }
    checkInvariants(bitmap, info);
    checkAgainstReference(data, size, bitmap, info);
#if defined(PIKORA_FUZZ_PERTURB)
    // Again over memory filled with another pattern: the same picture.
    mallopt(M_PERTURB, 0xC3); // filled with 0x3C
    pikora::BmpInfo again;
    pikora::Bitmap second;
    check(decode(data, size, second, again));
    checkInvariants(second, again);
    check(second.indices == bitmap.indices && second.pixels == bitmap.pixels);
    mallopt(M_PERTURB, 0);
#endif
    return 0;
}
