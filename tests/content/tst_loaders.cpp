// The loading rules on real files in a scratch working directory: the kind
// from the extension, the open rule (locked files, FIFOs, directories and
// devices fail with the can't-open text without blocking), fresh reads, the
// empty picture, and the size limits checked before anything is read.

#include "tests/support/Content.h"

#include "content/Picture.h"
#include "content/Text.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <random>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace pikora::test;

namespace {

// Each test function gets a fresh temporary directory as the working directory, set up by init and
// undone by cleanup, so loaders are called with bare relative names. Files are written there from
// fixtures or built in code, and loadPicture and loadText are checked against decodeBmp on the
// same bytes or against the expected error string that errorOf returns, with an empty string
// meaning success. The BMP and run-length builders draw every byte from a seeded mt19937, so each
// data row is the same on every run. HeldLock and canLockExclusively lock the files through
// descriptors of their own, separate from the loader's.
QByteArray fixture(const char* name)
{
    return readAll(fixturePath(QString::fromLatin1(name) + QStringLiteral(".bmp")));
}

// Copies the 32-bit pixels into a QByteArray in host byte order, so two bitmaps can be compared
// byte for byte with a single QCOMPARE or ==.
QByteArray pixelsOf(const pikora::Bitmap& bitmap)
{
    const std::vector<std::uint32_t> pixels = pikora::rgb32Pixels(bitmap);
    return QByteArray(reinterpret_cast<const char*>(pixels.data()), qsizetype(pixels.size() * sizeof(std::uint32_t)));
}

// Holds an flock on a file through its own open file description, as another
// program would.
class HeldLock {
public:
    // LOCK_NB makes a lock that cannot be taken fail at once instead of hanging the test, and
    // qFatal then ends the whole run.
    HeldLock(const char* name, int operation) : m_fd(::open(name, O_RDONLY))
    {
        if (m_fd < 0 || ::flock(m_fd, operation | LOCK_NB) != 0)
            qFatal("cannot lock %s", name);
    }
    // Closing the descriptor drops the flock, so the lock lasts exactly as long as the object's
    // scope.
    ~HeldLock() { ::close(m_fd); }

private:
    int m_fd;
};

// Succeeds only if no other open file description still holds a lock on the file, which shows that
// a loader released its own lock.
bool canLockExclusively(const char* name)
{
    const int fd = ::open(name, O_RDONLY);
    const bool locked = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    // Closing drops the lock just taken, so checking leaves the file unlocked.
    if (fd >= 0)
        ::close(fd);
    return locked;
}

// A sparse file of the given size that starts with the given bytes.
void writeSparse(const char* name, const QByteArray& start, qint64 size)
{
    writeBytes(QString::fromLatin1(name), start);
    // Extending with truncate leaves a hole that reads as zeros and takes no disk blocks, so a
    // file of many gigabytes costs almost nothing to make.
    if (::truncate(name, size) != 0)
        qFatal("cannot size %s", name);
}

// A BMP file with a 40-byte info header, a random colour table for depths up
// to 8 bits, and the given pixel data. A negative height is top-down.
QByteArray bmpFile(qint32 width, qint32 height, quint16 bpp, quint32 compression, const QByteArray& pixels,
    std::mt19937& random, QByteArray* palette = nullptr)
{
    QByteArray b;
    auto u32 = [&](quint32 v) {
        for (int i = 0; i < 4; ++i)
            b += char(v >> (8 * i));
    };
    auto u16 = [&](quint16 v) {
        b += char(v);
        b += char(v >> 8);
    };
    // Only depths up to 8 bits have a colour table of 2^bpp four-byte entries: 8 bits gives 256
    // entries (1024 bytes), 1 bit gives 2, and 16, 24 or 32 bits give none.
    const quint32 entries = bpp <= 8 ? 1u << bpp : 0;
    b += "BM";
    // File size is the 14-byte file header plus the 40-byte info header, the table and the pixels;
    // for 800x600 at 24 bits that is 54 + 0 + 1,440,000 = 1,440,054.
    u32(quint32(54 + entries * 4 + pixels.size()));
    u32(0);
    // The pixel data offset starts right after the colour table.
    u32(54 + entries * 4);
    u32(40);
    u32(quint32(width));
    // The cast keeps a negative height as its two's-complement bit pattern, which the BMP format
    // reads as a top-down row order.
    u32(quint32(height));
    // One colour plane, the only value the format allows.
    u16(1);
    u16(bpp);
    u32(compression);
    // Image size, both resolutions, colours used and important colours, all left at zero.
    for (int i = 0; i < 5; ++i)
        u32(0);
    QByteArray table;
    // The random table is always drawn, even when a given palette replaces it, so later draws from
    // the generator stay the same either way.
    for (quint32 i = 0; i < entries * 4; ++i)
        table += char(random());
    // A non-empty palette is reused as given, and an empty one receives the table just drawn, so
    // two files built with the same palette share their colours.
    if (palette && !palette->isEmpty())
        table = *palette;
    else if (palette)
        *palette = table;
    return b + table + pixels;
}

QByteArray randomBytes(qsizetype size, std::mt19937& random)
{
    QByteArray bytes(size, 0);
    for (char& c : bytes)
        c = char(random());
    return bytes;
}

// A run-length stream of random encoded runs, absolute runs and deltas,
// row after row.
// With expected, an 8-bit stream also gives the rows it stands for, as an
// uncompressed file would store them.
QByteArray rleStream(int width, int height, bool four, std::mt19937& random, QByteArray* expected = nullptr)
{
    QByteArray s;
    // Uncompressed rows are padded to a multiple of four bytes: width 1001 gives a stride of 1004,
    // and width 1700 stays 1700.
    const int stride = (width + 3) / 4 * 4;
    if (expected)
        expected->fill('\0', qsizetype(stride) * height);
    for (int y = 0; y < height; ++y) {
        char* row = expected ? expected->data() + qsizetype(y) * stride : nullptr;
        int x = 0;
        while (x < width) {
            // Kinds 0 to 2 make an absolute run (3 in 8), kind 3 makes a delta, and the remaining
            // kinds, together with any case whose condition fails, make an encoded run.
            const unsigned kind = random() % 8;
            // An absolute run needs at least 3 pixels, because an escape byte followed by a count
            // of 0, 1 or 2 means end of line, end of bitmap or delta.
            if (kind < 3 && width - x >= 3) {
                const int n = std::min({255, width - x, 3 + int(random() % 120)});
                s += '\0';
                s += char(n);
                // In RLE4 two pixels share a byte, so 5 pixels take 3 bytes, while in RLE8 they
                // take 5.
                const int bytes = four ? (n + 1) / 2 : n;
                const QByteArray run = randomBytes(bytes, random);
                if (row)
                    std::copy(run.begin(), run.end(), row + x);
                s += run;
                // Absolute data is padded to an even length; 7 bytes get one zero after them.
                if (bytes % 2)
                    s += '\0';
                x += n;
            } else if (kind == 3 && y + 1 < height) {
                // A delta of dx pixels right and 0 rows down; dx may be zero and never passes the
                // end of the row.
                const int dx = std::min(width - x, int(random() % 20));
                s += QByteArray("\0\2", 2) + char(dx) + '\0';
                x += dx;
            } else {
                // An encoded run is a count followed by one value repeated that many times, 1 to
                // 60 pixels long and clipped to what is left of the row.
                const int n = std::min({255, width - x, 1 + int(random() % 60)});
                const char value = char(random());
                s += char(n);
                s += value;
                if (row)
                    std::fill(row + x, row + x + n, value);
                x += n;
            }
        }
        // End-of-line escape after every row.
        s += QByteArray("\0\0", 2);
    }
    // End-of-bitmap escape closes the stream.
    return s + QByteArray("\0\1", 2);
}

} // namespace

