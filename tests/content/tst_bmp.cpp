// The BMP decoder against one table of fixtures: ImageMagick's files (an
// encoder that is not ours) with ImageMagick's own decode as the expected
// pixels, hand-built odd variants and cut-short files with the pixels they
// were built from, and one file per refusal with its error text.

#include "tests/support/Content.h"

#include "content/Bmp.h"

#include <QDir>
#include <QTest>
#include <QtEndian>

#include <set>

#include <cerrno>
#include <sys/mman.h>

using namespace pikora::test;

namespace {

// The outcome a fixture must produce: decoded pixels, the stream error of a file that ends inside
// a structure, or the invalid-bitmap error; fixtures() checks the last two against kStreamRead and
// kInvalidBitmap.
enum class Expect {
    Pixels,
    StreamRead,
    Invalid
};

struct Fixture {
    const char* name;
    Expect expect;
    // Refusals leave it empty; fixtures() returns before it is compared.
    const char* info; // "header bpp compression rows palette" for decoded files
};

// clang-format off
const Fixture kFixtures[] = {
    // ImageMagick: BMP2 (12-byte header), BMP3 (40), BMP (108 / 124).
    {"im_core_1bit",            Expect::Pixels, "12 1 RGB bottom-up 2"},
    {"im_core_4bit",            Expect::Pixels, "12 4 RGB bottom-up 16"},
    {"im_core_8bit",            Expect::Pixels, "12 8 RGB bottom-up 256"},
    {"im_core_24bit",           Expect::Pixels, "12 24 RGB bottom-up 0"},
    {"im_v3_1bit",              Expect::Pixels, "40 1 RGB bottom-up 2"},
    {"im_v3_4bit",              Expect::Pixels, "40 4 RGB bottom-up 16"},
    {"im_v3_8bit",              Expect::Pixels, "40 8 RGB bottom-up 256"},
    {"im_v3_rle8",              Expect::Pixels, "40 8 RLE8 bottom-up 256"},
    {"im_v3_rle8_noisy",        Expect::Pixels, "40 8 RLE8 bottom-up 256"},
    {"im_v3_rle8_wide_runs",    Expect::Pixels, "40 8 RLE8 bottom-up 256"},
    {"im_v3_24bit",             Expect::Pixels, "40 24 RGB bottom-up 0"},
    {"im_v4_1bit",              Expect::Pixels, "108 1 RGB bottom-up 2"},
    {"im_v5_4bit",              Expect::Pixels, "124 4 RGB bottom-up 16"},
    {"im_v5_8bit",              Expect::Pixels, "124 8 RGB bottom-up 256"},
    {"im_v5_rle8",              Expect::Pixels, "124 8 RLE8 bottom-up 256"},
    {"im_v5_24bit",             Expect::Pixels, "124 24 RGB bottom-up 0"},
    {"im_v5_32bit_alpha",       Expect::Pixels, "124 32 BITFIELDS bottom-up 0"},
    {"im_v5_16bit_555",         Expect::Pixels, "124 16 BITFIELDS bottom-up 0"},
    {"im_v5_16bit_565",         Expect::Pixels, "124 16 BITFIELDS bottom-up 0"},
    {"im_v5_16bit_4444",        Expect::Pixels, "124 16 BITFIELDS bottom-up 0"},
    {"im_v5_16bit_1555",        Expect::Pixels, "124 16 BITFIELDS bottom-up 0"},
    // Hand-built variants.
    {"hand_os2v2_16_8bit",      Expect::Pixels, "16 8 RGB bottom-up 256"},
    {"hand_os2v2_64_4bit",      Expect::Pixels, "64 4 RGB bottom-up 10"},
    {"hand_os2v2_64_rle8",      Expect::Pixels, "64 8 RLE8 bottom-up 16"},
    {"hand_core_8bit_w1",       Expect::Pixels, "12 8 RGB bottom-up 256"},
    {"hand_1bit_w9",            Expect::Pixels, "40 1 RGB bottom-up 2"},
    {"hand_4bit_w5",            Expect::Pixels, "40 4 RGB bottom-up 16"},
    {"hand_1bit_junk_padding",  Expect::Pixels, "40 1 RGB bottom-up 2"},
    {"hand_4bit_junk_padding",  Expect::Pixels, "40 4 RGB bottom-up 16"},
    {"hand_8bit_junk_padding",  Expect::Pixels, "40 8 RGB bottom-up 16"},
    {"hand_8bit_short_palette", Expect::Pixels, "40 8 RGB bottom-up 3"},
    {"hand_4bit_colors_used_300", Expect::Pixels, "40 4 RGB bottom-up 16"},
    {"hand_8bit_palette_reserved", Expect::Pixels, "40 8 RGB bottom-up 2"},
    {"hand_8bit_gap",           Expect::Pixels, "40 8 RGB bottom-up 16"},
    {"hand_v5_8bit_offset_inside_header", Expect::Pixels, "124 8 RGB bottom-up 16"},
    {"hand_24bit_top_down",     Expect::Pixels, "40 24 RGB top-down 0"},
    {"hand_8bit_top_down",      Expect::Pixels, "40 8 RGB top-down 16"},
    {"hand_32bit_rgb_high_byte", Expect::Pixels, "40 32 RGB bottom-up 0"},
    {"hand_16bit_rgb_555",      Expect::Pixels, "40 16 RGB bottom-up 0"},
    {"hand_v3_bitfields_565",   Expect::Pixels, "40 16 BITFIELDS bottom-up 0"},
    {"hand_v2_bitfields_444",   Expect::Pixels, "52 16 BITFIELDS bottom-up 0"},
    {"hand_v3_bitfields_1010102", Expect::Pixels, "56 32 BITFIELDS bottom-up 0"},
    {"hand_v3_alphabitfields_rgba", Expect::Pixels, "40 32 ALPHABITFIELDS bottom-up 0"},
    {"hand_v4_alphabitfields_5551", Expect::Pixels, "108 16 ALPHABITFIELDS bottom-up 0"},
    {"hand_v3_bitfields_top_down", Expect::Pixels, "40 32 BITFIELDS top-down 0"},
    {"hand_rle8_escapes",       Expect::Pixels, "40 8 RLE8 bottom-up 16"},
    {"hand_rle4",               Expect::Pixels, "40 4 RLE4 bottom-up 16"},
    {"hand_rle8_clipped",       Expect::Pixels, "40 8 RLE8 bottom-up 16"},
    {"hand_rle8_runs_past_image", Expect::Pixels, "40 8 RLE8 bottom-up 16"},
    {"hand_rle8_wide",          Expect::Pixels, "40 8 RLE8 bottom-up 64"},
    {"hand_rle4_wide",          Expect::Pixels, "40 4 RLE4 bottom-up 16"},
    // Pixel data shorter than announced.
    {"trunc_8bit_mid_row",      Expect::Pixels, "40 8 RGB bottom-up 16"},
    {"trunc_24bit_mid_pixel",   Expect::Pixels, "40 24 RGB bottom-up 0"},
    {"trunc_4bit_no_pixels",    Expect::Pixels, "40 4 RGB bottom-up 16"},
    {"trunc_24bit_offset_past_end", Expect::Pixels, "40 24 RGB bottom-up 0"},
    {"trunc_rle8_in_absolute",  Expect::Pixels, "40 8 RLE8 bottom-up 16"},
    {"trunc_rle4_mid_pair",     Expect::Pixels, "40 4 RLE4 bottom-up 16"},
    // Ends before a structure is complete.
    {"bad_short_1_byte",            Expect::StreamRead, ""},
    {"bad_short_13_bytes",          Expect::StreamRead, ""},
    {"bad_short_not_bm_5_bytes",    Expect::StreamRead, ""},
    {"bad_short_file_header_only",  Expect::StreamRead, ""},
    {"bad_short_in_header_size",    Expect::StreamRead, ""},
    {"bad_short_in_info_header",    Expect::StreamRead, ""},
    {"bad_short_in_core_header",    Expect::StreamRead, ""},
    {"bad_short_in_masks",          Expect::StreamRead, ""},
    {"bad_short_in_palette",        Expect::StreamRead, ""},
    {"bad_short_in_core_palette",   Expect::StreamRead, ""},
    // Not a bitmap that can be built.
    {"bad_signature_ba",            Expect::Invalid, ""},
    {"bad_signature_mb",            Expect::Invalid, ""},
    {"bad_planes_0",                Expect::Invalid, ""},
    {"bad_planes_2",                Expect::Invalid, ""},
    {"bad_header_size_0",           Expect::Invalid, ""},
    {"bad_header_size_20",          Expect::Invalid, ""},
    {"bad_header_size_41",          Expect::Invalid, ""},
    {"bad_bpp_0",                   Expect::Invalid, ""},
    {"bad_bpp_2",                   Expect::Invalid, ""},
    {"bad_bpp_3",                   Expect::Invalid, ""},
    {"bad_bpp_64",                  Expect::Invalid, ""},
    {"bad_compression_jpeg",        Expect::Invalid, ""},
    {"bad_compression_png",         Expect::Invalid, ""},
    {"bad_compression_7",           Expect::Invalid, ""},
    {"bad_rle8_at_4bit",            Expect::Invalid, ""},
    {"bad_rle4_at_8bit",            Expect::Invalid, ""},
    {"bad_bitfields_at_24bit",      Expect::Invalid, ""},
    {"bad_bitfields_at_8bit",       Expect::Invalid, ""},
    {"bad_width_0",                 Expect::Invalid, ""},
    {"bad_width_negative",          Expect::Invalid, ""},
    {"bad_height_0",                Expect::Invalid, ""},
    {"bad_width_16385",             Expect::Invalid, ""},
    {"bad_height_16385",            Expect::Invalid, ""},
    {"bad_height_minus_16385",      Expect::Invalid, ""},
    {"bad_height_int_min",          Expect::Invalid, ""},
    {"bad_width_int_max",           Expect::Invalid, ""},
    {"bad_top_down_rle8",           Expect::Invalid, ""},
    {"bad_mask_zero_red",           Expect::Invalid, ""},
    {"bad_mask_overlap",            Expect::Invalid, ""},
    {"bad_mask_alpha_overlap",      Expect::Invalid, ""},
    {"bad_mask_not_contiguous",     Expect::Invalid, ""},
    {"bad_mask_beyond_16_bits",     Expect::Invalid, ""},
    {"bad_os2v2_huffman",           Expect::Invalid, ""},
    {"bad_os2v2_16bit",             Expect::Invalid, ""},
    {"bad_os2v2_height_above_2g",   Expect::Invalid, ""},
    {"bad_core_32bit",              Expect::Invalid, ""},
    {"bad_core_width_0",            Expect::Invalid, ""},
    {"bad_im_core_16bit",           Expect::Invalid, ""},
};
// clang-format on

QString describe(const pikora::BmpInfo& info)
{
    // Builds the same five space-separated fields as Fixture::info, so a single string comparison
    // checks header size, depth, compression name, row order and palette length, e.g. "40 8 RLE8
    // bottom-up 256".
    return QStringLiteral("%1 %2 %3 %4 %5")
        .arg(info.headerSize)
        .arg(info.bitsPerPixel)
        .arg(QString::fromLatin1(info.compression.data(), qsizetype(info.compression.size())))
        .arg(info.topDown ? QStringLiteral("top-down") : QStringLiteral("bottom-up"))
        .arg(info.paletteSize);
}

// The first pixel where two pictures differ, as a readable message.
QString firstDifference(const std::vector<std::uint32_t>& got, const Ppm& want)
{
    // Scans in row-major order, index i being pixel (i % width, i / width); got must hold width *
    // height entries, which fixtures() makes sure of by comparing sizes first. Colours print as
    // eight zero-padded hex digits.
    for (int i = 0; i < want.width * want.height; ++i)
        if (got[std::size_t(i)] != want.pixels[std::size_t(i)])
            return QStringLiteral("pixel (%1, %2) is %3, expected %4")
                .arg(i % want.width)
                .arg(i / want.width)
                .arg(got[std::size_t(i)], 8, 16, QLatin1Char('0'))
                .arg(want.pixels[std::size_t(i)], 8, 16, QLatin1Char('0'));
    // An empty string means the pictures match; the caller tests it with isEmpty().
    return {};
}

// Writes v little-endian into the four bytes starting at at, in place, so the array must already
// be long enough; 0x00112233 becomes the bytes 33 22 11 00.
void put32(QByteArray& b, qsizetype at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = char(v >> (8 * i));
}

// A file of size bytes, zero but for its file header and 40-byte info header.
QByteArray withHeaders(qsizetype size, std::uint32_t pixelOffset, std::int32_t width, std::int32_t height, int bpp)
{
    // Offsets follow the BMP layout: signature at 0, pixel offset at 10, header size at 14, width
    // at 18, height at 22, planes at 26, bits per pixel at 28; compression and every other field
    // stay zero, which is uncompressed RGB.
    QByteArray b(size, '\0');
    b[0] = 'B';
    b[1] = 'M';
    put32(b, 10, pixelOffset);
    put32(b, 14, 40);
    put32(b, 18, std::uint32_t(width));
    put32(b, 22, std::uint32_t(height));
    b[26] = 1; // planes
    b[28] = char(bpp);
    return b;
}

// A 40-byte-header, 8-bit file of the given size with a two-entry palette and
// no pixel data at all.
QByteArray headerOnly(std::int32_t width, std::int32_t height)
{
    // 14 + 40 + 8 = 62 bytes: file header, info header and two 4-byte palette entries, with the
    // pixel offset at the very end, so the decoder finds no pixel bytes at all.
    QByteArray b = withHeaders(14 + 40 + 8, 14 + 40 + 8, width, height, 8);
    put32(b, 46, 2); // colours used
    // Entry 0 is the colour sizeCap expects every pixel to take.
    put32(b, 54, 0x00112233); // entry 0
    put32(b, 58, 0x00FFFFFF);
    return b;
}

// The line of /proc/self/maps for the mapping that starts at p, and, from
// /proc/self/smaps, whether the kernel may back it with huge pages.
struct Mapping {
    bool found = false;
    // One past the mapping's last byte, parsed from the hex end address on its header line.
    std::uintptr_t end = 0;
    // Set from the THPeligible field, which reads 1 when the mapping is eligible.
    bool hugeEligible = false;
};
// Walks smaps line by line; a header line turns inside on only for the mapping that starts exactly
// at p, so field lines are read for that mapping alone. An unreadable smaps, or a p that starts no
// mapping, yields found == false.
Mapping mappingAt(const void* p)
{
    QFile smaps(QStringLiteral("/proc/self/smaps"));
    if (!smaps.open(QIODevice::ReadOnly))
        return {};
    Mapping m;
    // Whether the lines now being read belong to the mapping at p.
    bool inside = false;
    for (const QByteArray& line : smaps.readAll().split('\n')) {
        // A mapping's own line starts "start-end perms ..."; its fields
        // follow as "Name: value".
        const qsizetype dash = line.indexOf('-');
        const qsizetype space = line.indexOf(' ');
        bool hex = false;
        // A field line has no hex number before a dash, so hex stays false and the line is not
        // taken for a header.
        const std::uintptr_t start = dash > 0 ? line.left(dash).toULongLong(&hex, 16) : 0;
        // space > dash requires the address range to come before the first space, as in "7f00-7f20
        // rw-p ...".
        if (hex && space > dash) {
            inside = start == std::uintptr_t(p);
            if (inside) {
                m.found = true;
                // The end address sits between the dash and the first space.
                m.end = line.mid(dash + 1, space - dash - 1).toULongLong(nullptr, 16);
            }
        } else if (inside && line.startsWith("THPeligible:")) {
            // Trimmed so a trailing line ending or space does not hide the final digit.
            m.hugeEligible = line.trimmed().endsWith('1');
        }
    }
    return m;
}

// Reads the kernel's transparent huge page mode, where the active choice is bracketed, so only
// "[never]" counts as off; an unreadable file counts as off too.
bool hugePagesOn()
{
    QFile f(QStringLiteral("/sys/kernel/mm/transparent_hugepage/enabled"));
    return f.open(QIODevice::ReadOnly) && !f.readAll().contains("[never]");
}

// A 24- or 32-bit bottom-up file of the given size whose pixel (x, y) is
// red x & 255, green y & 255, blue (x + y) & 255.
QByteArray patterned(int width, int height, int bpp)
{
    // Rows are padded to a multiple of 4 bytes: 1200 pixels at 24 bits give (28800 + 31) / 32 * 4
    // = 3600 bytes, at 32 bits 4800.
    const qsizetype stride = (qsizetype(width) * bpp + 31) / 32 * 4;
    // Pixels start right after the 54 bytes of headers; these depths have no palette.
    QByteArray b = withHeaders(14 + 40 + stride * height, 14 + 40, width, height, bpp);
    for (int y = 0; y < height; ++y) {
        // Bottom-up storage: picture row y is file row height - 1 - y, so row 0 comes last in the
        // file.
        char* row = b.data() + 54 + qsizetype(height - 1 - y) * stride;
        for (int x = 0; x < width; ++x) {
            char* px = row + qsizetype(x) * (bpp / 8);
            // BMP stores each pixel blue, green, red; a 32-bit pixel's fourth byte stays zero.
            px[0] = char((x + y) & 255);
            px[1] = char(y & 255);
            px[2] = char(x & 255);
        }
    }
    return b;
}

} // namespace

