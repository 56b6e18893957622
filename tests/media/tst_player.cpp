// The player and the voice operation over a fake output: the order of close,
// open and play, what a failure leaves behind, and each error text.

#include "tests/media/FakeOutput.h"
#include "tests/support/Fixtures.h"

#include "media/Clip.h"
#include "media/MciError.h"
#include "media/TMediaPlayer.h"
#include "media/Voice.h"

#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <sndfile.h>

#include <cstring>

using pikora::EMCIDeviceError;

namespace {

// The first frames of a clip as the decoder gives them, for comparing with
// what the output was fed.
QByteArray firstBytes(const QString& file, std::size_t frames)
{
    // Decodes the clip with the same reader the player uses. Its channel count is the one after
    // any mixdown, so the bytes match what the output is fed. For a mono clip, 1000 frames give
    // 1000 floats, which is 4000 bytes.
    pikora::ClipReader clip(QFile::encodeName(file).toStdString());
    std::vector<float> samples(frames * std::size_t(clip.outputChannels()));
    const std::size_t got = clip.read(samples.data(), frames);
    // The size comes from the frames actually read, not the frames asked for, so a clip shorter
    // than the request yields fewer bytes.
    return QByteArray(reinterpret_cast<const char*>(samples.data()),
        qsizetype(got * std::size_t(clip.outputChannels()) * sizeof(float)));
}

} // namespace

// Each test gets a fresh player and fake output from init, while the clips written once in
// initTestCase are shared by all tests.
class tst_Player : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void voiceOpensAndPlaysFromTheStart();
    void secondVoiceClosesTheFirstFirst();
    void eightChannelsPlayMixedDown();
    void sameClipAgainStartsOver_data();
    void sameClipAgainStartsOver();
    void failedOpen_data();
    void failedOpen();
    void failedPlayIsOnlyRecorded();
    void playBreakingOffIsOnlyRecorded();
    void finishedClipStaysOpenUntilTheNextVoice();
    void playAfterTheEndStartsOver_data();
    void playAfterTheEndStartsOver();
    void deviceTypeNamesTheDevice();
    void playWithoutAnOpenDevice();
    void destructionClosesTheClip();

private:
    QString path(const QString& name) const { return dir.filePath(name); }

    QTemporaryDir dir;
    // The log is shared with the fake output, which appends "start" and "stop". Because the
    // pointer is shared, the test can still read the log after the player, and the fake it owns,
    // are destroyed.
    std::shared_ptr<QStringList> log;
    // This points at the fake owned by the player, so it is valid only until the player is reset.
    FakeOutput* output = nullptr;
    std::unique_ptr<TMediaPlayer> player;
};

void tst_Player::initTestCase()
{
    QVERIFY(dir.isValid());
    // A 1.0 s tone at the default rate. The tests expect this as 22050 mono frames at 22050 Hz.
    pikora::test::writeTone(path("a.wav"), 400, 1.0);
    // 0.5 s at 44100 Hz is also 22050 frames, so draining it yields 22050 * 4 bytes of mono float.
    pikora::test::writeTone(path("b.wav"), 800, 0.5, 44100);
    pikora::test::writeTone(path("c.mp3"), 400, 0.2);
    // Its .wav extension selects the waveform device, but its content is no clip, so the open
    // fails with 296 rather than 281.
    pikora::test::writeBytes(path("text.wav"), "not a clip\n");
    // Channel counts around the limit, and the most a WAVE file can hold.
    const int pcm = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    // Eight channels is the most that opens. It plays mixed down to two.
    pikora::test::writeClip(path("8ch.wav"), pcm, 48000, 8, 4800, pikora::test::tone(400, 48000));
    // One channel past the limit, so the open is refused with 296.
    pikora::test::writeClip(path("9ch.wav"), pcm, 48000, 9, 4800, pikora::test::tone(400, 48000));
    // Plain WAV cannot hold this many channels, hence the extensible format with float samples.
    pikora::test::writeClip(
        path("1024ch.wav"), SF_FORMAT_WAVEX | SF_FORMAT_FLOAT, 192000, 1024, 1920, pikora::test::tone(400, 192000));
}

