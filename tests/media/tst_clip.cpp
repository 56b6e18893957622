// The waveform device's decoding half: what it opens, what it refuses and
// with which code and text, and what it reads back.

#include "tests/media/Analysis.h"
#include "tests/support/Fixtures.h"

#include "media/Clip.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <sndfile.h>

#include <QScopeGuard>

#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using pikora::ClipInfo;
using pikora::ClipReader;
using pikora::DeviceSelection;
using pikora::EMCIDeviceError;

namespace {

// The test tone is 600 Hz for half a second, so a 22050 Hz row writes 0.5 × 22050 = 11025 frames.
constexpr double toneHz = 600.0;
constexpr double toneSeconds = 0.5;

// Pulls 1000 frames at a time until read() returns 0. Each pass appends only got × outputChannels
// floats, so a short last block adds no stale samples from the previous pass. For example, a final
// read of 25 stereo frames appends 50 floats.
std::vector<float> readAll(ClipReader& clip)
{
    std::vector<float> samples;
    std::vector<float> block(std::size_t(1000 * clip.outputChannels()));
    while (std::size_t got = clip.read(block.data(), 1000))
        samples.insert(samples.end(), block.begin(), block.begin() + std::ptrdiff_t(got) * clip.outputChannels());
    return samples;
}

// Takes every channels-th sample starting at index which. For example, channels 2 and which 1 give
// indices 1, 3, 5 and so on, which is one output channel of an interleaved buffer.
std::vector<float> channel(const std::vector<float>& interleaved, int channels, int which)
{
    std::vector<float> out;
    for (std::size_t i = std::size_t(which); i < interleaved.size(); i += std::size_t(channels))
        out.push_back(interleaved[i]);
    return out;
}

// Writes the lowest byte first: 12 becomes 0c 00 00 00. le16 keeps the first two of those bytes,
// which is a little-endian 16-bit field.
QByteArray le32(quint32 v)
{
    QByteArray b(4, '\0');
    for (int i = 0; i < 4; ++i)
        b[i] = char((v >> (8 * i)) & 0xff);
    return b;
}

QByteArray le16(quint16 v)
{
    return le32(v).left(2);
}

// What this process has read so far through read() and its kin: bytes and
// calls, as the kernel counts them in /proc/self/io.
struct ReadCount {
    // Both fields stay -1 when /proc/self/io cannot be read or lacks the field. The differences a
    // caller takes then come out as 0, which the byte check later rejects.
    long long bytes = -1;
    long long calls = -1;
};

// Does a single read of the whole text, then picks out rchar and syscr. That read is itself
// counted by the kernel, so every before/after pair includes one read of this counter.
ReadCount readSoFar()
{
    const int fd = ::open("/proc/self/io", O_RDONLY | O_CLOEXEC);
    char text[512] = {};
    // Reading at most sizeof text - 1 bytes leaves the zeroed last byte as a terminator; parsing
    // still goes by got.
    const ssize_t got = fd < 0 ? -1 : ::read(fd, text, sizeof text - 1);
    if (fd >= 0)
        ::close(fd);
    ReadCount count;
    if (got <= 0)
        return count;
    // mid(7) skips the seven characters of "rchar: " or "syscr: " and leaves only the number.
    for (const QByteArray& line : QByteArray(text, int(got)).split('\n')) {
        if (line.startsWith("rchar: "))
            count.bytes = line.mid(7).toLongLong();
        else if (line.startsWith("syscr: "))
            count.calls = line.mid(7).toLongLong();
    }
    return count;
}

} // namespace

// Data-driven slots take their rows from the matching _data slot. Every test writes into the one
// temporary dir, and rows reuse the same file names, overwriting earlier ones.
class tst_Clip : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();

    void probe_data();
    void probe();
    void decode_data();
    void decode();
    void mixdown_data();
    void mixdown();
    void truncatedData();
    void deviceChoice_data();
    void deviceChoice();
    void rejected_data();
    void rejected();
    void openAgainWhileHandedOn();
    void openReadsTheHeadOnly();
    void unknownCodeHasTheUnknownText();
    void describe_data();
    void describe();