// Qt Test runs each private slot as a test; an _data slot supplies the rows for the slot of the
// same name, which then runs once per row.
class TestBmp : public QObject {
    Q_OBJECT

private slots:
    void fixtures_data();
    void fixtures();
    void everyFixtureIsInTheTable();
    void emptyInputIsTheEmptyPicture();
    void sizeCap_data();
    void sizeCap();
    void cutAtEveryLength_data();
    void cutAtEveryLength();
    void pixelMemory_data();
    void pixelMemory();
    void largePicture_data();
    void largePicture();
};

// One row per fixture, named after the file so a failure names it; expect travels as an int and is
// turned back into Expect in fixtures().
void TestBmp::fixtures_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("expect");
    QTest::addColumn<QString>("info");
    for (const Fixture& f : kFixtures)
        QTest::newRow(f.name) << QString::fromLatin1(f.name) << int(f.expect) << QString::fromLatin1(f.info);
}

void TestBmp::fixtures()
{
    QFETCH(QString, name);
    QFETCH(int, expect);
    QFETCH(QString, info);

    const QByteArray bytes = readAll(fixturePath(name + QStringLiteral(".bmp")));
    pikora::Bitmap bitmap;
    pikora::BmpInfo found;
    // error is compared below against kStreamRead, kInvalidBitmap, or an empty string for a clean
    // decode.
    const QString error = errorOf([&] { bitmap = pikora::decodeBmp(bytesOf(bytes), &found); });

    // For refusals only the error text matters; pixels and info are not looked at.
    switch (Expect(expect)) {
    case Expect::StreamRead:
        QCOMPARE(error, kStreamRead);
        return;
    case Expect::Invalid:
        QCOMPARE(error, kInvalidBitmap);
        return;
    case Expect::Pixels:
        break;
    }
    QCOMPARE(error, QString());
    // want.ok guards against a missing or unreadable .ppm before its size is trusted.
    const Ppm want = readPpm(fixturePath(name + QStringLiteral(".ppm")));
    QVERIFY(want.ok);
    QCOMPARE(bitmap.width, want.width);
    QCOMPARE(bitmap.height, want.height);
    // Indexed files stay indexed; the colours are the same either way.
    QCOMPARE(bitmap.format, found.bitsPerPixel <= 8 ? pikora::Bitmap::Format::Indexed8 : pikora::Bitmap::Format::Rgb32);
    // rgb32Pixels gives indexed pictures as RGB as well, so both formats compare against the same
    // .ppm.
    const std::vector<std::uint32_t> pixels = pikora::rgb32Pixels(bitmap);
    QCOMPARE(pixels.size(), want.pixels.size());
    // Checks the last column of the first and last rows through bitmap.pixel() against the
    // converted pixels; a step of height - 1 visits just those two rows, and max(1, ...) keeps a
    // one-row picture from stepping by 0 forever.
    for (int y = 0; y < want.height; y += std::max(1, want.height - 1))
        QCOMPARE(bitmap.pixel(want.width - 1, y), pixels[std::size_t(y * want.width + want.width - 1)]);
    // The full comparison reports only the first differing pixel, keeping a bad decode's message
    // short.
    const QString difference = firstDifference(pixels, want);
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
    // Indexed rows are padded to a multiple of 4 bytes with zeros, never with
    // what a decoding loop left there.
    if (bitmap.format == pikora::Bitmap::Format::Indexed8) {
        // Stride is the width rounded up to 4 bytes at one byte per index: a width of 9 gives 12,
        // leaving three padding bytes per row.
        QCOMPARE(bitmap.stride, std::size_t(want.width + 3) / 4 * 4);
        for (int y = 0; y < want.height; ++y)
            for (std::size_t x = std::size_t(want.width); x < bitmap.stride; ++x)
                QVERIFY2(bitmap.indices[std::size_t(y) * bitmap.stride + x] == 0,
                    qPrintable(QStringLiteral("padding byte %1 of row %2 is not zero").arg(x).arg(y)));
    }
    // Header facts are checked after the pixels, so a pixel mismatch is reported first.
    QCOMPARE(describe(found), info);
    QCOMPARE(found.width, want.width);
    QCOMPARE(found.height, want.height);
}