void tst_Player::init()
{
    log = std::make_shared<QStringList>();
    auto fake = std::make_unique<FakeOutput>(log);
    // The raw pointer is taken before ownership moves into the player.
    output = fake.get();
    player = std::make_unique<TMediaPlayer>(std::move(fake));
}

void tst_Player::cleanup()
{
    // Destroying the player closes its clip, which logs "stop". The fake dies with the player, so
    // the raw pointer is cleared.
    player.reset();
    output = nullptr;
}

void tst_Player::voiceOpensAndPlaysFromTheStart()
{
    // Before any voice, nothing is open and the device ID is 0.
    QCOMPARE(player->Mode(), TMediaPlayer::mpNotReady);
    QCOMPARE(player->DeviceID(), 0u);

    voice(*player, path("a.wav"));

    // Returned while the clip plays on, before a single sample was decoded:
    // the output pulls the clip as it plays it.
    QCOMPARE(player->Mode(), TMediaPlayer::mpPlaying);
    QCOMPARE(player->Error(), 0);
    QVERIFY(player->DeviceID() != 0);
    QCOMPARE(*log, QStringList {"start"});
    QVERIFY(output->playing());
    // 22050 frames is one second at 22050 Hz.
    QCOMPARE(output->frames(), std::int64_t(22050));
    QCOMPARE(output->sampleRate(), 22050);
    QCOMPARE(output->channels(), 1);
    QCOMPARE(output->pull(4000), firstBytes(path("a.wav"), 1000));
}

void tst_Player::secondVoiceClosesTheFirstFirst()
{
    voice(*player, path("a.wav"));
    const unsigned first = player->DeviceID();
    // Some of the first clip is consumed so that it is mid-play when the second voice comes.
    output->pull(4000);

    voice(*player, path("b.wav"));
    // The "stop" between the two starts shows the first clip was closed before the second was
    // opened.
    QCOMPARE(*log, (QStringList {"start", "stop", "start"}));
    QVERIFY(player->DeviceID() != first);
    QCOMPARE(player->Mode(), TMediaPlayer::mpPlaying);
    QCOMPARE(output->sampleRate(), 44100);
    // 8000 bytes is 2000 mono float frames.
    QCOMPARE(output->pull(8000), firstBytes(path("b.wav"), 2000));
}

void tst_Player::eightChannelsPlayMixedDown()
{
    voice(*player, path("8ch.wav"));
    QCOMPARE(player->Error(), 0);
    QCOMPARE(player->Mode(), TMediaPlayer::mpPlaying);
    QCOMPARE(output->channels(), 2);
    // 4800 frames × 2 channels × 4 bytes = 38400 = 4800 * 8, so the whole clip arrives as stereo.
    QCOMPARE(output->pull(4800 * 8).size(), 4800 * 8);
}

void tst_Player::sameClipAgainStartsOver_data()
{
    QTest::addColumn<int>("format");
    // Three encodings of the same tone, so starting over is checked against each decoder.
    QTest::newRow("PCM 16") << (SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    QTest::newRow("IMA ADPCM") << (SF_FORMAT_WAV | SF_FORMAT_IMA_ADPCM);
    QTest::newRow("GSM 6.10") << (SF_FORMAT_WAV | SF_FORMAT_GSM610);
}

void tst_Player::sameClipAgainStartsOver()
{
    QFETCH(int, format);
    const QString file = path("again.wav");
    // 8000 frames at 8 kHz mono, one second, which is 32000 bytes as float.
    pikora::test::writeClip(file, format, 8000, 1, 8000, pikora::test::tone(300, 8000));

    voice(*player, file);
    const QByteArray start = output->pull(4000);
    // 16000 bytes have now been pulled, half the clip. The next voice must still begin at frame 0.
    output->pull(12000);
    voice(*player, file);
    QCOMPARE(output->pull(4000), start);
}

void tst_Player::failedOpen_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("text");

    // Each row holds a file name, the code expected on the exception and in Error(), and the exact
    // text.
    QTest::newRow("missing file") << "missing.wav" << 275 << QStringLiteral("指定されたﾌｧｲﾙが見つかりません");
    QTest::newRow("not a clip") << "text.wav" << 296 << QStringLiteral("このﾌｧｲﾙはﾃﾞﾊﾞｲｽで再生できない形式です");
    QTest::newRow("unknown device type") << "c.mp3" << 281
                                         << QStringLiteral("ﾌｧｲﾙの拡張子からﾃﾞﾊﾞｲｽの種類を選べません");
    // path(".") is the temporary folder itself, which has no extension to choose a device by.
    QTest::newRow("a folder") << "." << 281 << QStringLiteral("ﾌｧｲﾙの拡張子からﾃﾞﾊﾞｲｽの種類を選べません");
    QTest::newRow("no file name") << "" << 304 << QStringLiteral("ﾌｧｲﾙ名が指定されていません");
    // Mixing down so many channels would cost a core for nothing a voice needs.
    QTest::newRow("9 channels") << "9ch.wav" << 296 << QStringLiteral("このﾌｧｲﾙはﾃﾞﾊﾞｲｽで再生できない形式です");
    QTest::newRow("1024 channels") << "1024ch.wav" << 296 << QStringLiteral("このﾌｧｲﾙはﾃﾞﾊﾞｲｽで再生できない形式です");
}

