// pikora-check run as a program over scratch story folders of good and bad
// files: one line per content file in the story's order, the exact texts the
// program would show, and the exit status; then --decode.

#include "tests/support/Content.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

using namespace pikora::test;

namespace {

// Outcome of one run of the checker. exitCode stays -1 when the process did not exit normally, so
// a crash can never pass for status 0, 1 or 2. lines is standard output split on '\n', and errors
// is standard error kept whole.
struct Run {
    int exitCode = -1;
    QStringList lines;
    QString errors;
};

// Runs the program named by PIKORA_CHECK with the given arguments. An empty workingDirectory keeps
// the test's own directory. Output is read only after the process ends. A run that takes longer
// than 60 s aborts the whole test binary through qFatal instead of failing one case.
Run runCheck(const QStringList& arguments, const QString& workingDirectory = QString())
{
    QProcess process;
    if (!workingDirectory.isEmpty())
        process.setWorkingDirectory(workingDirectory);
    process.start(QStringLiteral(PIKORA_CHECK), arguments);
    if (!process.waitForFinished(60000))
        qFatal("pikora-check did not finish");
    Run run;
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    // SkipEmptyParts drops the empty piece after the final newline and any blank lines, so
    // lines.size() counts only printed lines.
    run.lines = QString::fromUtf8(process.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    run.errors = QString::fromUtf8(process.readAllStandardError());
    return run;
}

// Bytes of the fixture picture with this base name; ".bmp" is added here.
QByteArray fixture(const char* name)
{
    return readAll(fixturePath(QString::fromLatin1(name) + QStringLiteral(".bmp")));
}

// A mono 16-bit PCM WAV file of a tenth of a second: 800 frames at 8000 Hz.
void writeWav(const QString& path)
{
    writeTone(path, 440, 0.1, 8000);
}

// The story's clips in the order the checker reports them, which is the order of the last seven
// lines expected in folderOfGoodAndBadFiles.
const char* const kClips[] = {"start.wav", "he.wav", "hanashi.wav", "himei1.wav", "himei2.wav", "eat1.wav", "end.wav"};

// Ten pictures, one text file and seven clips, all valid: 18 files, matching the 18 lines the
// checker prints for any story folder.
void writeGoodStory(const QString& dir)
{
    const char* const pictures[]
        = {"ver.bmp", "s_1.bmp", "s_2.bmp", "s_3.bmp", "d_1.bmp", "d_2.bmp", "eat.bmp", "1.bmp", "2.bmp", "start.bmp"};
    for (const char* name : pictures)
        writeBytes(dir + QLatin1Char('/') + QLatin1String(name), fixture("im_v3_8bit"));
    writeBytes(dir + QStringLiteral("/v_1.txt"), QByteArray("\x90\xA2\x8A\x45\r\n"));
    for (const char* name : kClips)
        writeWav(dir + QLatin1Char('/') + QLatin1String(name));
}

// A BMP with a 40-byte info header and what follows it (colour table, pixel
// data), which may be far shorter than the header announces.
QByteArray bmp(qint32 width, qint32 height, quint16 bpp, quint32 compression, const QByteArray& rest = {})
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
    // Colour table size: 4 bytes per entry and 2^bpp entries up to 8 bits. For example, 8 bpp
    // gives 1024 bytes and 24 or 32 bpp give 0.
    const quint32 table = bpp <= 8 ? (1u << bpp) * 4 : 0;
    b += "BM";
    // The file-size field counts only the 54 header bytes and rest. The width, height and depth
    // can therefore announce far more pixel data than the file holds.
    u32(quint32(54 + rest.size()));
    u32(0);
    // Pixel data offset, placed after the header and the full colour table whether or not rest
    // actually contains that table. For 8 bpp it is 1078.
    u32(54 + table);
    u32(40);
    u32(quint32(width));
    u32(quint32(height));
    // Planes, which must be 1 for a valid picture.
    u16(1);
    u16(bpp);
    // 0 is uncompressed RGB and 1 is RLE8, as the checker's reports of these files show.
    u32(compression);
    // Image size, the two resolutions, colours used and important colours, all zero. A zero
    // colours-used field means the full 2^bpp table.
    for (int i = 0; i < 5; ++i)
        u32(0);
    return b + rest;
}

// A 1 KB RLE8 file of a picture of the given size: a grey palette, then one
// run of 255 pixels a row for the first rows and the end of the bitmap.
QByteArray smallRle8(qint32 width, qint32 height)
{
    QByteArray rest;
    // 256 grey entries of blue = green = red = i plus a zero reserved byte, 1024 bytes in all.
    for (int i = 0; i < 256; ++i)
        rest += QByteArray(3, char(i)) + '\0';
    while (rest.size() < 1020)
        rest += QByteArray("\xff\x07\x00\x00", 4);
    // The RLE8 end-of-bitmap escape, so the pixel data stays a few bytes long however large the
    // announced picture is.
    rest += QByteArray("\x00\x01", 2);
    return bmp(width, height, 8, 1, rest);
}

// Same as runCheck, but the checker runs under prlimit with its virtual address space capped at
// addressSpace bytes. It always runs from the test's working directory with only the folder as
// argument.
Run runLimited(qint64 addressSpace, const QString& dir)
{
    QProcess process;
    process.start(
        QStringLiteral("prlimit"), {QStringLiteral("--as=%1").arg(addressSpace), QStringLiteral(PIKORA_CHECK), dir});
    if (!process.waitForFinished(60000))
        qFatal("pikora-check did not finish");
    Run run;
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.lines = QString::fromUtf8(process.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    run.errors = QString::fromUtf8(process.readAllStandardError());
    return run;
}

constexpr qint64 MiB = 1024 * 1024;

} // namespace

// Each case starts the checker as a separate process and judges it only by its output, error text
// and exit status.
class TestPikoraCheck : public QObject {
    Q_OBJECT

private slots:
    void folderOfGoodAndBadFiles();
    void goodFolderFromTheWorkingDirectory();
    void missingFolder();
    void folderNamedLikeAnOption();
    void decode_data();
    void decode();
    void usage_data();
    void usage();
    void pictureMemoryBudget();
    void outOfMemoryGoesOnToTheNextFile();
    void helpAndVersion_data();
    void helpAndVersion();
};

// Pictures past 32 Mpx are refused from their headers, before anything is
// allocated: under a 512 MiB address-space limit the refusal is the
// invalid-bitmap text, never the out-of-memory one. A picture at the limit
// still loads within it.
void TestPikoraCheck::pictureMemoryBudget()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString d = dir.path() + QLatin1Char('/');
    // 16384 × 16384 = 268,435,456 pixels, eight times the 33,554,432 of 32 Mpx.
    writeBytes(d + QStringLiteral("s_1.bmp"), bmp(16384, 16384, 32, 0)); // 54 bytes, 1 GiB announced
    writeBytes(d + QStringLiteral("s_2.bmp"), smallRle8(16384, 16384)); // 1 KB, 256 Mpx
    writeBytes(d + QStringLiteral("s_3.bmp"), bmp(8192, 4097, 24, 0)); // one row past the limit
    // 4097 × 8192 is one column past the limit instead of one row, at 8 bits with a full 1024-byte
    // colour table.
    writeBytes(d + QStringLiteral("d_1.bmp"), bmp(4097, 8192, 8, 0, QByteArray(1024, 0)));
    // 8192 × 4096 at 4 bytes a pixel is 128 MiB of pixels, which must fit within the 512 MiB
    // limit.
    writeBytes(d + QStringLiteral("d_2.bmp"), bmp(8192, 4096, 32, 0)); // 32 Mpx exactly
    writeBytes(d + QStringLiteral("eat.bmp"), smallRle8(4096, 8192));
    // 16384 × 2048 is also exactly 32 Mpx, so the limit is on the pixel count and not on either
    // side.
    writeBytes(d + QStringLiteral("1.bmp"), bmp(16384, 2048, 24, 0));
    const Run run = runLimited(512 * MiB, dir.path());
    // The checker prints one line per story file, present or not. Index 2 is v_1.txt, which is why
    // s_2.bmp is checked at index 3.
    QCOMPARE(run.lines.size(), 18);
    const QString invalid = QStringLiteral("ﾋﾞｯﾄﾏｯﾌﾟｲﾒｰｼﾞが不正です.");
    QCOMPARE(run.lines.at(1), QStringLiteral("s_1.bmp  ") + invalid);
    QCOMPARE(run.lines.at(3), QStringLiteral("s_2.bmp  ") + invalid);
    QCOMPARE(run.lines.at(4), QStringLiteral("s_3.bmp  ") + invalid);
    QCOMPARE(run.lines.at(5), QStringLiteral("d_1.bmp  ") + invalid);
    QCOMPARE(run.lines.at(6), QStringLiteral("d_2.bmp  OK  8192x4096, 32-bit, RGB"));
    QCOMPARE(run.lines.at(7), QStringLiteral("eat.bmp  OK  4096x8192, 8-bit, RLE8"));
    QCOMPARE(run.lines.at(8), QStringLiteral("1.bmp  OK  16384x2048, 24-bit, RGB"));
}