// Keeps the table complete: each .bmp in the fixture directory must have a row, so a new file
// cannot go untested; the size floor catches a wrong or empty directory, where the loop would pass
// with nothing checked.
void TestBmp::everyFixtureIsInTheTable()
{
    std::set<QString> listed;
    for (const Fixture& f : kFixtures)
        listed.insert(QString::fromLatin1(f.name));
    const QStringList files = QDir(fixturePath(QString())).entryList({QStringLiteral("*.bmp")}, QDir::Files);
    QVERIFY(files.size() > 50);
    for (const QString& file : files) {
        const QString name = file.chopped(4);
        QVERIFY2(listed.count(name), qPrintable(name + QStringLiteral(" has no row")));
    }
}

// Empty input is no error: it decodes to a 0 x 0 picture with neither RGB nor index storage.
void TestBmp::emptyInputIsTheEmptyPicture()
{
    pikora::BmpInfo info;
    const pikora::Bitmap bitmap = pikora::decodeBmp({}, &info);
    QVERIFY(bitmap.isEmpty());
    QCOMPARE(bitmap.width, 0);
    QCOMPARE(bitmap.height, 0);
    QVERIFY(bitmap.pixels.empty());
    QVERIFY(bitmap.indices.empty());
}

// Rows probe the side limit from both sides: at the default cap 16384 is accepted and 16385
// refused, for width, height and a negative (top-down) height; a smaller maxSide lowers the limit.
void TestBmp::sizeCap_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<qint64>("maxSide");
    QTest::addColumn<bool>("accepted");
    const qint64 cap = pikora::kMaxBitmapSide;
    QTest::newRow("16384 wide") << 16384 << 1 << cap << true;
    QTest::newRow("16384 high") << 1 << 16384 << cap << true;
    QTest::newRow("16384 high, top-down") << 1 << -16384 << cap << true;
    QTest::newRow("16385 wide") << 16385 << 1 << cap << false;
    QTest::newRow("16385 high, top-down") << 1 << -16385 << cap << false;
    QTest::newRow("lowered cap, at it") << 1024 << 2 << qint64(1024) << true;
    QTest::newRow("lowered cap, above it") << 1025 << 2 << qint64(1024) << false;
    // Even a requested cap of 2^40 leaves 16385 refused: maxSide can only lower the limit.
    QTest::newRow("cap cannot be raised") << 16385 << 1 << (qint64(1) << 40) << false;
}