void tst_Player::failedOpen()
{
    QFETCH(QString, name);
    QFETCH(int, code);
    QFETCH(QString, text);

    // A clip is playing first, so the test can check it gets stopped.
    voice(*player, path("a.wav"));
    QSignalSpy notices(player.get(), &TMediaPlayer::Notify);
    try {
        // An empty name is passed unchanged, since joining it to the folder would yield the
        // folder's path.
        voice(*player, name.isEmpty() ? name : path(name));
        QFAIL("the voice operation went through");
    } catch (const EMCIDeviceError& e) {
        QCOMPARE(e.code(), code);
        QCOMPARE(QString::fromUtf8(e.what()), text);
    }
    // The earlier clip was closed before the open was tried: it is silent,
    // and the failed open left nothing open and played nothing.
    QCOMPARE(*log, (QStringList {"start", "stop"}));
    QVERIFY(!output->playing());
    QCOMPARE(player->Mode(), TMediaPlayer::mpNotReady);
    QCOMPARE(player->DeviceID(), 0u);
    QCOMPARE(player->Error(), code);
    QCOMPARE(player->ErrorMessage(), text);
    QCOMPARE(notices.count(), 0);

    // The player goes on working.
    voice(*player, path("b.wav"));
    QCOMPARE(player->Mode(), TMediaPlayer::mpPlaying);
    QCOMPARE(player->Error(), 0);
}

void tst_Player::failedPlayIsOnlyRecorded()
{
    // Makes the fake's start return this code instead of succeeding.
    output->startResult = pikora::mci::DeviceNotReady;
    QSignalSpy notices(player.get(), &TMediaPlayer::Notify);

    // The open succeeded, so a device ID is kept. The play failure goes only into Error() and
    // Mode().
    voice(*player, path("a.wav")); // raises nothing

    QCOMPARE(player->Error(), 276);
    QCOMPARE(player->ErrorMessage(), QStringLiteral("ﾃﾞﾊﾞｲｽの準備ができていません"));
    QCOMPARE(player->Mode(), TMediaPlayer::mpStopped);
    QVERIFY(player->DeviceID() != 0);
    QCOMPARE(notices.count(), 0);

    // A different start failure maps to its own code and text (326).
    output->startResult = pikora::mci::OutputsUnsuitable;
    voice(*player, path("b.wav"));
    QCOMPARE(player->Error(), 326);
    QCOMPARE(player->ErrorMessage(), QStringLiteral("この形式を再生できる出力ﾃﾞﾊﾞｲｽがありません"));

    // With start succeeding again, the earlier failures leave nothing behind.
    output->startResult = pikora::mci::NoError;
    voice(*player, path("a.wav"));
    QCOMPARE(player->Error(), 0);
    QCOMPARE(player->Mode(), TMediaPlayer::mpPlaying);
}

void tst_Player::playBreakingOffIsOnlyRecorded()
{
    QSignalSpy notices(player.get(), &TMediaPlayer::Notify);
    voice(*player, path("a.wav"));
    const unsigned device = player->DeviceID();

    // The output breaking off mid-play raises nothing. It sets the error, stops, keeps the device
    // open and emits one Notify.
    output->fail(pikora::mci::Hardware);

    QCOMPARE(player->Error(), 262);
    QCOMPARE(player->ErrorMessage(), QStringLiteral("ﾃﾞﾊﾞｲｽでﾊｰﾄﾞｳｪｱｴﾗｰが発生しました"));
    QCOMPARE(player->Mode(), TMediaPlayer::mpStopped);
    QCOMPARE(player->DeviceID(), device);
    QCOMPARE(notices.count(), 1);
}