private:
    // Names with a folder part, such as "sub.wav/clip", resolve inside the temporary dir too.
    QString path(const QString& name) const { return dir.filePath(name); }
    QTemporaryDir dir;
};

void tst_Clip::initTestCase()
{
    // Every test writes into dir, so a failed creation stops the run before any row.
    QVERIFY(dir.isValid());
}

// Adds one row per fixture encoding, giving the format flags to write and the encoding and
// container text that probing must report.
void tst_Clip::probe_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<int>("rate");
    QTest::addColumn<int>("channels");
    QTest::addColumn<QString>("encoding");
    QTest::addColumn<QString>("container");
    for (const pikora::test::Encoding& e : pikora::test::encodings())
        QTest::newRow(e.tag) << e.format << e.rate << e.channels << QString::fromUtf8(e.encoding)
                             << QString::fromUtf8(e.container);
}

void tst_Clip::probe()
{
    QFETCH(int, format);
    QFETCH(int, rate);
    QFETCH(int, channels);
    QFETCH(QString, encoding);
    QFETCH(QString, container);

    // Each row overwrites the same probe.wav before probing it.
    const QString file = path("probe.wav");
    const auto frames = std::int64_t(toneSeconds * rate);
    pikora::test::writeClip(file, format, rate, channels, frames, pikora::test::tone(toneHz, rate));

    // The path is passed in the local 8-bit file name encoding, not as UTF-16.
    const ClipInfo info = pikora::probeClip(QFile::encodeName(file).toStdString());
    QCOMPARE(info.sampleRate, rate);
    QCOMPARE(info.channels, channels);
    QCOMPARE(QString::fromStdString(info.encoding), encoding);
    QCOMPARE(QString::fromStdString(info.container), container);
    // Block codecs round the length up to whole blocks.
    QVERIFY2(info.frames >= frames && info.frames < frames + 2048, qPrintable(QString::number(info.frames)));
    // Seconds must follow exactly from frames and rate: 11025 frames at 22050 Hz give 0.5.
    QVERIFY(std::fabs(info.seconds - double(info.frames) / rate) < 1e-9);
}

void tst_Clip::decode_data()
{
    // The rows are shared with probe; decode fetches only format, rate and channels and ignores
    // the text columns.
    probe_data();
}

void tst_Clip::decode()
{
    QFETCH(int, format);
    QFETCH(int, rate);
    QFETCH(int, channels);

    const QString file = path("decode.wav");
    const auto frames = std::int64_t(toneSeconds * rate);
    pikora::test::writeClip(file, format, rate, channels, frames, pikora::test::tone(toneHz, rate));

    ClipReader clip(QFile::encodeName(file).toStdString());
    const int out = clip.outputChannels();
    // Mono is expected to stay mono; every other stored channel count is expected to arrive as two
    // output channels.
    QCOMPARE(out, channels == 1 ? 1 : 2);
    const std::vector<float> samples = readAll(clip);
    // The frame count decoded must match the probed length, including any rounded-up block
    // padding.
    QCOMPARE(std::int64_t(samples.size()) / out, clip.info().frames);
    // A zero-frame read after the end returns 0, even with a null buffer.
    QCOMPARE(clip.read(nullptr, 0), std::size_t(0));

    // GSM 6.10 rows get wider level tolerance because the codec does not keep the waveform
    // exactly.
    const bool lossy = (format & SF_FORMAT_SUBMASK) == SF_FORMAT_GSM610;
    for (int c = 0; c < out; ++c) {
        const std::vector<float> wave = channel(samples, out, c);
        // Only the written frames are analysed, not the padding after them. The allowed error is
        // 0.5% of 600 Hz, which is 3 Hz.
        const double hz = analysis::toneFrequency(wave.data(), std::size_t(frames), rate);
        QVERIFY2(std::fabs(hz - toneHz) < toneHz * 0.005, qPrintable(QString::number(hz)));
        // The tone is at half scale in every stored channel, so a mixdown
        // that keeps the level shows 0.5 too.
        const double level = analysis::peak(wave.data(), std::size_t(frames));
        QVERIFY2(std::fabs(level - 0.5) < (lossy ? 0.15 : 0.03), qPrintable(QString::number(level)));
    }

    // A second play starts from the first frame again.
    QVERIFY(clip.rewind());
    // After rewind, the first 256 frames must equal the head of the first pass, sample for sample.
    std::vector<float> again(std::size_t(256 * out));
    QCOMPARE(clip.read(again.data(), 256), std::size_t(256));
    QVERIFY(std::equal(again.begin(), again.end(), samples.begin()));
}