void TestBmp::sizeCap()
{
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(qint64, maxSide);
    QFETCH(bool, accepted);
    // headerOnly carries no pixel bytes, so only the headers decide acceptance and a 16384-pixel
    // side costs almost nothing to read.
    const QByteArray bytes = headerOnly(width, height);
    pikora::Bitmap bitmap;
    // No info is wanted here, hence nullptr; maxSide is the third argument.
    const QString error = errorOf([&] { bitmap = pikora::decodeBmp(bytesOf(bytes), nullptr, maxSide); });
    if (!accepted) {
        QCOMPARE(error, kInvalidBitmap);
        return;
    }
    QCOMPARE(error, QString());
    QCOMPARE(bitmap.width, width);
    // A negative height means top-down; the picture's height is its absolute value, so -16384
    // gives 16384.
    QCOMPARE(bitmap.height, std::abs(height));
    // No pixel data at all: every pixel is palette entry 0.
    const std::vector<std::uint32_t> pixels = pikora::rgb32Pixels(bitmap);
    QCOMPARE(pixels.size(), std::size_t(width) * std::size_t(std::abs(height)));
    // 0xFF112233 is headerOnly's palette entry 0 with the alpha byte set full.
    QVERIFY(std::all_of(pixels.begin(), pixels.end(), [](std::uint32_t p) { return p == 0xFF112233u; }));
}