void tst_Player::finishedClipStaysOpenUntilTheNextVoice()
{
    QSignalSpy notices(player.get(), &TMediaPlayer::Notify);
    voice(*player, path("b.wav"));
    const unsigned device = player->DeviceID();
    qint64 pulled = 0;
    // Pulls in 64 KiB steps until the fake returns nothing, totalling the bytes fed.
    for (QByteArray part; !(part = output->pull(1 << 16)).isEmpty();)
        pulled += part.size();
    QCOMPARE(pulled, qint64(22050) * 4);
    // Reports the end of playback after the last sample.
    output->finish();

    QCOMPARE(player->Mode(), TMediaPlayer::mpStopped);
    QCOMPARE(player->DeviceID(), device);
    QCOMPARE(player->Error(), 0);
    QCOMPARE(notices.count(), 1);
    // Finishing logs no "stop": the clip stays open.
    QCOMPARE(*log, QStringList {"start"});

    voice(*player, path("a.wav"));
    QCOMPARE(*log, (QStringList {"start", "stop", "start"}));
    QVERIFY(player->DeviceID() != device);
    QCOMPARE(player->Mode(), TMediaPlayer::mpPlaying);
    // 400 bytes is 100 mono float frames.
    QCOMPARE(output->pull(400), firstBytes(path("a.wav"), 100));
}

void tst_Player::playAfterTheEndStartsOver_data()
{
    sameClipAgainStartsOver_data();
}

void tst_Player::playAfterTheEndStartsOver()
{
    QFETCH(int, format);
    const QString file = path("replay.wav");
    // 4000 frames is half a second at 8 kHz.
    pikora::test::writeClip(file, format, 8000, 1, 4000, pikora::test::tone(300, 8000));

    // Opened and played by hand rather than by voice, so the second Play reuses the same open
    // device.
    player->setFileName(file);
    player->Open();
    player->Play();
    const QByteArray start = output->pull(2000);
    while (!output->pull(1 << 16).isEmpty()) { }
    output->finish();

    // Play after the end rewinds and starts from frame 0.
    player->Play();
    QCOMPARE(player->Mode(), TMediaPlayer::mpPlaying);
    QCOMPARE(output->pull(2000), start);
}

void tst_Player::deviceTypeNamesTheDevice()
{
    // Named explicitly, the waveform device opens whatever the name says...
    player->setDeviceType(TMediaPlayer::dtWaveAudio);
    // With the device type named, the .mp3 opens even though its extension selects no device.
    player->setFileName(path("c.mp3"));
    player->Open();
    QCOMPARE(player->Mode(), TMediaPlayer::mpStopped);

    // ...but the voice operation always lets the extension choose.
    player->setDeviceType(TMediaPlayer::dtWaveAudio);
    // voice resets the device type to automatic and keeps the file name, so the .mp3 fails with
    // 281.
    QVERIFY_THROWS_EXCEPTION(EMCIDeviceError, voice(*player, path("c.mp3")));
    QCOMPARE(player->DeviceType(), TMediaPlayer::dtAutoSelect);
    QCOMPARE(player->FileName(), path("c.mp3"));
    QCOMPARE(player->Error(), 281);
}

void tst_Player::playWithoutAnOpenDevice()
{
    // Play with nothing open sets 257 without raising and never touches the output.
    player->Play();
    QCOMPARE(player->Error(), 257);
    QCOMPARE(player->ErrorMessage(), QStringLiteral("ﾃﾞﾊﾞｲｽが開かれていません"));
    QCOMPARE(player->Mode(), TMediaPlayer::mpNotReady);
    QVERIFY(log->isEmpty());
}

void tst_Player::destructionClosesTheClip()
{
    voice(*player, path("a.wav"));
    // Destroying the player stops the playing clip.
    player.reset();
    QCOMPARE(*log, (QStringList {"start", "stop"}));
}

QTEST_GUILESS_MAIN(tst_Player)
#include "tst_player.moc"