// Under an address-space limit too small for a valid 128 MiB picture, the
// picture's line says memory ran out and the files after it are still
// checked.
void TestPikoraCheck::outOfMemoryGoesOnToTheNextFile()
{
    QTemporaryDir empty;
    QVERIFY(empty.isValid());
    // The least address space in which the checker runs at all.
    qint64 base = 0;
    // Probes rising limits to find the checker's own overhead on this machine, so the later limit
    // does not depend on a fixed guess.
    for (const qint64 limit : {48 * MiB, 64 * MiB, 96 * MiB, 128 * MiB, 192 * MiB, 256 * MiB, 384 * MiB}) {
        const Run run = runLimited(limit, empty.path());
        // On an empty folder every file is missing, which gives 18 not-found lines and status 1.
        // That pair shows the run got through.
        if (run.exitCode == 1 && run.lines.size() == 18) {
            base = limit;
            break;
        }
    }
    QVERIFY2(base > 0, "pikora-check does not run within 384 MiB of address space");

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString d = dir.path() + QLatin1Char('/');
    // 8192 × 4096 at 32 bits needs 128 MiB for its pixels, more than the 64 MiB of headroom given
    // below.
    writeBytes(d + QStringLiteral("s_1.bmp"), bmp(8192, 4096, 32, 0));
    writeBytes(d + QStringLiteral("v_1.txt"), QByteArray("\x90\xA2\x8A\x45\r\n"));
    writeBytes(d + QStringLiteral("s_2.bmp"), fixture("im_v3_8bit"));
    // base is enough to run at all, and the extra 64 MiB holds the small 13x7 picture but not
    // s_1's pixels.
    const Run run = runLimited(base + 64 * MiB, dir.path());
    QCOMPARE(run.exitCode, 1);
    QCOMPARE(run.lines.size(), 18);
    QCOMPARE(run.lines.at(1), QStringLiteral("s_1.bmp  ﾒﾓﾘが不足しています."));
    QCOMPARE(run.lines.at(2), QStringLiteral("v_1.txt  OK  3 characters, 1 line"));
    QCOMPARE(run.lines.at(3), QStringLiteral("s_2.bmp  OK  13x7, 8-bit, RGB"));
}