// Every prefix of a good file either fails with the stream error (it ends in
// a header or the colour table) or decodes; a decoded prefix keeps every
// pixel whose bytes it holds and shows missing bytes as zero.
void TestBmp::cutAtEveryLength_data()
{
    // One file per pixel layout and header size, so each decoding path is cut at every byte.
    QTest::addColumn<QString>("name");
    QTest::newRow("8-bit, 40-byte header") << QStringLiteral("im_v3_8bit");
    QTest::newRow("24-bit, 124-byte header") << QStringLiteral("im_v5_24bit");
    QTest::newRow("4-bit, 12-byte header") << QStringLiteral("im_core_4bit");
    QTest::newRow("16-bit bit fields") << QStringLiteral("im_v5_16bit_565");
    QTest::newRow("RLE8") << QStringLiteral("im_v3_rle8");
    QTest::newRow("RLE4") << QStringLiteral("hand_rle4");
    QTest::newRow("RLE8, wide rows") << QStringLiteral("hand_rle8_wide");
    QTest::newRow("RLE4, wide rows") << QStringLiteral("hand_rle4_wide");
}

void TestBmp::cutAtEveryLength()
{
    QFETCH(QString, name);
    const QByteArray full = readAll(fixturePath(name + QStringLiteral(".bmp")));
    pikora::BmpInfo info;
    // The whole file's decode is the reference each prefix is measured against.
    const std::vector<std::uint32_t> whole = pikora::rgb32Pixels(pikora::decodeBmp(bytesOf(full), &info));
    // The pixel offset and header size are read straight from bytes 10 and 14, little-endian,
    // independent of the decoder.
    const auto offset = qFromLittleEndian<quint32>(full.constData() + 10);
    // Where the headers, masks and colour table end, from the file itself.
    const auto headerSize = qFromLittleEndian<quint32>(full.constData() + 14);
    // Every byte before tableEnd belongs to a header, the masks or the palette; core (12-byte)
    // headers use 3-byte palette entries, the others 4, so im_v3_8bit's table ends at 14 + 40 +
    // 256 * 4 = 1078.
    qsizetype tableEnd = 14 + headerSize;
    if (info.paletteSize > 0)
        tableEnd += qsizetype(info.paletteSize) * (headerSize == 12 ? 3 : 4);
    // A 40-byte header with BITFIELDS is followed by three 4-byte masks; the larger headers hold
    // their masks inside.
    if (info.compression == "BITFIELDS" && headerSize == 40)
        tableEnd += 12;
    // RLE pixels have no fixed place in the file, so they are judged differently below.
    const bool rle = info.compression.starts_with("RLE");

    int previousKept = -1;
    // Every proper prefix, from 1 byte to size - 1; the full file is the reference.
    for (qsizetype length = 1; length < full.size(); ++length) {
        const QByteArray cut = full.left(length);
        pikora::Bitmap decoded;
        const QString error = errorOf([&] { decoded = pikora::decodeBmp(bytesOf(cut)); });
        // A cut inside the headers or colour table must be refused with the stream error.
        if (length < tableEnd) {
            QVERIFY2(error == kStreamRead, qPrintable(QStringLiteral("%1 bytes: %2").arg(length).arg(error)));
            continue;
        }
        QVERIFY2(error.isEmpty(), qPrintable(QStringLiteral("%1 bytes: %2").arg(length).arg(error)));
        QCOMPARE(decoded.width, info.width);
        QCOMPARE(decoded.height, info.height);
        const std::vector<std::uint32_t> part = pikora::rgb32Pixels(decoded);
        // What a pixel turns into when its bytes are missing: decode the file
        // with every pixel byte zeroed.
        QByteArray blank = full;
        // Uncompressed data is zeroed in place, keeping the length; RLE data is removed entirely,
        // leaving no codes at all.
        if (!rle)
            std::fill(blank.begin() + offset, blank.end(), '\0');
        else
            blank.truncate(offset);
        const std::vector<std::uint32_t> empty = pikora::rgb32Pixels(pikora::decodeBmp(bytesOf(blank)));
        int kept = 0;
        for (std::size_t i = 0; i < part.size(); ++i) {
            // A pixel equal to the whole decode counts as kept, whatever the reason.
            if (part[i] == whole[i]) {
                ++kept;
                continue;
            }
            // For RLE the cut can fall anywhere in the code stream, so a changed pixel need only
            // equal its blank value.
            if (rle) {
                QVERIFY2(part[i] == empty[i],
                    qPrintable(QStringLiteral("%1 bytes: pixel %2 is neither kept nor entry 0").arg(length).arg(i)));
                continue;
            }
            // Uncompressed: this pixel's bytes must reach past the cut.
            const int bpp = info.bitsPerPixel;
            // Bottom-up row r is stored height - 1 - r strides after offset, and a pixel's last
            // byte lies (x * bpp + bpp - 1) / 8 into its row; at 4 bits and x = 3 that is (12 + 3)
            // / 8 = byte 1.
            const qsizetype stride = (qsizetype(info.width) * bpp + 31) / 32 * 4;
            const qsizetype x = qsizetype(i) % info.width;
            const qsizetype row = qsizetype(i) / info.width;
            const qsizetype stored = info.topDown ? row : info.height - 1 - row;
            const qsizetype lastByte = offset + stored * stride + (x * bpp + bpp - 1) / 8;
            // A changed pixel whose last byte lies before the cut would mean the decoder dropped
            // bytes it had.
            QVERIFY2(lastByte >= length,
                qPrintable(QStringLiteral("%1 bytes: pixel %2 changed though its bytes are there").arg(length).arg(i)));
            // Only a pixel whose first byte is also past the cut must show the blank value; one
            // split by the cut is not checked further.
            if (offset + stored * stride + x * bpp / 8 >= length)
                QVERIFY2(part[i] == empty[i],
                    qPrintable(QStringLiteral("%1 bytes: missing pixel %2 is not zero").arg(length).arg(i)));
        }
        // Lengthening the cut must never lower the count of kept pixels.
        QVERIFY2(kept >= previousKept, qPrintable(QStringLiteral("%1 bytes keep fewer pixels").arg(length)));
        previousKept = kept;
    }
}

