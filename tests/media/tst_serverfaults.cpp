// The sound server stalling, dying and coming back, with a server of the
// test's own that it can stop and kill: PulseAudio, or with
// PIKORA_FAULTS_SERVER=pipewire the PipeWire stack (pipewire, wireplumber,
// pipewire-pulse), stopped and killed whole. Whatever the server does, the
// event loop keeps answering, a failed play stays silent, and once a server
// is there again the next voice plays on it. Also: what the stream tells a
// volume mixer about us.

#include "tests/media/RealPlayer.h"
#include "tests/support/Fixtures.h"

#include "media/MciError.h"
#include "media/Voice.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <csignal>

#include <unistd.h>

namespace {

// Measures the longest time the event loop went without running a timer due
// every 5 ms: how long the window would have been frozen. Left out is the
// time the thread was ready to run but waited for a processor that other
// programs held (the kernel's run-queue delay), so that a busy machine does
// not pass for a frozen event loop; its own work is never left out.
class Heartbeat {
public:
    Heartbeat()
    {
        m_timer.setInterval(5);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { beat(); });
        m_clock.start();
        m_lastWaited = waitedNanoseconds();
        m_timer.start();
    }
    void beat()
    {
        const qint64 now = m_clock.nsecsElapsed();
        const qint64 waited = waitedNanoseconds();
        m_longest = std::max(m_longest, now - m_last - (waited - m_lastWaited));
        m_longestWall = std::max(m_longestWall, now - m_last);
        m_last = now;
        m_lastWaited = waited;
    }
    // In milliseconds.
    qint64 longest()
    {
        beat();
        return m_longest / 1000000;
    }
    qint64 longestWallClock()
    {
        beat();
        return m_longestWall / 1000000;
    }

private:
    // This thread's time waiting for a processor so far; 0 where the kernel
    // keeps no scheduler statistics.
    static qint64 waitedNanoseconds()
    {
        QFile file(QStringLiteral("/proc/thread-self/schedstat"));
        if (!file.open(QIODevice::ReadOnly))
            return 0;
        const QList<QByteArray> fields = file.readAll().split(' ');
        return fields.size() > 1 ? fields.at(1).trimmed().toLongLong() : 0;
    }

    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_lastWaited = 0;
    qint64 m_longest = 0;
    qint64 m_longestWall = 0;
};

// Runs the event loop for a while, as the program does between clicks.
void run(int milliseconds)
{
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

// Generous: a frozen window is frozen for seconds.
constexpr qint64 responsiveMilliseconds = 250;

} // namespace

class tst_ServerFaults : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void streamNamesTheProgram();
    void stalledServerHoldsNothing();
    void restartedServerIsHeardAgain();
    void restartedWhileIdleLosesNoVoice();
    void deadVoiceProcessIsReplaced();

private:
    QString path(const QString& name) const { return dir.filePath(name); }
    bool startServer();
    // Signals every process of the server.
    bool signalServer(int signal) { return ::kill(-pid_t(server.processId()), signal) == 0; }
    // The server's playback streams, by pactl; empty when it does not answer.
    QJsonArray streams();
    // The properties of the stream that the process pid plays, once one is
    // there within the timeout; empty otherwise.
    QJsonObject streamOf(qint64 pid, int timeoutMilliseconds = 5000);

    QTemporaryDir dir;
    QString kind; // pulseaudio or pipewire
    QProcess server; // tests/support/sound-server, leading the servers' process group
    QString socket;
};

bool tst_ServerFaults::startServer()
{
    server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // A process group of its own, so that a signal reaches every server.
    server.setChildProcessModifier([] { ::setsid(); });
    server.start(QStringLiteral(PIKORA_SOUND_SERVER), {kind, dir.path()});
    if (!server.waitForStarted(5000))
        return false;
    // It says when a client can play there.
    QElapsedTimer waited;
    waited.start();
    while (!server.canReadLine() && waited.elapsed() < 30000 && server.state() == QProcess::Running)
        server.waitForReadyRead(1000);
    return server.canReadLine() && server.readLine().trimmed() == "ready";
}