void TestPikoraCheck::folderOfGoodAndBadFiles()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString d = dir.path() + QLatin1Char('/');
    writeBytes(d + QStringLiteral("ver.bmp"), fixture("im_v3_rle8"));
    writeBytes(d + QStringLiteral("s_1.bmp"), fixture("hand_24bit_top_down"));
    writeBytes(d + QStringLiteral("v_1.txt"), QByteArray("\x90\xA2\x8A\x45\r\n\xBD\xC4\xD8\xB0\xD1\x82"));
    // An empty file is reported as an OK empty picture, not as an error.
    writeBytes(d + QStringLiteral("s_2.bmp"), QByteArray());
    writeBytes(d + QStringLiteral("s_3.bmp"), fixture("bad_signature_ba"));
    writeBytes(d + QStringLiteral("d_1.bmp"), fixture("bad_short_13_bytes"));
    // d_2.bmp is missing.
    writeBytes(d + QStringLiteral("eat.bmp"), fixture("im_v3_24bit"));
    writeBytes(d + QStringLiteral("1.bmp"), fixture("im_v5_16bit_565"));
    // A directory in a picture's place gets the same cannot-open text as a missing picture.
    QVERIFY(QDir(d).mkdir(QStringLiteral("2.bmp")));
    writeBytes(d + QStringLiteral("start.bmp"), fixture("trunc_8bit_mid_row"));
    writeWav(d + QStringLiteral("start.wav"));
    writeBytes(d + QStringLiteral("he.wav"), QByteArray("not a wave file at all, just text"));
    writeWav(d + QStringLiteral("end.wav"));

    // eat.bmp is held by another program while the checker runs.
    const int held = ::open(qPrintable(d + QStringLiteral("eat.bmp")), O_RDONLY);
    // The exclusive lock must be taken here. The expected eat.bmp line is the cannot-open text, so
    // the checker treats a file locked this way as one it cannot open.
    QVERIFY(held >= 0 && ::flock(held, LOCK_EX | LOCK_NB) == 0);
    // The lock is held for the whole run and released only after the checker has exited.
    const Run run = runCheck({dir.path()});
    ::close(held);

    // Missing pictures get the cannot-open text, while missing clips get a separate not-found
    // text.
    const QStringList expected = {
        QStringLiteral("ver.bmp  OK  24x6, 8-bit, RLE8"),
        QStringLiteral("s_1.bmp  OK  3x3, 24-bit, RGB, top-down"),
        QStringLiteral("v_1.txt  OK  9 characters, 2 lines, 1 undecodable (shown as U+FFFD)"),
        QStringLiteral("s_2.bmp  OK  empty picture"),
        QStringLiteral("s_3.bmp  ﾋﾞｯﾄﾏｯﾌﾟｲﾒｰｼﾞが不正です."),
        QStringLiteral("d_1.bmp  ｽﾄﾘｰﾑからの読み込みｴﾗｰ."),
        QStringLiteral("d_2.bmp  ﾌｧｲﾙ d_2.bmp は開けません."),
        QStringLiteral("eat.bmp  ﾌｧｲﾙ eat.bmp は開けません."),
        QStringLiteral("1.bmp  OK  13x7, 16-bit, BITFIELDS"),
        QStringLiteral("2.bmp  ﾌｧｲﾙ 2.bmp は開けません."),
        QStringLiteral("start.bmp  OK  4x3, 8-bit, RGB"),
        // wav(): 800 frames at 8000 Hz.
        QStringLiteral("start.wav  OK  8000 Hz, mono, PCM 16-bit, 0.1 s"),
        QStringLiteral("he.wav  このﾌｧｲﾙはﾃﾞﾊﾞｲｽで再生できない形式です."),
        QStringLiteral("hanashi.wav  指定されたﾌｧｲﾙが見つかりません."),
        QStringLiteral("himei1.wav  指定されたﾌｧｲﾙが見つかりません."),
        QStringLiteral("himei2.wav  指定されたﾌｧｲﾙが見つかりません."),
        QStringLiteral("eat1.wav  指定されたﾌｧｲﾙが見つかりません."),
        QStringLiteral("end.wav  OK  8000 Hz, mono, PCM 16-bit, 0.1 s"),
    };

    // The whole list is compared, so the order and count of lines are checked as well as their
    // texts.
    QCOMPARE(run.lines, expected);
    QCOMPARE(run.exitCode, 1);
}