class TestLoaders : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void pictureLoadsFromTheWorkingDirectory();
    void pictureKindFromExtension_data();
    void pictureKindFromExtension();
    void cannotOpen_data();
    void cannotOpen();
    void lockedByAnotherProgram_data();
    void lockedByAnotherProgram();
    void lockIsReleasedAfterLoading();
    void unreadableFile();
    void zeroBytePictureIsEmpty();
    void replacedOnDiskGivesTheNewPicture();
    void hugePictureFileIsRefusedUnread();
    void textLoads();
    void textLimit_data();
    void textLimit();
    void readInPiecesAsInMemory_data();
    void readInPiecesAsInMemory();
    void longRunLengthStreamAsEncoded();

private:
    // Owned and replaced for each test function; deleting it removes the directory with everything
    // written in it.
    QTemporaryDir* m_dir = nullptr;
    // The directory that was current before init, restored in cleanup.
    QString m_previous;
};

void TestLoaders::init()
{
    // QTest calls init and cleanup around each data row as well, so every row starts in an empty
    // directory.
    m_dir = new QTemporaryDir;
    QVERIFY(m_dir->isValid());
    m_previous = QDir::currentPath();
    QVERIFY(QDir::setCurrent(m_dir->path()));
}

void TestLoaders::cleanup()
{
    // The old directory is restored before the temporary one is deleted, so the process never
    // keeps a removed directory as its current one.
    QDir::setCurrent(m_previous);
    delete m_dir;
    m_dir = nullptr;
}