void tst_ServerFaults::initTestCase()
{
    QVERIFY(dir.isValid());
    pikora::test::writeTone(path("long.wav"), 600, 20.0);
    pikora::test::writeTone(path("next.wav"), 900, 20.0);

    kind = qEnvironmentVariable("PIKORA_FAULTS_SERVER", QStringLiteral("pulseaudio"));
    QVERIFY2(kind == QStringLiteral("pulseaudio") || kind == QStringLiteral("pipewire"), qPrintable(kind));
    socket = path(QStringLiteral("pulse/native"));
    if (!startServer()) {
        const QString why = QStringLiteral("cannot run a %1 server of our own").arg(kind);
        if (qgetenv("PIKORA_SESSION") == "1")
            QFAIL(qPrintable(why));
        QSKIP(qPrintable(why));
    }
    // The voice processes inherit it.
    qputenv("PULSE_SERVER", "unix:" + QFile::encodeName(socket));
}

void tst_ServerFaults::cleanupTestCase()
{
    if (server.state() != QProcess::NotRunning) {
        signalServer(SIGCONT);
        signalServer(SIGKILL);
        server.waitForFinished(5000);
    }
}

QJsonArray tst_ServerFaults::streams()
{
    QProcess pactl;
    pactl.start(QStringLiteral("pactl"),
        {QStringLiteral("-s"), socket, QStringLiteral("-f"), QStringLiteral("json"), QStringLiteral("list"),
            QStringLiteral("sink-inputs")});
    if (!pactl.waitForFinished(5000) || pactl.exitCode() != 0)
        return {};
    return QJsonDocument::fromJson(pactl.readAllStandardOutput()).array();
}

QJsonObject tst_ServerFaults::streamOf(qint64 pid, int timeoutMilliseconds)
{
    QElapsedTimer waited;
    waited.start();
    do {
        for (const QJsonValue& stream : streams()) {
            const QJsonObject properties = stream.toObject().value(QStringLiteral("properties")).toObject();
            if (properties.value(QStringLiteral("application.process.id")).toString() == QString::number(pid))
                return properties;
        }
        run(50);
    } while (waited.elapsed() < timeoutMilliseconds);
    return {};
}

void tst_ServerFaults::streamNamesTheProgram()
{
    pikora::HelperOutput* output = nullptr;
    auto player = realPlayer(&output);
    voice(*player, path("long.wav"));
    const QJsonObject properties = streamOf(output->helperPid());
    QVERIFY2(!properties.isEmpty(), "no stream appeared");

    // What a volume mixer lists: the program's name and icon, and what kind
    // of sound it is.
    QCOMPARE(properties.value(QStringLiteral("application.name")).toString(), QStringLiteral("PIKORA!"));
    QCOMPARE(properties.value(QStringLiteral("application.icon_name")).toString(), QStringLiteral("pikora"));
    QCOMPARE(properties.value(QStringLiteral("media.role")).toString(), QStringLiteral("game"));
    QCOMPARE(player->Error(), 0);
    QCOMPARE(player->Mode(), TMediaPlayer::mpPlaying);

    // Closing the clip ends the stream.
    player->Close();
    QTRY_VERIFY_WITH_TIMEOUT(streams().isEmpty(), 5000);
}

