// The real output with no sound server at all: clips still open, plays fail
// silently into the last-error code, and nothing waits for a server. Nor
// when the voice process itself cannot be started.

#include "tests/media/RealPlayer.h"
#include "tests/support/Fixtures.h"

#include "media/MciError.h"
#include "media/TMediaPlayer.h"
#include "media/Voice.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

class tst_NoServer : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void clipsOpenAndPlaysFailSilently();
    void openFailuresStillRaise();
    void destructionDoesNotWait();
    void noVoiceProcess();

private:
    QString path(const QString& name) const { return dir.filePath(name); }
    QTemporaryDir dir;
};

void tst_NoServer::initTestCase()
{
    QVERIFY(dir.isValid());
    pikora::test::writeTone(path("a.wav"), 600, 0.5);
    pikora::test::writeTone(path("b.wav"), 900, 0.5, 44100);
}

void tst_NoServer::clipsOpenAndPlaysFailSilently()
{
    auto player = realPlayer();
    QSignalSpy notices(player.get(), &TMediaPlayer::Notify);

    // The play is handed over and fails where it cannot hold the caller up;
    // the failure arrives as the play's completion notice.
    voice(*player, path("a.wav"));
    QTRY_COMPARE_WITH_TIMEOUT(player->Error(), pikora::mci::DeviceNotReady, 5000);
    QCOMPARE(player->Mode(), TMediaPlayer::mpStopped);
    QVERIFY(player->DeviceID() != 0);
    QCOMPARE(notices.count(), 1);

    // Another voice closes the silent clip and opens the next one the same way.
    const unsigned first = player->DeviceID();
    voice(*player, path("b.wav"));
    QVERIFY(player->DeviceID() != first);
    QTRY_COMPARE_WITH_TIMEOUT(player->Error(), pikora::mci::DeviceNotReady, 5000);
    QCOMPARE(notices.count(), 2);
    QCOMPARE(player->Mode(), TMediaPlayer::mpStopped);
}

void tst_NoServer::openFailuresStillRaise()
{
    auto player = realPlayer();
    voice(*player, path("a.wav"));
    try {
        voice(*player, path("missing.wav"));
        QFAIL("a missing clip was opened");
    } catch (const pikora::EMCIDeviceError& e) {
        QCOMPARE(e.code(), pikora::mci::FileNotFound);
    }
    QCOMPARE(player->Mode(), TMediaPlayer::mpNotReady);
}

void tst_NoServer::destructionDoesNotWait()
{
    auto player = realPlayer();
    voice(*player, path("a.wav"));
    player.reset();
    // Reaching this line is the test: a player with no server to talk to is
    // destroyed without waiting for one. The CTest timeout catches a hang.
}

void tst_NoServer::noVoiceProcess()
{
    TMediaPlayer player(std::make_unique<pikora::HelperOutput>(path("no-such-program")));
    QSignalSpy notices(&player, &TMediaPlayer::Notify);
    voice(player, path("a.wav")); // raises nothing
    QCOMPARE(player.Error(), pikora::mci::DeviceNotReady);
    QCOMPARE(player.Mode(), TMediaPlayer::mpStopped);
    QVERIFY(player.DeviceID() != 0);
    QCOMPARE(notices.count(), 0);
}

int main(int argc, char** argv)
{
    // A server address where nothing listens, set before Qt first looks for
    // one; libpulse then neither finds the session's server nor starts its own.
    QTemporaryDir nowhere;
    qputenv("PULSE_SERVER", "unix:" + QFile::encodeName(nowhere.filePath(QStringLiteral("no-server"))));
    QCoreApplication app(argc, argv);
    tst_NoServer test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_noserver.moc"