// The tone goes at half scale into one stored channel only. Each row gives the peak expected on
// the left and right outputs after mixing down.
void tst_Clip::mixdown_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<int>("channels");
    QTest::addColumn<int>("loud"); // the only stored channel with the tone
    QTest::addColumn<double>("left"); // expected peak on each side
    QTest::addColumn<double>("right");

    // A PCM file names no speakers: they are front left, front right, front
    // centre, LFE, ... A centre voice must reach both sides.
    const int pcm = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    // 0.5 / 1.7071 ≈ 0.293, so the loud front channel arrives attenuated by a divisor of 1 +
    // 0.7071.
    QTest::newRow("front left") << pcm << 4 << 0 << 0.5 / 1.7071 << 0.0;
    QTest::newRow("front right") << pcm << 4 << 1 << 0.0 << 0.5 / 1.7071;
    // The centre at 0.7071 over the same divisor gives ≈ 0.207 on both sides.
    QTest::newRow("centre") << pcm << 3 << 2 << 0.5 * 0.7071 / 1.7071 << 0.5 * 0.7071 / 1.7071;
    QTest::newRow("LFE only") << pcm << 4 << 3 << 0.0 << 0.0;
    // The six-channel row expects a larger divisor, 2.7071, which gives ≈ 0.131 per side.
    QTest::newRow("extensible centre") << (SF_FORMAT_WAVEX | SF_FORMAT_FLOAT) << 6 << 2 << 0.5 * 0.7071 / 2.7071
                                       << 0.5 * 0.7071 / 2.7071;
}

void tst_Clip::mixdown()
{
    QFETCH(int, format);
    QFETCH(int, channels);
    QFETCH(int, loud);
    QFETCH(double, left);
    QFETCH(double, right);

    const QString file = path("mixdown.wav");
    // The clip is rate / 4 = 5512 frames, about a quarter second.
    const int rate = 22050;
    const auto signal = pikora::test::tone(toneHz, rate);
    pikora::test::writeClip(
        file, format, rate, channels, rate / 4, [&](std::int64_t f, int c) { return c == loud ? signal(f, c) : 0.0; });

    ClipReader clip(QFile::encodeName(file).toStdString());
    // Every channel count in these rows is expected to mix down to two outputs.
    QCOMPARE(clip.outputChannels(), 2);
    const std::vector<float> samples = readAll(clip);
    const std::vector<float> l = channel(samples, 2, 0);
    const std::vector<float> r = channel(samples, 2, 1);
    QVERIFY2(std::fabs(analysis::peak(l.data(), l.size()) - left) < 0.01,
        qPrintable(QString::number(analysis::peak(l.data(), l.size()))));
    QVERIFY2(std::fabs(analysis::peak(r.data(), r.size()) - right) < 0.01,
        qPrintable(QString::number(analysis::peak(r.data(), r.size()))));
}

// writeTone files are 16-bit mono behind a 44-byte header: one second at 22050 Hz is 44100 data
// bytes.
void tst_Clip::truncatedData()
{
    // The header promises a second; the file holds half of it.
    const QString whole = path("whole.wav");
    pikora::test::writeTone(whole, toneHz, 1.0);
    QFile file(whole);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    const QString cut = path("cut.wav");
    // Keeping 44 + 22050 bytes leaves 11025 whole frames, half of what the header promises.
    pikora::test::writeBytes(cut, bytes.left(44 + 22050));

    ClipReader clip(QFile::encodeName(cut).toStdString());
    const std::vector<float> samples = readAll(clip);
    // Mono output gives one float per frame, so the reader must stop at 11025 frames, give or take
    // one, rather than fail or invent the rest.
    QVERIFY(samples.size() <= 22050 / 2 + 1);
    QVERIFY(samples.size() >= 22050 / 2 - 1);
}