void TestPikoraCheck::goodFolderFromTheWorkingDirectory()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    writeGoodStory(dir.path());
    // With no folder argument, the checker checks its working directory.
    const Run run = runCheck({}, dir.path());
    QCOMPARE(run.lines.size(), 18);
    // Each of the 18 lines must be a success line. A failing line is shown as the failure message.
    for (const QString& line : run.lines)
        QVERIFY2(line.contains(QStringLiteral("  OK  ")), qPrintable(line));
    QCOMPARE(run.lines.at(0), QStringLiteral("ver.bmp  OK  13x7, 8-bit, RGB"));
    QCOMPARE(run.lines.at(2), QStringLiteral("v_1.txt  OK  3 characters, 1 line"));
    QCOMPARE(run.exitCode, 0);

    // One bad file turns the status to 1.
    writeBytes(dir.path() + QStringLiteral("/2.bmp"), fixture("bad_planes_0"));
    // A picture whose planes field is 0 is enough to turn the status to 1, even when every other
    // file is good.
    QCOMPARE(runCheck({}, dir.path()).exitCode, 1);
}

void TestPikoraCheck::missingFolder()
{
    // A folder that cannot be read gives status 1, not the usage status 2. Nothing goes to
    // standard output, and the path is named on standard error.
    const Run run = runCheck({QStringLiteral("/nonexistent/story")});
    QCOMPARE(run.exitCode, 1);
    QVERIFY(run.lines.isEmpty());
    QVERIFY(run.errors.contains(QStringLiteral("/nonexistent/story")));
}