void TestLoaders::pictureLoadsFromTheWorkingDirectory()
{
    // The loaded picture must match decodeBmp on the same bytes, and the info must report RLE8
    // compression.
    const QByteArray bytes = fixture("im_v3_rle8");
    writeBytes(QStringLiteral("s_1.bmp"), bytes);
    pikora::BmpInfo info;
    const pikora::Bitmap loaded = pikora::loadPicture("s_1.bmp", &info);
    const pikora::Bitmap decoded = pikora::decodeBmp(bytesOf(bytes));
    QCOMPARE(loaded.width, decoded.width);
    QCOMPARE(loaded.height, decoded.height);
    QCOMPARE(pixelsOf(loaded), pixelsOf(decoded));
    QCOMPARE(info.compression, std::string_view("RLE8"));
}

void TestLoaders::pictureKindFromExtension_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("written");
    QTest::addColumn<bool>("loads");
    // Only text after the last dot decides, compared without regard to case: "s.png.bmp" loads,
    // while "s_1.bmp.bak" and "s_1bmp" do not.
    QTest::newRow("upper case") << QStringLiteral("S_1.BMP") << true << true;
    QTest::newRow("mixed case") << QStringLiteral("s_1.Bmp") << true << true;
    QTest::newRow("only an extension") << QStringLiteral(".bmp") << true << true;
    QTest::newRow("last dot decides") << QStringLiteral("s.png.bmp") << true << true;
    QTest::newRow("other extension") << QStringLiteral("s_1.png") << true << false;
    QTest::newRow("after the last dot") << QStringLiteral("s_1.bmp.bak") << true << false;
    QTest::newRow("no extension") << QStringLiteral("s_1") << true << false;
    QTest::newRow("bmp without dot") << QStringLiteral("s_1bmp") << true << false;
    // The kind is chosen before the file is opened.
    QTest::newRow("missing, other extension") << QStringLiteral("missing.png") << false << false;
}

void TestLoaders::pictureKindFromExtension()
{
    QFETCH(QString, name);
    QFETCH(bool, written);
    QFETCH(bool, loads);
    if (written)
        writeBytes(name, fixture("im_v3_24bit"));
    pikora::Bitmap bitmap;
    const QString error = errorOf([&] { bitmap = pikora::loadPicture(name.toStdString()); });
    if (loads) {
        QCOMPARE(error, QString());
        QCOMPARE(bitmap.width, 13);
    } else {
        // A name without the bmp extension reports an invalid bitmap rather than a file that
        // cannot be opened, even when the file does not exist.
        QCOMPARE(error, kInvalidBitmap);
    }
}

void TestLoaders::cannotOpen_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("text");
    QTest::newRow("missing picture") << QStringLiteral("s_2.bmp") << false;
    QTest::newRow("missing text") << QStringLiteral("v_1.txt") << true;
    // The error repeats the name exactly as passed, "./" included.
    QTest::newRow("named as passed") << QStringLiteral("./s_2.bmp") << false;
    QTest::newRow("directory picture") << QStringLiteral("dir.bmp") << false;
    QTest::newRow("directory text") << QStringLiteral("dir.txt") << true;
    QTest::newRow("FIFO picture") << QStringLiteral("fifo.bmp") << false;
    QTest::newRow("FIFO text") << QStringLiteral("fifo.txt") << true;
    QTest::newRow("device picture") << QStringLiteral("null.bmp") << false;
    QTest::newRow("device text") << QStringLiteral("null.txt") << true;
    QTest::newRow("dangling link") << QStringLiteral("gone.bmp") << false;
}