// Under automatic selection only a final ".wav", in any case, on the last path component opens. A
// dotted folder name counts for nothing. Naming the waveform device opens any name.
void tst_Clip::deviceChoice_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("selection");
    QTest::addColumn<int>("code"); // 0: opens

    const int automatic = int(DeviceSelection::automatic);
    const int wave = int(DeviceSelection::waveAudio);
    QTest::newRow("lower case") << "clip.wav" << automatic << 0;
    QTest::newRow("upper case") << "CLIP.WAV" << automatic << 0;
    QTest::newRow("mixed case") << "clip.Wav" << automatic << 0;
    QTest::newRow("folder with a dot") << "sub.mp3/clip.wav" << automatic << 0;
    QTest::newRow("other extension") << "clip.mp3" << automatic << 281;
    QTest::newRow("wav then more") << "clip.wav.bak" << automatic << 281;
    QTest::newRow("no extension") << "clip" << automatic << 281;
    QTest::newRow("only the folder says wav") << "sub.wav/clip" << automatic << 281;
    QTest::newRow("waveform device named") << "clip.mp3" << wave << 0;
    QTest::newRow("waveform device, no extension") << "clip" << wave << 0;
}

void tst_Clip::deviceChoice()
{
    QFETCH(QString, name);
    QFETCH(int, selection);
    QFETCH(int, code);

    // Every name holds the same good WAV content.
    const QString file = path(name);
    // This creates the sub.mp3 or sub.wav folder for rows with a folder part; for plain names it
    // is dir itself.
    QVERIFY(QDir().mkpath(QFileInfo(file).path()));
    pikora::test::writeTone(file, toneHz, 0.1);
    try {
        // A thrown error skips straight to the code check. A successful open with a nonzero
        // expected code fails at QCOMPARE(0, code).
        const ClipInfo info = pikora::probeClip(QFile::encodeName(file).toStdString(), DeviceSelection(selection));
        QCOMPARE(0, code);
        // writeTone files are written at 22050 Hz.
        QCOMPARE(info.sampleRate, 22050);
    } catch (const EMCIDeviceError& e) {
        QCOMPARE(e.code(), code);
    }
}

// Each row names a file that rejected() builds from the row's tag. The code and the exact error
// text must both match.
void tst_Clip::rejected_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("text");

    const QString missing = QStringLiteral("指定されたﾌｧｲﾙが見つかりません");
    const QString unreadable = QStringLiteral("ﾌｧｲﾙを開けないか、読み込めません");
    const QString notPlayable = QStringLiteral("このﾌｧｲﾙはﾃﾞﾊﾞｲｽで再生できない形式です");
    const QString noDevice = QStringLiteral("ﾌｧｲﾙの拡張子からﾃﾞﾊﾞｲｽの種類を選べません");

    QTest::newRow("no name") << "" << 304 << QStringLiteral("ﾌｧｲﾙ名が指定されていません");
    QTest::newRow("missing") << "missing.wav" << 275 << missing;
    QTest::newRow("missing folder") << "nowhere/missing.wav" << 275 << missing;
    // Going through a regular file as if it were a folder must count as a missing file, not as an
    // unreadable one.
    QTest::newRow("file as folder") << "plain.wav/missing.wav" << 275 << missing;
    // The row expects the extension error, not the missing-file error, for a missing file with
    // another extension. The device choice is made before the file is looked for.
    QTest::newRow("missing, other extension") << "missing.mp3" << 281 << noDevice;
    QTest::newRow("directory") << "folder.wav" << 348 << unreadable;
    QTest::newRow("FIFO") << "fifo.wav" << 348 << unreadable;
    QTest::newRow("no permission") << "locked.wav" << 348 << unreadable;
    QTest::newRow("held locked by another program") << "held.wav" << 348 << unreadable;
    QTest::newRow("empty file") << "empty.wav" << 296 << notPlayable;
    QTest::newRow("four bytes") << "short.wav" << 296 << notPlayable;
    QTest::newRow("text") << "text.wav" << 296 << notPlayable;
    QTest::newRow("FLAC") << "flac.wav" << 296 << notPlayable;
    QTest::newRow("AIFF") << "aiff.wav" << 296 << notPlayable;
    QTest::newRow("big-endian RIFX") << "rifx.wav" << 296 << notPlayable;
    QTest::newRow("RIFF AVI") << "avi.wav" << 296 << notPlayable;
    QTest::newRow("header only") << "header.wav" << 296 << notPlayable;
    QTest::newRow("unknown format tag") << "tag.wav" << 296 << notPlayable;
    QTest::newRow("4 kHz") << "rate4000.wav" << 296 << notPlayable;
    QTest::newRow("384 kHz") << "rate384000.wav" << 296 << notPlayable;
}