void tst_ServerFaults::stalledServerHoldsNothing()
{
    pikora::HelperOutput* output = nullptr;
    auto player = realPlayer(&output);
    voice(*player, path("long.wav"));
    QVERIFY2(!streamOf(output->helperPid()).isEmpty(), "no stream before the stall");

    // Stalled for longer than the player waits for any answer, while voices
    // keep being asked for, as by clicks on Next.
    QVERIFY(signalServer(SIGSTOP));
    Heartbeat heartbeat;
    QElapsedTimer stalled;
    stalled.start();
    qint64 longestVoice = 0;
    int voices = 0;
    QSet<qint64> voiceProcesses;
    while (stalled.elapsed() < pikora::HelperOutput::answerMilliseconds * 2) {
        QElapsedTimer call;
        call.start();
        voice(*player, path(voices % 2 ? "long.wav" : "next.wav")); // raises nothing
        longestVoice = std::max(longestVoice, call.elapsed());
        voiceProcesses.insert(output->helperPid());
        ++voices;
        run(300);
    }
    // The stall was felt: a voice process stuck on the server was replaced.
    QVERIFY2(voiceProcesses.size() > 1, "one voice process played throughout the stall");
    // A player whose voice process is stuck on the server goes without
    // waiting for it, as at the program's end.
    auto leaving = realPlayer();
    voice(*leaving, path("long.wav"));
    run(300);
    QElapsedTimer destruction;
    destruction.start();
    leaving.reset();
    const qint64 destroyedIn = destruction.elapsed();
    player->Close();
    run(200);
    const qint64 longestGap = heartbeat.longest();
    QVERIFY(signalServer(SIGCONT));
    qInfo("%s stalled %lld ms: %d voices, the longest took %lld ms; the event loop's longest gap %lld ms "
          "(%lld ms of wall-clock time); a player destroyed in %lld ms",
        qPrintable(kind), stalled.elapsed(), voices, longestVoice, longestGap, heartbeat.longestWallClock(),
        destroyedIn);
    QVERIFY2(longestGap < responsiveMilliseconds, qPrintable(QString::number(longestGap)));
    QVERIFY2(destroyedIn < responsiveMilliseconds, qPrintable(QString::number(destroyedIn)));

    // The server is back. Once a voice process still stuck on it has either
    // caught up or been replaced, the next voice plays, from the voice
    // process that is running now.
    QTRY_VERIFY_WITH_TIMEOUT(!output->waitingForAnswer(), pikora::HelperOutput::answerMilliseconds + 2000);
    voice(*player, path("next.wav"));
    const QJsonObject properties = streamOf(output->helperPid(), 10000);
    QVERIFY2(!properties.isEmpty(), "no stream after the server came back");
    QCOMPARE(player->Error(), 0);
    QCOMPARE(player->Mode(), TMediaPlayer::mpPlaying);
}

void tst_ServerFaults::restartedServerIsHeardAgain()
{
    pikora::HelperOutput* output = nullptr;
    auto player = realPlayer(&output);
    QSignalSpy notices(player.get(), &TMediaPlayer::Notify);
    voice(*player, path("long.wav"));
    QVERIFY2(!streamOf(output->helperPid()).isEmpty(), "no stream before the server went");
    // Playing: the voice process has said so. (pipewire-pulse lists a stream
    // before its client has done starting it; a server killed then fails the
    // start itself, DeviceNotReady, 1 run in 8 under load, not the play.)
    QTRY_VERIFY_WITH_TIMEOUT(!output->waitingForAnswer(), 5000);

    // Killed whole, as an upgrade restarts it.
    auto heartbeat = std::make_unique<Heartbeat>();
    QVERIFY(signalServer(SIGKILL));
    QVERIFY(server.waitForFinished(5000));

    // Nothing is raised; the play ends with the code of a failed device.
    QTRY_COMPARE_WITH_TIMEOUT(player->Mode(), TMediaPlayer::mpStopped, 5000);
    QCOMPARE(player->Error(), pikora::mci::Hardware);
    QCOMPARE(notices.count(), 1);
    QVERIFY(player->DeviceID() != 0);

    // With no server at all, a voice still opens its clip and fails silently.
    voice(*player, path("next.wav"));
    QTRY_COMPARE_WITH_TIMEOUT(player->Error(), pikora::mci::DeviceNotReady, 5000);
    QCOMPARE(player->Mode(), TMediaPlayer::mpStopped);
    QVERIFY(player->DeviceID() != 0);
    const qint64 longestWithout = heartbeat->longest();
    const qint64 longestWithoutWall = heartbeat->longestWallClock();

    // A new server at the same place: the next voice plays on it.
    QVERIFY(startServer());
    heartbeat = std::make_unique<Heartbeat>();
    voice(*player, path("next.wav"));
    run(500);
    const qint64 longestWith = heartbeat->longest();
    const qint64 longestWithWall = heartbeat->longestWallClock();
    const QJsonObject properties = streamOf(output->helperPid());
    QVERIFY2(!properties.isEmpty(), "no stream on the new server");
    QCOMPARE(properties.value(QStringLiteral("application.name")).toString(), QStringLiteral("PIKORA!"));
    QCOMPARE(player->Error(), 0);
    QCOMPARE(player->Mode(), TMediaPlayer::mpPlaying);

    qInfo("%s killed: the event loop's longest gap %lld ms (%lld ms of wall-clock time) until a voice failed "
          "without it, %lld ms (%lld ms) while the next voice started on the new server",
        qPrintable(kind), longestWithout, longestWithoutWall, longestWith, longestWithWall);
    QVERIFY2(longestWithout < responsiveMilliseconds, qPrintable(QString::number(longestWithout)));
    QVERIFY2(longestWith < responsiveMilliseconds, qPrintable(QString::number(longestWith)));
}

