// The sound server stalling, dying and coming back, with a PulseAudio server
// of the test's own that it can stop and kill. Whatever the server does, the
// event loop keeps answering, a failed play stays silent, and once a server
// is there again the next voice plays on it. Also: what the stream tells a
// volume mixer about us.

#include "tests/media/RealPlayer.h"
#include "tests/support/Fixtures.h"

#include "media/MciError.h"
#include "media/Voice.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <csignal>

namespace {

// Measures the longest time the event loop went without running a timer due
// every 5 ms: how long the window would have been frozen.
class Heartbeat {
public:
    Heartbeat()
    {
        m_timer.setInterval(5);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { beat(); });
        m_clock.start();
        m_timer.start();
    }
    void beat()
    {
        const qint64 now = m_clock.elapsed();
        m_longest = std::max(m_longest, now - m_last);
        m_last = now;
    }
    qint64 longest()
    {
        beat();
        return m_longest;
    }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_longest = 0;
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
    void deadVoiceProcessIsReplaced();

private:
    QString path(const QString& name) const { return dir.filePath(name); }
    bool startServer();
    // The server's playback streams, by pactl; empty when it does not answer.
    QJsonArray streams();
    // The properties of the stream that the process pid plays, once one is
    // there within the timeout; empty otherwise.
    QJsonObject streamOf(qint64 pid, int timeoutMilliseconds = 5000);

    QTemporaryDir dir;
    QProcess server;
    QProcessEnvironment serverEnvironment;
    QString socket;
};

bool tst_ServerFaults::startServer()
{
    QFile::remove(socket);
    server.setProcessEnvironment(serverEnvironment);
    server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    server.start(QStringLiteral("pulseaudio"),
        {QStringLiteral("-n"), QStringLiteral("--daemonize=no"), QStringLiteral("--exit-idle-time=-1"),
            QStringLiteral("--disallow-exit"), QStringLiteral("--log-level=error"), QStringLiteral("-L"),
            QStringLiteral("module-null-sink sink_name=faults_null"), QStringLiteral("-L"),
            QStringLiteral("module-native-protocol-unix auth-anonymous=1 socket=") + socket});
    if (!server.waitForStarted(5000))
        return false;
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 10000 && server.state() == QProcess::Running) {
        QProcess pactl;
        pactl.start(QStringLiteral("pactl"), {QStringLiteral("-s"), socket, QStringLiteral("info")});
        if (pactl.waitForFinished(5000) && pactl.exitCode() == 0)
            return true;
        QTest::qWait(50);
    }
    return false;
}

void tst_ServerFaults::initTestCase()
{
    QVERIFY(dir.isValid());
    pikora::test::writeTone(path("long.wav"), 600, 20.0);
    pikora::test::writeTone(path("next.wav"), 900, 20.0);

    // A private runtime folder keeps it apart from the session's server.
    socket = path(QStringLiteral("native"));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir.path());
    env.insert(QStringLiteral("PULSE_RUNTIME_PATH"), path(QStringLiteral("pulse")));
    env.insert(QStringLiteral("PULSE_STATE_PATH"), path(QStringLiteral("state")));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), path(QStringLiteral("config")));
    env.remove(QStringLiteral("PULSE_SERVER"));
    // Off the session's bus (which D-Bus also finds through the X display),
    // where the session's server holds PulseAudio's name: an address that
    // leads nowhere.
    env.insert(
        QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=") + path(QStringLiteral("no-bus")));
    env.remove(QStringLiteral("DISPLAY"));
    serverEnvironment = env;
    if (!startServer()) {
        const QString why = QStringLiteral("cannot run a PulseAudio server of our own");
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
        ::kill(pid_t(server.processId()), SIGCONT);
        server.kill();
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
    const pid_t serverPid = pid_t(server.processId());
    QVERIFY(::kill(serverPid, SIGSTOP) == 0);
    Heartbeat heartbeat;
    QElapsedTimer stalled;
    stalled.start();
    qint64 longestVoice = 0;
    int voices = 0;
    while (stalled.elapsed() < pikora::HelperOutput::answerMilliseconds * 2) {
        QElapsedTimer call;
        call.start();
        voice(*player, path(voices % 2 ? "long.wav" : "next.wav")); // raises nothing
        longestVoice = std::max(longestVoice, call.elapsed());
        ++voices;
        run(300);
    }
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
    QVERIFY(::kill(serverPid, SIGCONT) == 0);
    qInfo("server stalled %lld ms: %d voices, the longest took %lld ms; the event loop's longest gap %lld ms; "
          "a player destroyed in %lld ms",
        stalled.elapsed(), voices, longestVoice, longestGap, destroyedIn);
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

    auto heartbeat = std::make_unique<Heartbeat>();
    server.kill();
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

    // A new server at the same place: the next voice plays on it.
    QVERIFY(startServer());
    heartbeat = std::make_unique<Heartbeat>();
    voice(*player, path("next.wav"));
    run(500);
    const qint64 longestWith = heartbeat->longest();
    const QJsonObject properties = streamOf(output->helperPid());
    QVERIFY2(!properties.isEmpty(), "no stream on the new server");
    QCOMPARE(properties.value(QStringLiteral("application.name")).toString(), QStringLiteral("PIKORA!"));
    QCOMPARE(player->Error(), 0);
    QCOMPARE(player->Mode(), TMediaPlayer::mpPlaying);

    qInfo("server killed: the event loop's longest gap %lld ms until a voice failed without it, "
          "%lld ms while the next voice started on the new server",
        longestWithout, longestWith);
    QVERIFY2(longestWithout < responsiveMilliseconds, qPrintable(QString::number(longestWithout)));
    QVERIFY2(longestWith < responsiveMilliseconds, qPrintable(QString::number(longestWith)));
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