// Builds the bad input for the current tag. Rows with no branch, such as "no name" and "missing",
// create nothing, and probeClip must throw for each row.
void tst_Clip::rejected()
{
    QFETCH(QString, name);
    QFETCH(int, code);
    QFETCH(QString, text);

    const QString file = name.isEmpty() ? QString() : path(name);
    const QByteArray local = QFile::encodeName(file);
    const QString tag = QString::fromLatin1(QTest::currentDataTag());
    const int pcm16 = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    auto silence = [](std::int64_t, int) { return 0.0; };
    // Stays -1 except in the locked-file row, where it holds the descriptor that owns the lock.
    int held = -1;

    if (tag == "file as folder") {
        pikora::test::writeTone(path("plain.wav"), toneHz, 0.1);
    } else if (tag == "directory") {
        QVERIFY(QDir().mkpath(file));
    } else if (tag == "FIFO") {
        QVERIFY(::mkfifo(local.constData(), 0600) == 0);
    } else if (tag == "no permission") {
        // Root can open a mode-0 file, so the row could not see a refusal and is skipped.
        if (::geteuid() == 0)
            QSKIP("root reads files without permission");
        pikora::test::writeTone(file, toneHz, 0.1);
        QVERIFY(::chmod(local.constData(), 0) == 0);
    } else if (tag == "held locked by another program") {
        pikora::test::writeTone(file, toneHz, 0.1);
        held = ::open(local.constData(), O_RDONLY);
        // LOCK_NB makes a failing lock return at once. The exclusive lock must already be held
        // when probeClip opens the file.
        QVERIFY(held >= 0 && ::flock(held, LOCK_EX | LOCK_NB) == 0);
    } else if (tag == "empty file") {
        pikora::test::writeBytes(file, {});
    } else if (tag == "four bytes") {
        pikora::test::writeBytes(file, "RIFF");
    } else if (tag == "text") {
        pikora::test::writeBytes(file, QStringLiteral("これは音声ではありません\n").toUtf8());
    } else if (tag == "FLAC") {
        pikora::test::writeClip(file, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 22050, 1, 2205, silence);
    } else if (tag == "AIFF") {
        pikora::test::writeClip(file, SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 22050, 1, 2205, silence);
    } else if (tag == "big-endian RIFX") {
        pikora::test::writeClip(file, pcm16 | SF_ENDIAN_BIG, 22050, 1, 2205, silence);
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadOnly));
        // This confirms the writer really produced a RIFX header, so the row tests the byte order
        // and not some other fault.
        QCOMPARE(f.read(4), QByteArray("RIFX"));
    } else if (tag == "RIFF AVI") {
        // A RIFF of size 12 with form type "AVI " and an empty LIST is a RIFF file that is not
        // WAVE.
        pikora::test::writeBytes(file, "RIFF" + le32(12) + "AVI LIST" + le32(0));
    } else if (tag == "header only") {
        // The size of 4 covers only the "WAVE" id, so no chunks follow.
        pikora::test::writeBytes(file, "RIFF" + le32(4) + "WAVE");
    } else if (tag == "unknown format tag") {
        // Every field is consistent except the tag: one channel, 22050 Hz, 44100 bytes a second,
        // 2-byte frames and 16 bits, 16 bytes in all.
        QByteArray fmt = le16(0x7777) + le16(1) + le32(22050) + le32(44100) + le16(2) + le16(16);
        QByteArray data(200, '\0');
        // The RIFF size counts everything after its own field: 4 + 8 + 16 + 8 + 200 = 236 bytes.
        QByteArray body = "WAVE" + QByteArray("fmt ") + le32(quint32(fmt.size())) + fmt + "data"
            + le32(quint32(data.size())) + data;
        pikora::test::writeBytes(file, "RIFF" + le32(quint32(body.size())) + body);
    } else if (tag == "4 kHz") {
        // 400 frames at 4000 Hz and 3840 at 384000 Hz are each a tenth of a second of valid PCM.
        // Only the rate makes them refused.
        pikora::test::writeClip(file, pcm16, 4000, 1, 400, pikora::test::tone(toneHz, 4000));
    } else if (tag == "384 kHz") {
        pikora::test::writeClip(file, pcm16, 384000, 1, 3840, pikora::test::tone(toneHz, 384000));
    }

    // Closing held also drops the lock. The guard runs on every return, including the early ones
    // made by QFAIL and a failed QCOMPARE.
    const auto release = qScopeGuard([held] {
        if (held >= 0)
            ::close(held);
    });
    try {
        pikora::probeClip(local.toStdString());
        QFAIL("the clip was opened");
    } catch (const EMCIDeviceError& e) {
        QCOMPARE(e.code(), code);
        QCOMPARE(QString::fromUtf8(e.what()), text);
    }
}