// Decoded pixels of 2 MiB or more get a mapping of their own, aligned for
// huge pages and given back whole; smaller ones come from the heap.
void TestBmp::pixelMemory_data()
{
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<bool>("ownMapping");
    QTest::addColumn<qint64>("mapped");
    // 2 << 20 is 2 MiB, 2097152 bytes.
    const qint64 mib2 = 2 << 20;
    QTest::newRow("4 KiB") << qint64(4096) << false << qint64(0);
    QTest::newRow("just under 2 MiB") << mib2 - 1 << false << qint64(0);
    QTest::newRow("2 MiB") << mib2 << true << mib2;
    // Mappings come in whole 2 MiB units: 2 MiB and a byte maps 4 MiB, and 1920 x 1080 x 4 =
    // 8294400 bytes, just under 8 MiB, maps four units.
    QTest::newRow("2 MiB and a byte") << mib2 + 1 << true << 2 * mib2;
    QTest::newRow("1920 x 1080 x 4") << qint64(8294400) << true << 4 * mib2;
}

// Allocates through PixelVector, writes its first, middle and last bytes so the memory is really
// used, then checks where it came from and, once the vector is gone, that its mapping was
// released.
void TestBmp::pixelMemory()
{
    QFETCH(qint64, bytes);
    QFETCH(bool, ownMapping);
    QFETCH(qint64, mapped);
    // kPixelMappings is false when pictures stay on the heap, as under AddressSanitizer.
    if (!pikora::kPixelMappings)
        QSKIP("under AddressSanitizer pictures stay on the heap");
    const void* at = nullptr;
    {
        pikora::PixelVector<std::uint8_t> pixels;
        pixels.resize(std::size_t(bytes));
        // The address is kept past the vector's scope for the release checks below.
        at = pixels.data();
        pixels.front() = 1;
        pixels[pixels.size() / 2] = 2;
        pixels.back() = 3;
        QCOMPARE(pixels.front() + pixels[pixels.size() / 2] + pixels.back(), 6);
        if (!ownMapping) {
            // The heap's blocks start after its own header, never at a mapping.
            QVERIFY(!mappingAt(at).found);
            // Returning here skips the release checks, which apply only to a mapping of its own.
            return;
        }
        // The start must sit on a 2 MiB boundary.
        QCOMPARE(std::uintptr_t(at) % (2 << 20), std::uintptr_t(0));
        // Marked, the mapping cannot merge with its neighbours: it is exactly
        // the whole huge pages the pixels need. (Without huge pages in the
        // kernel it may merge, and only the alignment is seen.)
        if (hugePagesOn()) {
            const Mapping m = mappingAt(at);
            QVERIFY(m.found);
            // mapped, from the data row, is the mapping's exact length in whole 2 MiB units.
            QCOMPARE(qint64(m.end - std::uintptr_t(at)), mapped);
            QVERIFY2(m.hugeEligible, "the mapping is not marked for huge pages");
        }
    }
    // Given back whole: its first and last pages are no longer mapped.
    // (mincore, with nothing allocated since, that could take the place.)
    unsigned char resident = 0;
    auto* const first = static_cast<std::uint8_t*>(const_cast<void*>(at));
    // mincore fails with ENOMEM on unmapped addresses, so both ends failing shows the range was
    // released.
    QCOMPARE(::mincore(first, 4096, &resident), -1);
    QCOMPARE(errno, ENOMEM);
    // first + mapped - 4096 is the mapping's last page, e.g. 4 KiB short of 4 MiB for the 2
    // MiB-and-a-byte row.
    QCOMPARE(::mincore(first + mapped - 4096, 4096, &resident), -1);
    QCOMPARE(errno, ENOMEM);
}