// After "--", an argument that starts with "-" is the folder.
void TestPikoraCheck::folderNamedLikeAnOption()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("-story")));
    writeGoodStory(dir.path() + QStringLiteral("/-story"));
    // Without "--", "-story" would be an unknown short option and give status 2, like the "-x" row
    // in usage_data.
    const Run run = runCheck({QStringLiteral("--"), QStringLiteral("-story")}, dir.path());
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.lines.size(), 18);
    QCOMPARE(run.lines.at(0), QStringLiteral("ver.bmp  OK  13x7, 8-bit, RGB"));
    QVERIFY(run.errors.isEmpty());
}

void TestPikoraCheck::decode_data()
{
    QTest::addColumn<QString>("fixture");
    QTest::addColumn<QString>("output");
    QTest::addColumn<int>("exitCode");
    // Successful rows have an empty output, since a successful decode prints nothing.
    QTest::newRow("RLE8") << QStringLiteral("im_v3_rle8") << QString() << 0;
    QTest::newRow("16-bit") << QStringLiteral("im_v5_16bit_565") << QString() << 0;
    QTest::newRow("invalid") << QStringLiteral("bad_planes_2") << QStringLiteral("ﾋﾞｯﾄﾏｯﾌﾟｲﾒｰｼﾞが不正です.") << 1;
    QTest::newRow("short") << QStringLiteral("bad_short_in_palette") << QStringLiteral("ｽﾄﾘｰﾑからの読み込みｴﾗｰ.") << 1;
}