void TestLoaders::cannotOpen()
{
    QFETCH(QString, name);
    QFETCH(bool, text);
    // These mkdir and mkfifo calls succeed only because each row starts in a new directory.
    QVERIFY(QDir().mkdir(QStringLiteral("dir.bmp")) && QDir().mkdir(QStringLiteral("dir.txt")));
    // Nobody ever writes to these FIFOs: opening one to read would block.
    QCOMPARE(::mkfifo("fifo.bmp", 0600), 0);
    QCOMPARE(::mkfifo("fifo.txt", 0600), 0);
    // Links to character devices; /dev/zero would yield bytes without end if it were read.
    QCOMPARE(::symlink("/dev/null", "null.bmp"), 0);
    QCOMPARE(::symlink("/dev/zero", "null.txt"), 0);
    // The link target does not exist, so the open fails even though the link name does.
    QCOMPARE(::symlink("nowhere.bmp", "gone.bmp"), 0);

    const std::string fileName = name.toStdString();
    const QString error
        = text ? errorOf([&] { pikora::loadText(fileName); }) : errorOf([&] { pikora::loadPicture(fileName); });
    QCOMPARE(error, cannotOpenText(name));
}

void TestLoaders::lockedByAnotherProgram_data()
{
    QTest::addColumn<int>("operation");
    QTest::addColumn<bool>("text");
    QTest::newRow("exclusive, picture") << LOCK_EX << false;
    QTest::newRow("shared, picture") << LOCK_SH << false;
    QTest::newRow("exclusive, text") << LOCK_EX << true;
}

void TestLoaders::lockedByAnotherProgram()
{
    QFETCH(int, operation);
    QFETCH(bool, text);
    const char* name = text ? "v_1.txt" : "start.bmp";
    writeBytes(QString::fromLatin1(name), text ? QByteArray("text\r\n") : fixture("im_v3_8bit"));
    auto load = [&] {
        return errorOf([&] {
            if (text)
                pikora::loadText(name);
            else
                pikora::loadPicture(name);
        });
    };
    {
        HeldLock lock(name, operation);
        // Even a shared lock makes loading fail, and the load returns instead of waiting for the
        // lock.
        QCOMPARE(load(), cannotOpenText(QString::fromLatin1(name)));
    }
    // Once the lock goes out of scope, the same load succeeds with no error.
    QCOMPARE(load(), QString());
}

void TestLoaders::lockIsReleasedAfterLoading()
{
    writeBytes(QStringLiteral("good.bmp"), fixture("im_v3_8bit"));
    writeBytes(QStringLiteral("bad.bmp"), fixture("bad_planes_2"));
    writeBytes(QStringLiteral("v_1.txt"), QByteArray("text"));
    pikora::loadPicture("good.bmp");
    // The loader's lock is gone after a successful picture load, after a failed one and after a
    // text load.
    QVERIFY(canLockExclusively("good.bmp"));
    QCOMPARE(errorOf([] { pikora::loadPicture("bad.bmp"); }), kInvalidBitmap);
    QVERIFY(canLockExclusively("bad.bmp"));
    pikora::loadText("v_1.txt");
    QVERIFY(canLockExclusively("v_1.txt"));
}

void TestLoaders::unreadableFile()
{
    // Mode bits do not stop root from opening the file, so the test cannot fail the open that way.
    if (::geteuid() == 0)
        QSKIP("permissions do not bind root");
    writeBytes(QStringLiteral("ver.bmp"), fixture("im_v3_8bit"));
    QCOMPARE(::chmod("ver.bmp", 0), 0);
    QCOMPARE(errorOf([] { pikora::loadPicture("ver.bmp"); }), cannotOpenText(QStringLiteral("ver.bmp")));
}

void TestLoaders::zeroBytePictureIsEmpty()
{
    // A zero-byte picture loads without error as an empty bitmap, not as an invalid one.
    writeBytes(QStringLiteral("s_2.bmp"), QByteArray());
    pikora::Bitmap bitmap;
    QCOMPARE(errorOf([&] { bitmap = pikora::loadPicture("s_2.bmp"); }), QString());
    QVERIFY(bitmap.isEmpty());
    QVERIFY(pixelsOf(bitmap).isEmpty());
}

