#pragma once
// Windows bitmap (BMP) decoding into indexed or opaque 32-bit pixels. Pure
// C++, no image library: every picture of the story and the title picture
// pass through decodeBmp.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

namespace pikora {

// Where decoded pixels live. Small pictures come from the heap. A picture
// of 2 MiB or more gets a mapping of its own, aligned to 2 MiB and marked
// for huge pages: decoding into fresh memory is mostly page faults, and a
// 1080p picture then takes 4 of them instead of 2,000. The kernel may still
// give small pages (huge pages off, or none free); nothing else changes.
// Under AddressSanitizer every picture stays on the heap, where an overrun
// of its pixels is caught.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kPixelMappings = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kPixelMappings = false;
#else
inline constexpr bool kPixelMappings = true;
#endif
#else
inline constexpr bool kPixelMappings = true;
#endif
void* allocatePixels(std::size_t bytes);
void freePixels(void* p, std::size_t bytes) noexcept;

// A vector whose resize() leaves new elements uninitialised (a decoder that
// writes every byte anyway need not pay for zeroing the buffer first), in
// pixel memory.
template <typename T> struct PixelAllocator {
    using value_type = T;
    template <typename U> struct rebind {
        using other = PixelAllocator<U>;
    };
    PixelAllocator() = default;
    template <typename U> PixelAllocator(const PixelAllocator<U>&) noexcept { }

    T* allocate(std::size_t n)
    {
        if (n > std::size_t(-1) / sizeof(T))
            throw std::bad_alloc();
        return static_cast<T*>(allocatePixels(n * sizeof(T)));
    }
    void deallocate(T* p, std::size_t n) noexcept { freePixels(p, n * sizeof(T)); }

    template <typename U> void construct(U* p) noexcept { ::new (static_cast<void*>(p)) U; }
    template <typename U, typename... Args> void construct(U* p, Args&&... args)
    {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
    template <typename U> bool operator==(const PixelAllocator<U>&) const noexcept { return true; }
};

template <typename T> using PixelVector = std::vector<T, PixelAllocator<T>>;

// A decoded picture, rows top-down. Files of up to 8 bits a pixel stay
// indexed, one byte a pixel and a 256-entry colour table, as the file holds
// them: a quarter of the memory, and decoding is little more than a copy.
// Deeper files become opaque 32-bit pixels. Both layouts match a QImage
// format on a little-endian machine (Indexed8, RGB32), so the UI wraps the
// buffer without copying it. A 0 x 0 bitmap is the empty picture.
struct Bitmap {
    enum class Format {
        Rgb32,
        Indexed8
    };

    int width = 0;
    int height = 0;
    Format format = Format::Rgb32;
    // Rgb32: width * height pixels, each 0xFFRRGGBB.
    PixelVector<std::uint32_t> pixels;
    // Indexed8: stride bytes a row (width rounded up to a multiple of 4, as
    // QImage wants; the padding is zero), and a table with an entry for every
    // index the depth allows: entries the file does not give are black.
    PixelVector<std::uint8_t> indices;
    std::size_t stride = 0;
    std::array<std::uint32_t, 256> colours {};
    int colourCount = 0; // 2^depth: every index the file can hold has an entry

    bool isEmpty() const { return width <= 0 || height <= 0; }

    // The pixel at (x, y) as 0xFFRRGGBB, whichever the layout.
    std::uint32_t pixel(int x, int y) const
    {
        return format == Format::Indexed8 ? colours[indices[std::size_t(y) * stride + std::size_t(x)]]
                                          : pixels[std::size_t(y) * std::size_t(width) + std::size_t(x)];
    }
};

// All pixels as 0xFFRRGGBB, row by row: for tools and tests that want one
// layout.
std::vector<std::uint32_t> rgb32Pixels(const Bitmap& bitmap);

// What the headers of a decoded file said.
struct BmpInfo {
    std::uint32_t headerSize = 0; // info header size in bytes: 12, 16, 40, 52, 56, 64, 108 or 124
    std::string_view headerName; // "BITMAPCOREHEADER", "OS/2 2.x", "BITMAPINFOHEADER", ...
    int bitsPerPixel = 0;
    std::string_view compression; // "RGB", "RLE8", "RLE4", "BITFIELDS" or "ALPHABITFIELDS"
    int width = 0;
    int height = 0; // always positive; see topDown
    bool topDown = false;
    int paletteSize = 0; // colour table entries used (indexed images only)
};

// The largest picture we build is kMaxBitmapSide pixels on each side and
// kMaxBitmapPixels pixels in all: 32 Mpx, 128 MiB at four bytes a pixel, the
// most Qt's own image reader allocates for a picture. Every header variant
// passes through the one check that enforces both, before anything is
// allocated.
inline constexpr std::int64_t kMaxBitmapSide = 16384;
inline constexpr std::int64_t kMaxBitmapPixels = std::int64_t(1) << 25;

// Where decodeBmp reads a file's bytes from: all of them in memory, or a file
// read in pieces, so that a picture never needs its whole file and its pixels
// at once.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    virtual std::uint64_t size() const = 0;
    // At most n bytes from offset on, fewer only at the end; valid until the
    // next call.
    virtual std::span<const std::uint8_t> view(std::uint64_t offset, std::size_t n) = 0;
};

// Decodes a BMP file read from source, a piece at a time; otherwise as below.
Bitmap decodeBmp(ByteSource& source, BmpInfo* info = nullptr, std::int64_t maxSide = kMaxBitmapSide);

// Decodes a whole BMP file held in memory. An empty span is the empty picture.
// Throws EReadError (texts::StreamRead) when the bytes end inside the file
// header, the info header or the colour table, and EInvalidGraphic
// (texts::InvalidBitmap) when they do not describe a bitmap we can build.
// Pixel data shorter than announced is no error: missing bytes read as zero,
// i.e. palette entry 0 or black. info, when given, is filled on success.
// maxSide lowers the size cap (the fuzzers use it to stay fast); it can never
// raise it above kMaxBitmapSide.
Bitmap decodeBmp(std::span<const std::uint8_t> bytes, BmpInfo* info = nullptr, std::int64_t maxSide = kMaxBitmapSide);

} // namespace pikora