// The second reader adopts a duplicate of the first one's descriptor. Destroying the first must
// leave the adopted one usable, and reopening the same path must still succeed.
void tst_Clip::openAgainWhileHandedOn()
{
    // The player opens the next clip, perhaps this same one, while the voice
    // process may still hold the descriptor of the last.
    const QString file = path("again.wav");
    pikora::test::writeTone(file, toneHz, 0.1);
    const std::string name = QFile::encodeName(file).toStdString();
    auto first = std::make_unique<ClipReader>(name);
    // With dup the adopted reader owns a separate descriptor, so first.reset() closes only first's
    // own.
    ClipReader handedOn(ClipReader::Adopt {}, ::dup(first->descriptor()));
    first.reset();
    ClipReader again(name);
    // 0.1 s at 22050 Hz is 2205 frames, and both readers must see that full length.
    QCOMPARE(again.info().frames, 2205);
    QCOMPARE(handedOn.info().frames, 2205);
}

void tst_Clip::openReadsTheHeadOnly()
{
    // Opening decodes nothing: a clip of ten minutes opens with the same few
    // reads as one of two seconds, and the first frames come from the head of
    // the data. The counts are the kernel's, so a busy machine cannot move them.
    const QString shortFile = path("two-seconds.wav");
    const QString longFile = path("ten-minutes.wav");
    pikora::test::writeTone(shortFile, toneHz, 2.0);
    pikora::test::writeTone(longFile, toneHz, 600.0);
    // 600 × 22050 × 2 bytes + 44 = 26460044 bytes, confirming the 16-bit mono layout that the
    // limits below rely on.
    QCOMPARE(QFileInfo(longFile).size(), 44 + 600LL * 22050 * 2);

    // Counts the kernel reads made while building a reader, reading 32 frames and destroying it.
    // If fewer than 32 frames come, it returns a count of -1, which fails the byte check.
    const auto open = [](const QString& file) {
        const std::string name = QFile::encodeName(file).toStdString();
        const ReadCount before = readSoFar();
        {
            ClipReader clip(name);
            float first[32];
            if (clip.read(first, 32) != 32)
                return ReadCount {};
        }
        const ReadCount after = readSoFar();
        return ReadCount {after.bytes - before.bytes, after.calls - before.calls};
    };
    // The first, discarded call takes on any one-time setup reads, so the two measured opens
    // compare like with like.
    open(shortFile); // the library's own first-use work is no clip's
    const ReadCount shortClip = open(shortFile);
    const ReadCount longClip = open(longFile);
    qInfo("open and read 32 frames: 2 s clip %lld bytes in %lld reads, 10 min clip %lld bytes in %lld reads",
        shortClip.bytes, shortClip.calls, longClip.bytes, longClip.calls);
    QVERIFY2(shortClip.bytes > 0 && longClip.bytes > 0, "the reads could not be counted");
    // The header (44 bytes) in small pieces, 32 frames (64 bytes) and the
    // counter's own text: a few hundred bytes, where a second of the clip
    // alone is 44100.
    QVERIFY2(longClip.bytes <= 4096, qPrintable(QString::number(longClip.bytes)));
    // The call count may not depend on the clip's length, so the ten-minute clip must use the same
    // reads as the two-second one.
    QVERIFY2(longClip.calls <= 32, qPrintable(QString::number(longClip.calls)));
    QCOMPARE(longClip.calls, shortClip.calls);
    // rchar grows by a digit or so between readings of the counter, hence the small allowance.
    QVERIFY(std::abs(longClip.bytes - shortClip.bytes) <= 8); // the counter's own digits
}