void TestPikoraCheck::decode()
{
    QFETCH(QString, fixture);
    QFETCH(QString, output);
    QFETCH(int, exitCode);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString in = dir.path() + QStringLiteral("/picture.bmp");
    const QString out = dir.path() + QStringLiteral("/picture.ppm");
    writeBytes(in, readAll(fixturePath(fixture + QStringLiteral(".bmp"))));

    const Run run = runCheck({QStringLiteral("--decode"), in, out});
    QCOMPARE(run.exitCode, exitCode);
    // A failed decode prints exactly one line, the bare error text with no file-name prefix, and
    // must not leave a partial PPM behind.
    if (exitCode != 0) {
        QCOMPARE(run.lines, QStringList {output});
        QVERIFY(!QFile::exists(out));
        return;
    }
    QVERIFY(run.lines.isEmpty());
    const Ppm got = readPpm(out);
    // Each good fixture has a reference PPM with the same base name next to it.
    const Ppm want = readPpm(fixturePath(fixture + QStringLiteral(".ppm")));
    QVERIFY(got.ok && want.ok);
    QCOMPARE(got.width, want.width);
    QCOMPARE(got.height, want.height);
    QVERIFY(got.pixels == want.pixels);
}

void TestPikoraCheck::usage_data()
{
    QTest::addColumn<QStringList>("arguments");
    // Rows cover an extra folder, --decode without its output path, unknown long and short
    // options, and help or version given together with a folder. All of them must be refused with
    // status 2.
    QTest::newRow("two folders") << QStringList {QStringLiteral("a"), QStringLiteral("b")};
    QTest::newRow("decode without output") << QStringList {QStringLiteral("--decode"), QStringLiteral("x.bmp")};
    QTest::newRow("unknown option") << QStringList {QStringLiteral("--frobnicate")};
    QTest::newRow("unknown short option") << QStringList {QStringLiteral("-x")};
    QTest::newRow("two folders after --")
        << QStringList {QStringLiteral("--"), QStringLiteral("a"), QStringLiteral("b")};
    QTest::newRow("help with a folder") << QStringList {QStringLiteral("--help"), QStringLiteral("a")};
    QTest::newRow("version with a folder") << QStringList {QStringLiteral("--version"), QStringLiteral("a")};
}

// Bad usage: the usage and a pointer to --help on standard error, nothing
// on standard output, status 2.
void TestPikoraCheck::usage()
{
    QFETCH(QStringList, arguments);
    const Run run = runCheck(arguments);
    QCOMPARE(run.exitCode, 2);
    QVERIFY(run.lines.isEmpty());
    QVERIFY(run.errors.contains(QStringLiteral("usage: pikora-check [DIR]\n")));
    QVERIFY(run.errors.contains(QStringLiteral("Try 'pikora-check --help' for more information.\n")));
}

// Asked for, help and version go to standard output with status 0.
void TestPikoraCheck::helpAndVersion_data()
{
    QTest::addColumn<QString>("option");
    QTest::addColumn<QString>("firstLine");
    QTest::addColumn<QString>("alsoShown");
    QTest::newRow("--help") << QStringLiteral("--help") << QStringLiteral("usage: pikora-check [DIR]")
                            << QStringLiteral("  --version              show the version and exit");
    QTest::newRow("-h") << QStringLiteral("-h") << QStringLiteral("usage: pikora-check [DIR]")
                        << QStringLiteral(
                               "  --decode FILE OUT.ppm  write one picture's decoded pixels as a binary PPM");
    // An empty alsoShown means the version output must be exactly one line.
    QTest::newRow("--version") << QStringLiteral("--version") << QStringLiteral("pikora-check 1.0.0") << QString();
}

void TestPikoraCheck::helpAndVersion()
{
    QFETCH(QString, option);
    QFETCH(QString, firstLine);
    QFETCH(QString, alsoShown);
    const Run run = runCheck({option});
    QCOMPARE(run.exitCode, 0);
    QVERIFY(run.errors.isEmpty());
    QVERIFY(!run.lines.isEmpty());
    QCOMPARE(run.lines.first(), firstLine);
    if (alsoShown.isEmpty())
        QCOMPARE(run.lines.size(), 1);
    else
        QVERIFY2(run.lines.contains(alsoShown), qPrintable(run.lines.join(QLatin1Char('\n'))));
}

// Runs the tests with a core application and no GUI. QProcess needs no more than that.
QTEST_GUILESS_MAIN(TestPikoraCheck)
#include "tst_pikoracheck.moc"