// Pictures big enough for their own mapping decode like any other, whole.
void TestBmp::largePicture_data()
{
    // Both depths decode straight to Rgb32 without a palette.
    QTest::addColumn<int>("bpp");
    QTest::newRow("24-bit") << 24;
    QTest::newRow("32-bit") << 32;
}

void TestBmp::largePicture()
{
    QFETCH(int, bpp);
    const int width = 1200, height = 700; // 3.2 MiB decoded
    // 1200 x 700 x 4 = 3360000 decoded bytes, past the 2 MiB threshold for a mapping of its own.
    const pikora::Bitmap bitmap = pikora::decodeBmp(bytesOf(patterned(width, height, bpp)));
    QCOMPARE(bitmap.width, width);
    QCOMPARE(bitmap.height, height);
    QCOMPARE(bitmap.format, pikora::Bitmap::Format::Rgb32);
    // With mappings on, a picture this size must start on a 2 MiB boundary.
    if (pikora::kPixelMappings)
        QCOMPARE(std::uintptr_t(bitmap.pixels.data()) % (2 << 20), std::uintptr_t(0));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // The expected pixel is opaque 0xAARRGGBB from patterned()'s rule; at (300, 2): red
            // 300 & 255 = 0x2C, green 2, blue 302 & 255 = 0x2E, so 0xFF2C022E.
            const std::uint32_t want = 0xFF000000u | std::uint32_t(x & 255) << 16 | std::uint32_t(y & 255) << 8
                | std::uint32_t((x + y) & 255);
            const std::uint32_t got = bitmap.pixel(x, y);
            // Fails at the first wrong pixel instead of reporting up to 840000 of them.
            if (got != want) {
                const QString where = QStringLiteral("pixel (%1, %2) is ").arg(x).arg(y);
                const QString hex = QStringLiteral("%1, expected %2");
                QFAIL(qPrintable(where + hex.arg(got, 8, 16, QLatin1Char('0')).arg(want, 8, 16, QLatin1Char('0'))));
            }
        }
}

// QTEST_APPLESS_MAIN runs the tests without creating an application object.
QTEST_APPLESS_MAIN(TestBmp)
#include "tst_bmp.moc"