void tst_Clip::unknownCodeHasTheUnknownText()
{
    // A driver's own codes have no description in the layer.
    const EMCIDeviceError error(pikora::mci::CustomDriverBase + 7);
    // 519 means the custom driver base is 512 here, as 512 + 7. Code 0 must map to the same text.
    QCOMPARE(error.code(), 519);
    QCOMPARE(QString::fromUtf8(error.what()), QStringLiteral("原因不明のｴﾗｰ"));
    QCOMPARE(QString::fromStdString(pikora::mciErrorText(0)), QStringLiteral("原因不明のｴﾗｰ"));
}

// Expected text is "<rate> Hz, <mono|stereo|N channels>, <encoding>", then the container in
// parentheses unless it is RIFF, then the seconds to one decimal.
void tst_Clip::describe_data()
{
    QTest::addColumn<int>("rate");
    QTest::addColumn<int>("channels");
    QTest::addColumn<QString>("encoding");
    QTest::addColumn<QString>("container");
    QTest::addColumn<qint64>("frames");
    QTest::addColumn<QString>("text");

    QTest::newRow("story clip") << 22050 << 1 << "PCM 16-bit"
                                << "RIFF" << qint64(30870) << "22050 Hz, mono, PCM 16-bit, 1.4 s";
    // 44100 × 5 / 4 + 1 = 55126 frames, which is 1.250023 s and shows as 1.3.
    QTest::newRow("stereo, rounded up") << 44100 << 2 << "IMA ADPCM"
                                        << "RIFF" << qint64(44100 * 5 / 4 + 1) << "44100 Hz, stereo, IMA ADPCM, 1.3 s";
    QTest::newRow("many channels") << 48000 << 6 << "float 32-bit"
                                   << "WAVE_FORMAT_EXTENSIBLE" << qint64(48000 * 60)
                                   << "48000 Hz, 6 channels, float 32-bit (WAVE_FORMAT_EXTENSIBLE), 60.0 s";
    QTest::newRow("RF64, empty") << 8000 << 1 << "A-law"
                                 << "RF64" << qint64(0) << "8000 Hz, mono, A-law (RF64), 0.0 s";
}

void tst_Clip::describe()
{
    QFETCH(int, rate);
    QFETCH(int, channels);
    QFETCH(QString, encoding);
    QFETCH(QString, container);
    QFETCH(qint64, frames);
    QFETCH(QString, text);

    // The info is filled in by hand with no file. Seconds are set as frames / rate, the same
    // relation probe checks.
    ClipInfo info;
    info.sampleRate = rate;
    info.channels = channels;
    info.encoding = encoding.toStdString();
    info.container = container.toStdString();
    info.frames = frames;
    info.seconds = double(frames) / rate;
    QCOMPARE(QString::fromStdString(pikora::describe(info)), text);
}

QTEST_GUILESS_MAIN(tst_Clip)
#include "tst_clip.moc"