void TestLoaders::replacedOnDiskGivesTheNewPicture()
{
    const QByteArray first = fixture("im_v3_8bit");
    const QByteArray second = fixture("im_v3_rle8");
    const QByteArray third = fixture("hand_1bit_w9");

    writeBytes(QStringLiteral("s_2.bmp"), first);
    QCOMPARE(pikora::loadPicture("s_2.bmp").width, 13);

    // Replaced by a new file renamed over it.
    writeBytes(QStringLiteral("new.bmp"), second);
    // rename puts a different file under the same name, so the second load must not return the
    // first picture.
    QCOMPARE(::rename("new.bmp", "s_2.bmp"), 0);
    const pikora::Bitmap replaced = pikora::loadPicture("s_2.bmp");
    QCOMPARE(pixelsOf(replaced), pixelsOf(pikora::decodeBmp(bytesOf(second))));

    // Rewritten in place.
    writeBytes(QStringLiteral("s_2.bmp"), third);
    const pikora::Bitmap rewritten = pikora::loadPicture("s_2.bmp");
    QCOMPARE(rewritten.width, 9);
    QCOMPARE(pixelsOf(rewritten), pixelsOf(pikora::decodeBmp(bytesOf(third))));
}

// A valid picture followed by a hole that makes the file larger than any
// picture we build: refused from its size. Were it read, the picture at its
// start would decode.
void TestLoaders::hugePictureFileIsRefusedUnread()
{
    // The size is one byte over the limit; only the fixture's bytes at the start are real, and the
    // rest is a hole.
    writeSparse("eat.bmp", fixture("im_v3_8bit"), qint64(pikora::kMaxPictureFileBytes) + 1);
    QCOMPARE(errorOf([] { pikora::loadPicture("eat.bmp"); }), kInvalidBitmap);
}

void TestLoaders::textLoads()
{
    // CR LF, a lone CR and a lone LF all come out as a single LF in the expected text.
    writeBytes(QStringLiteral("v_1.txt"), QByteArray("\x90\xA2\x8A\x45\r\n\xBD\xC4\xD8\xB0\xD1\r\x87\x40\n"));
    QCOMPARE(QString::fromStdU16String(pikora::loadText("v_1.txt")), QStringLiteral("世界\nｽﾄﾘｰﾑ\n①\n"));
    writeBytes(QStringLiteral("empty.txt"), QByteArray());
    // An empty file gives empty text rather than an error.
    QCOMPARE(QString::fromStdU16String(pikora::loadText("empty.txt")), QString());
}

void TestLoaders::textLimit_data()
{
    QTest::addColumn<qint64>("size");
    QTest::addColumn<bool>("sparse");
    QTest::addColumn<bool>("loads");
    // One 'a' per byte gives one character per byte, so a file at the limit loads as exactly limit
    // characters.
    const qint64 limit = qint64(pikora::kMaxTextFileBytes);
    QTest::newRow("at the limit") << limit << false << true;
    QTest::newRow("one byte over") << limit + 1 << false << false;
    // 64 GiB: only refusing it from its size gets through this at all.
    QTest::newRow("far over, unread") << (qint64(1) << 36) << true << false;
}

void TestLoaders::textLimit()
{
    QFETCH(qint64, size);
    QFETCH(bool, sparse);
    QFETCH(bool, loads);
    if (sparse)
        writeSparse("v_1.txt", QByteArray("a"), size);
    else
        writeBytes(QStringLiteral("v_1.txt"), QByteArray(size, 'a'));
    std::u16string text;
    const QString error = errorOf([&] { text = pikora::loadText("v_1.txt"); });
    if (loads) {
        QCOMPARE(error, QString());
        QCOMPARE(qint64(text.size()), size);
    } else {
        // Too large a text file reports kMemoTooLarge rather than the cannot-open text.
        QCOMPARE(error, kMemoTooLarge);
    }
}