// Restarted while no voice plays, as between two scenes: the voice process
// stays, with a client that has lost its server, and the next voice is still
// heard, on the new server.
void tst_ServerFaults::restartedWhileIdleLosesNoVoice()
{
    pikora::test::writeTone(path("short.wav"), 700, 0.3);
    pikora::HelperOutput* output = nullptr;
    auto player = realPlayer(&output);
    voice(*player, path("short.wav"));
    QTRY_COMPARE_WITH_TIMEOUT(player->Mode(), TMediaPlayer::mpStopped, 10000);
    QCOMPARE(player->Error(), 0);
    const qint64 idle = output->helperPid();
    QVERIFY(idle > 0);

    QVERIFY(signalServer(SIGKILL));
    QVERIFY(server.waitForFinished(5000));
    // Away for longer than Qt's client waits before its one attempt to
    // reconnect (3 s): the spell itself is what is tested.
    run(4000);
    QVERIFY(startServer());

    voice(*player, path("next.wav"));
    // Whichever process plays it by then.
    QElapsedTimer waited;
    waited.start();
    QJsonObject stream;
    while (stream.isEmpty() && waited.elapsed() < 10000)
        stream = streamOf(output->helperPid(), 100);
    const QString noStream = QStringLiteral("the voice after the restart has no stream; the player's error is %1");
    QVERIFY2(!stream.isEmpty(), qPrintable(noStream.arg(player->Error())));
    QCOMPARE(player->Error(), 0);
    QCOMPARE(player->Mode(), TMediaPlayer::mpPlaying);
    qInfo(
        "voice process %lld was idle across the restart; the voice plays from %lld", idle, qint64(output->helperPid()));
}

void tst_ServerFaults::deadVoiceProcessIsReplaced()
{
    pikora::HelperOutput* output = nullptr;
    auto player = realPlayer(&output);
    QSignalSpy notices(player.get(), &TMediaPlayer::Notify);
    voice(*player, path("long.wav"));
    const qint64 first = output->helperPid();
    QVERIFY2(!streamOf(first).isEmpty(), "no stream");

    // Killed under the playing clip: the play breaks off silently...
    QVERIFY(::kill(pid_t(first), SIGKILL) == 0);
    QTRY_COMPARE_WITH_TIMEOUT(player->Mode(), TMediaPlayer::mpStopped, 5000);
    QCOMPARE(player->Error(), pikora::mci::Hardware);
    QCOMPARE(notices.count(), 1);
    QTRY_VERIFY_WITH_TIMEOUT(streams().isEmpty(), 5000);

    // ...and the next voice plays from a new voice process.
    voice(*player, path("next.wav"));
    QVERIFY(output->helperPid() > 0);
    QVERIFY(output->helperPid() != first);
    QVERIFY2(!streamOf(output->helperPid()).isEmpty(), "no stream from the new voice process");
    QCOMPARE(player->Error(), 0);
}

QTEST_GUILESS_MAIN(tst_ServerFaults)
#include "tst_serverfaults.moc"