// A picture file is decoded as it is read, a piece at a time, forwards or
// backwards: whatever the layout, the depth, the compression or where the
// file is cut, the result is the one the whole file in memory gives.
void TestLoaders::readInPiecesAsInMemory_data()
{
    QTest::addColumn<QByteArray>("file");
    // A fixed seed makes every row's file the same on each run.
    std::mt19937 random(42);
    const QByteArray rgb24 = bmpFile(800, 600, 24, 0, randomBytes(800 * 3 * 600, random), random);
    QTest::newRow("24-bit, bottom-up, 1.4 MB") << rgb24;
    // A cut at three fifths of the file plus 7 bytes ends partway through a row.
    QTest::newRow("24-bit, cut mid-file") << rgb24.left(rgb24.size() * 3 / 5 + 7);
    QTest::newRow("32-bit, top-down") << bmpFile(600, -500, 32, 0, randomBytes(600 * 4 * 500, random), random);
    // 999 pixels of 2 bytes are 1998 bytes, padded to 2000 per row.
    QTest::newRow("16-bit, bottom-up") << bmpFile(999, 400, 16, 0, randomBytes(2000 * 400, random), random);
    QTest::newRow("8-bit, bottom-up") << bmpFile(1001, 700, 8, 0, randomBytes(1004 * 700, random), random);
    // 350 full rows of 1004 bytes plus 3 bytes of the next row: the file ends partway through.
    QTest::newRow("8-bit, top-down, cut") << bmpFile(1001, -700, 8, 0, randomBytes(1004 * 350 + 3, random), random);
    // 3000 one-bit pixels fill 375 bytes, padded to 376.
    QTest::newRow("1-bit, bottom-up") << bmpFile(3000, 2000, 1, 0, randomBytes(376 * 2000, random), random);
    // 1501 four-bit pixels fill 751 bytes, padded to 752.
    QTest::newRow("4-bit, bottom-up") << bmpFile(1501, 900, 4, 0, randomBytes(752 * 900, random), random);
    // Compression 1 is RLE8 and 2 is RLE4 in the BMP format.
    const QByteArray rle8 = bmpFile(1500, 600, 8, 1, rleStream(1500, 600, false, random), random);
    // The row name relies on the stream being larger than 256 KiB.
    QVERIFY(rle8.size() > 256 * 1024);
    QTest::newRow("RLE8, past several windows") << rle8;
    QTest::newRow("RLE8, cut mid-stream") << rle8.left(rle8.size() / 2 + 1);
    QTest::newRow("RLE4") << bmpFile(1999, 500, 4, 2, rleStream(1999, 500, true, random), random);
}

void TestLoaders::readInPiecesAsInMemory()
{
    QFETCH(QByteArray, file);
    writeBytes(QStringLiteral("s_1.bmp"), file);
    QString fromMemory, fromFile;
    pikora::Bitmap inMemory, read;
    fromMemory = errorOf([&] { inMemory = pikora::decodeBmp(bytesOf(file)); });
    fromFile = errorOf([&] { read = pikora::loadPicture("s_1.bmp"); });
    // Both paths must give the same error, and that error must be none, so a cut file decodes
    // without error either way.
    QCOMPARE(fromFile, fromMemory);
    QCOMPARE(fromFile, QString());
    QVERIFY(!read.isEmpty());
    QCOMPARE(read.width, inMemory.width);
    QCOMPARE(read.height, inMemory.height);
    QVERIFY(pixelsOf(read) == pixelsOf(inMemory));
}

// Read through its moving window, a long run-length stream gives exactly the
// picture it encodes, stored uncompressed.
void TestLoaders::longRunLengthStreamAsEncoded()
{
    std::mt19937 random(7);
    QByteArray rows, palette;
    // rows receives the 8-bit rows that the stream encodes, 1700 bytes each, with the pixels a
    // delta skips left at zero.
    const QByteArray stream = rleStream(1700, 500, false, random, &rows);
    QVERIFY(stream.size() > 4 * 64 * 1024);
    // palette starts empty, so this call fills it with the table it drew.
    writeBytes(QStringLiteral("s_1.bmp"), bmpFile(1700, 500, 8, 1, stream, random, &palette));
    // The same palette is reused, so the uncompressed copy maps every index to the same colour as
    // the RLE8 file.
    const pikora::Bitmap plain = pikora::decodeBmp(bytesOf(bmpFile(1700, 500, 8, 0, rows, random, &palette)));
    const pikora::Bitmap read = pikora::loadPicture("s_1.bmp");
    QCOMPARE(read.width, 1700);
    QVERIFY(pixelsOf(read) == pixelsOf(plain));
}

// Runs the tests with a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestLoaders)
#include "tst_loaders.moc"
