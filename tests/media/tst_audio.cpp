// The voice operation through the real output and a real sound server: the
// PulseAudio null sink that tests/session starts, recorded at its monitor.
// Under the session (PIKORA_SESSION=1) a server that cannot be used is a
// failure; run bare, the test skips.

#include "tests/media/Analysis.h"
#include "tests/media/RealPlayer.h"
#include "tests/media/Recorder.h"
#include "tests/support/Fixtures.h"

#include "media/Clip.h"
#include "media/TMediaPlayer.h"
#include "media/Voice.h"

#include <QAudioDevice>
#include <QEventLoop>
#include <QMediaDevices>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <sndfile.h>

#include <signal.h>

#include <algorithm>

using namespace std::chrono_literals;
using Clock = Recorder::Clock;

namespace {

double ms(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

double ms(std::size_t samples)
{
    return 1000.0 * double(samples) / Recorder::rate;
}

// A stopped clip falls silent within this, as the recording hears it: the
// server plays out what it had queued, which takes longer when it is starved.
constexpr auto stopWithin = 150ms;

// Waits in a plain event loop, as the program does between clicks (qWait
// sleeps between its rounds of events, which starves the output).
void run(std::chrono::milliseconds time)
{
    QEventLoop loop;
    QTimer::singleShot(time, &loop, &QEventLoop::quit);
    loop.exec();
}

// Runs the event loop until condition holds; false if it did not within timeout.
template <class Condition> bool runUntil(Condition condition, std::chrono::milliseconds timeout)
{
    const Clock::time_point deadline = Clock::now() + timeout;
    while (!condition()) {
        if (Clock::now() > deadline)
            return false;
        run(10ms);
    }
    return true;
}

// How long a clip sounds as the decoder gives it back, counted as a
// recording's sounding time is: 1 ms blocks above the same threshold, gaps
// left out. Block codecs end on a whole block, and what libsndfile writes
// into the last one is heard too; MS ADPCM's holds 13 ms of silence and
// then 32 ms of tone again, which a span from first to last sound counted
// as 445 ms where 432 sound.
double decodedMs(const QString& file)
{
    pikora::ClipReader clip(QFile::encodeName(file).toStdString());
    std::vector<float> block(std::size_t(4096 * clip.outputChannels()));
    std::vector<float> first;
    while (std::size_t got = clip.read(block.data(), 4096))
        for (std::size_t i = 0; i < got; ++i)
            first.push_back(block[i * std::size_t(clip.outputChannels())]);
    const int rate = clip.info().sampleRate;
    return 1000.0 * double(analysis::soundingSamples(first, 0, first.size(), rate)) / rate;
}

// Runs that last at least three windows; shorter ones are the mixed windows
// where one tone gives way to the next.
std::vector<analysis::Run> lasting(std::vector<analysis::Run> runs, std::size_t window)
{
    std::vector<analysis::Run> kept;
    for (const analysis::Run& r : runs) {
        if (r.end - r.begin < 3 * window)
            continue;
        if (!kept.empty() && kept.back().hz == r.hz)
            kept.back().end = r.end;
        else
            kept.push_back(r);
    }
    return kept;
}

QString describeRuns(const std::vector<analysis::Run>& runs)
{
    QStringList parts;
    for (const analysis::Run& r : runs)
        parts << QStringLiteral("%1 Hz for %2 ms").arg(r.hz).arg(ms(r.end - r.begin), 0, 'f', 1);
    return parts.join(QStringLiteral(", "));
}

} // namespace

class tst_Audio : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void clipIsHeard();
    void secondVoiceCutsOffTheFirstAndStartsOver();
    void destructionStopsTheSound();
    void emptyClipFinishes();
    void stalledVoiceProcessLosesNothing();
    void encodings_data();
    void encodings();
    void voiceOperation();

private:
    QString path(const QString& name) const { return dir.filePath(name); }
    // What was recorded from t on, for the given time.
    std::vector<float> section(Clock::time_point from, std::size_t* offset);
    // The same, with where the sound lies in it and how long it sounded,
    // gaps left out: a stream stalled on a busy machine leaves a gap and
    // plays on after it, which a span from first to last sound would count.
    struct Heard {
        std::vector<float> samples;
        std::size_t offset = 0;
        analysis::Span span;
        double soundingMs = 0;
    };
    Heard heardFrom(Clock::time_point from);
    // Whether anything sounded from t on.
    bool heardSince(Clock::time_point from);
    // Until the recording reaches t: capture lags a little behind.
    bool recordedUntil(Clock::time_point t);
    bool catchUp() { return recordedUntil(Clock::now()); }
    // Until the player's clip has ended, and the recording from `from` on with
    // it: 300 ms of quiet after what sounded. A voice process that starts cold,
    // on a busy machine, may take a while to begin, and the server may still
    // hold a stalled stream's end when the player's clip has ended.
    bool runToTheEnd(const TMediaPlayer& player, Clock::time_point from);
    // Whether the recording kept every sample up to t. A loaded server drops
    // a capture cycle now and then; from there on the recording's clips are
    // short and its clock early, which says nothing of the player. Then the
    // recorder starts afresh, false is returned, and the take is made again,
    // up to `takes` times in all.
    bool keptUntil(Clock::time_point t);
    static constexpr int takes = 3;

    QTemporaryDir dir;
    QString source;
    Recorder recorder;
};

void tst_Audio::initTestCase()
{
    const bool session = qgetenv("PIKORA_SESSION") == "1";
    auto unusable = [&](const QString& why) {
        if (session)
            QFAIL(qPrintable(QStringLiteral("the session's sound server cannot be used: ") + why));
        QSKIP(qPrintable(QStringLiteral("no sound server (run inside tests/session): ") + why));
    };

    const QString sink = QString::fromLocal8Bit(qgetenv("PIKORA_SINK"));
    if (sink.isEmpty() || qEnvironmentVariableIsEmpty("PULSE_SERVER"))
        return unusable(QStringLiteral("PIKORA_SINK or PULSE_SERVER is not set"));
    const QAudioDevice output = QMediaDevices::defaultAudioOutput();
    if (output.isNull())
        return unusable(QStringLiteral("Qt finds no audio output"));
    if (output.id() != sink.toLocal8Bit())
        return unusable(
            QStringLiteral("the default output is %1, not %2").arg(QString::fromLocal8Bit(output.id()), sink));

    QString why;
    source = sink + QStringLiteral(".monitor");
    if (!recorder.start(source, &why))
        return unusable(why);
    if (!recorder.waitForData(5s))
        return unusable(QStringLiteral("parec records nothing from %1").arg(source));
    QVERIFY(dir.isValid());
}

void tst_Audio::cleanupTestCase()
{
    recorder.stop();
}

std::vector<float> tst_Audio::section(Clock::time_point from, std::size_t* offset)
{
    return recorder.since(from, offset);
}

tst_Audio::Heard tst_Audio::heardFrom(Clock::time_point from)
{
    Heard heard;
    heard.samples = section(from, &heard.offset);
    heard.span = analysis::soundSpan(heard.samples, 0, heard.samples.size());
    heard.soundingMs = ms(analysis::soundingSamples(heard.samples, heard.span.begin, heard.span.end));
    return heard;
}

bool tst_Audio::heardSince(Clock::time_point from)
{
    std::size_t offset = 0;
    const std::vector<float> heard = section(from, &offset);
    return !analysis::soundSpan(heard, 0, heard.size()).empty();
}

bool tst_Audio::recordedUntil(Clock::time_point t)
{
    const auto timeout
        = std::chrono::duration_cast<std::chrono::milliseconds>(std::max(t - Clock::now(), Clock::duration::zero()))
        + 5000ms;
    return runUntil([&] { return recorder.size() > 0 && recorder.timeOf(recorder.size() - 1) >= t; }, timeout);
}

bool tst_Audio::runToTheEnd(const TMediaPlayer& player, Clock::time_point from)
{
    if (!runUntil([&] { return player.Mode() != TMediaPlayer::mpPlaying; }, 15000ms) || !catchUp())
        return false;
    const Clock::time_point deadline = Clock::now() + 10s;
    for (;;) {
        std::size_t offset = 0;
        const std::vector<float> heard = section(from, &offset);
        const analysis::Span span = analysis::soundSpan(heard, 0, heard.size());
        if (!span.empty() && heard.size() - span.end >= Recorder::rate * 3 / 10)
            return true;
        if (Clock::now() > deadline)
            return false;
        run(50ms);
    }
}

bool tst_Audio::keptUntil(Clock::time_point t)
{
    // The blocks' own jitter stays under 1.5 ms on a loaded machine; a lost
    // capture cycle is 5 ms (PulseAudio, as recorded here) or more.
    constexpr Clock::duration most = 4ms;
    std::optional<Clock::duration> lost;
    if (runUntil([&] { return (lost = recorder.lostBy(t)).has_value(); }, 5000ms) && *lost <= most)
        return true;
    if (lost)
        qWarning("the recording lost %.1f ms; recording again", ms(*lost));
    else
        qWarning("the recording stopped; recording again");
    recorder.stop();
    QString why;
    if (!recorder.start(source, &why) || !recorder.waitForData(5s))
        qWarning("the recorder did not start again: %s", qPrintable(why));
    return false;
}

void tst_Audio::clipIsHeard()
{
    // The story's kind of clip: 22050 Hz mono 16-bit.
    pikora::test::writeTone(path("tone.wav"), 600, 1.0);
    std::unique_ptr<TMediaPlayer> player;
    Clock::time_point called, returned;
    for (int take = 1;; ++take) {
        player = realPlayer();
        called = Clock::now();
        QVERIFY_THROWS_NO_EXCEPTION(voice(*player, path("tone.wav")));
        returned = Clock::now();
        QCOMPARE(player->Error(), 0);
        QCOMPARE(player->Mode(), TMediaPlayer::mpPlaying);
        QVERIFY(runToTheEnd(*player, called));
        if (keptUntil(Clock::now()))
            break;
        QVERIFY2(take < takes, "the recording lost samples in every take");
    }

    // The clip ended on its own; its device stays open.
    QCOMPARE(player->Mode(), TMediaPlayer::mpStopped);
    QVERIFY(player->DeviceID() != 0);

    const Heard heard = heardFrom(called - 100ms);
    const analysis::Span& span = heard.span;
    QVERIFY2(!span.empty(), "nothing was recorded");
    const double hz = analysis::toneFrequency(heard.samples.data() + span.begin, span.end - span.begin, Recorder::rate);
    QVERIFY2(std::fabs(heard.soundingMs - 1000.0) < 20.0, qPrintable(QString::number(heard.soundingMs)));
    QVERIFY2(std::fabs(hz - 600.0) < 3.0, qPrintable(QString::number(hz)));

    const Clock::time_point first = recorder.timeOf(heard.offset + span.begin);
    QVERIFY2(first > called, "the clip was heard before it was played");
    qInfo("voice operation returned after %.2f ms; first sample recorded at the server %.1f ms after the call",
        ms(returned - called), ms(first - called));
}

void tst_Audio::secondVoiceCutsOffTheFirstAndStartsOver()
{
    // 300 ms at 600 Hz, then 1200 Hz: where the second play starts shows in
    // the recording.
    const int rate = 22050;
    pikora::test::writeClip(path("steps.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, rate, 1, rate * 2,
        pikora::test::steps({{600.0, 0.3}, {1200.0, 1.7}}, rate));
    Clock::time_point first, second;
    for (int take = 1;; ++take) {
        auto player = realPlayer();
        first = Clock::now();
        QVERIFY_THROWS_NO_EXCEPTION(voice(*player, path("steps.wav")));
        QVERIFY2(runUntil([&] { return heardSince(first); }, 15000ms), "the first play was not heard");
        run(600ms);
        second = Clock::now();
        QVERIFY_THROWS_NO_EXCEPTION(voice(*player, path("steps.wav")));
        QVERIFY(runToTheEnd(*player, first));
        if (keptUntil(Clock::now()))
            break;
        QVERIFY2(take < takes, "the recording lost samples in every take");
    }

    std::size_t offset = 0;
    const std::vector<float> heard = section(first, &offset);
    constexpr std::size_t window = Recorder::rate / 200; // 5 ms
    std::vector<analysis::Run> runs = lasting(analysis::runs(heard, Recorder::rate, {600.0, 1200.0}, window), window);
    while (!runs.empty() && runs.front().hz == 0.0)
        runs.erase(runs.begin());
    while (!runs.empty() && runs.back().hz == 0.0)
        runs.pop_back();
    // Between the two plays there may be a moment of silence, never overlap.
    std::vector<analysis::Run> tones;
    for (const analysis::Run& r : runs) {
        if (r.hz == 0.0)
            continue;
        // A stream stalled on a busy machine splits a tone with a moment of silence.
        if (!tones.empty() && tones.back().hz == r.hz)
            tones.back().end = r.end;
        else
            tones.push_back(r);
    }
    const QString seen = describeRuns(runs);
    QVERIFY2(tones.size() == 4, qPrintable(seen));
    QVERIFY2(tones[0].hz == 600.0 && tones[1].hz == 1200.0 && tones[2].hz == 600.0 && tones[3].hz == 1200.0,
        qPrintable(seen));

    // The first play was heard until the second voice closed it, and nothing
    // of it 50 ms after that.
    const Clock::time_point cut = recorder.timeOf(offset + tones[1].end);
    QVERIFY2(cut < second + stopWithin,
        qPrintable(QStringLiteral("%1 ms after the close; %2").arg(ms(cut - second)).arg(seen)));
    QVERIFY2(
        cut > second - 50ms, qPrintable(QStringLiteral("stopped %1 ms early; %2").arg(ms(second - cut)).arg(seen)));
    // The second play started from its beginning and ran to its end.
    const auto sounded = [&](const analysis::Run& r) { return ms(analysis::soundingSamples(heard, r.begin, r.end)); };
    QVERIFY2(std::fabs(sounded(tones[2]) - 300.0) < 20.0, qPrintable(seen));
    QVERIFY2(std::fabs(sounded(tones[3]) - 1700.0) < 20.0, qPrintable(seen));

    qInfo("first clip heard until %.1f ms after the second voice; second clip heard from %.1f ms after it",
        ms(cut - second), ms(recorder.timeOf(offset + tones[2].begin) - second));
}

void tst_Audio::destructionStopsTheSound()
{
    QVERIFY_THROWS_NO_EXCEPTION(pikora::test::writeTone(path("long.wav"), 600, 3.0));
    Clock::time_point played, destroyed;
    for (int take = 1;; ++take) {
        auto player = realPlayer();
        played = Clock::now();
        QVERIFY_THROWS_NO_EXCEPTION(voice(*player, path("long.wav")));
        QVERIFY2(runUntil([&] { return heardSince(played); }, 15000ms), "the play was not heard");
        run(500ms);
        destroyed = Clock::now();
        player.reset();
        QVERIFY2(recordedUntil(destroyed + 500ms), "the recording stopped");
        if (keptUntil(Clock::now()))
            break;
        QVERIFY2(take < takes, "the recording lost samples in every take");
    }

    std::size_t offset = 0;
    const std::vector<float> heard = section(played, &offset);
    const analysis::Span span = analysis::soundSpan(heard, 0, heard.size());
    QVERIFY2(!span.empty(), "nothing was recorded");
    const Clock::time_point end = recorder.timeOf(offset + span.end);
    QVERIFY2(end < destroyed + stopWithin,
        qPrintable(QStringLiteral("heard until %1 ms after the destruction").arg(ms(end - destroyed))));
    QVERIFY2(end > destroyed - 50ms, qPrintable(QStringLiteral("stopped %1 ms early").arg(ms(destroyed - end))));
    qInfo("heard until %.1f ms after the player was destroyed", ms(end - destroyed));
}

void tst_Audio::emptyClipFinishes()
{
    pikora::test::writeClip(
        path("empty.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 22050, 1, 0, [](std::int64_t, int) { return 0.0; });
    auto player = realPlayer();
    const Clock::time_point played = Clock::now();
    QVERIFY_THROWS_NO_EXCEPTION(voice(*player, path("empty.wav")));
    QCOMPARE(player->Error(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(player->Mode(), TMediaPlayer::mpStopped, 1000);
    QVERIFY2(recordedUntil(Clock::now() + 200ms), "the recording stopped");
    std::size_t offset = 0;
    const std::vector<float> heard = section(played, &offset);
    QVERIFY(analysis::soundSpan(heard, 0, heard.size()).empty());
}

void tst_Audio::stalledVoiceProcessLosesNothing()
{
    // A busy machine may keep the voice process off the processor for a
    // while. A short clip is queued whole before it starts sounding, so such
    // a spell costs it nothing; with a queue of a quarter of a second (what
    // the server granted once) the clip lost what the spell outlasted.
    pikora::test::writeTone(path("short.wav"), 600, 0.4);
    Clock::time_point played;
    for (int take = 1;; ++take) {
        pikora::HelperOutput* output = nullptr;
        auto player = realPlayer(&output);
        played = Clock::now();
        voice(*player, path("short.wav"));
        QCOMPARE(player->Error(), 0);
        QVERIFY2(runUntil([&] { return heardSince(played); }, 5000ms), "the clip was not heard");
        const pid_t helper = output->helperPid();
        QVERIFY(helper > 0);
        QCOMPARE(::kill(helper, SIGSTOP), 0);
        run(300ms); // the spell itself is what is tested
        QCOMPARE(::kill(helper, SIGCONT), 0);
        QVERIFY(runToTheEnd(*player, played));
        if (keptUntil(Clock::now()))
            break;
        QVERIFY2(take < takes, "the recording lost samples in every take");
    }

    const Heard heard = heardFrom(played);
    const analysis::Span& span = heard.span;
    QVERIFY2(!span.empty(), "nothing was recorded");
    QVERIFY2(
        std::fabs(heard.soundingMs - 400.0) < 20.0, qPrintable(QStringLiteral("%1 ms of 400").arg(heard.soundingMs)));
    QVERIFY2(std::fabs(ms(span.end - span.begin) - 400.0) < 20.0,
        qPrintable(QStringLiteral("the clip took %1 ms, with gaps").arg(ms(span.end - span.begin))));
}

void tst_Audio::encodings_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<int>("rate");
    QTest::addColumn<int>("channels");
    for (const pikora::test::Encoding& e : pikora::test::encodings())
        QTest::newRow(e.tag) << e.format << e.rate << e.channels;
}

void tst_Audio::encodings()
{
    QFETCH(int, format);
    QFETCH(int, rate);
    QFETCH(int, channels);

    const QString file = path("encoding.wav");
    pikora::test::writeClip(file, format, rate, channels, std::int64_t(rate * 0.4), pikora::test::tone(600.0, rate));
    Clock::time_point played;
    for (int take = 1;; ++take) {
        auto player = realPlayer();
        played = Clock::now();
        voice(*player, file);
        QCOMPARE(player->Error(), 0);
        QVERIFY(runToTheEnd(*player, played));
        if (keptUntil(Clock::now()))
            break;
        QVERIFY2(take < takes, "the recording lost samples in every take");
    }

    const Heard heard = heardFrom(played);
    const analysis::Span& span = heard.span;
    QVERIFY2(!span.empty(), "nothing was recorded");
    const double length = heard.soundingMs;
    // Pitch and level from the part every encoding holds cleanly.
    const std::size_t part = std::min<std::size_t>(span.end - span.begin, Recorder::rate * 3 / 10);
    const double hz = analysis::toneFrequency(heard.samples.data() + span.begin, part, Recorder::rate);
    const double level = analysis::peak(heard.samples.data() + span.begin, part);
    // The whole clip, at its pitch and level.
    const double expected = decodedMs(file);
    QVERIFY2(std::fabs(expected - 400.0) < 60.0, qPrintable(QString::number(expected)));
    QVERIFY2(std::fabs(length - expected) < 20.0, qPrintable(QStringLiteral("%1 ms of %2").arg(length).arg(expected)));
    QVERIFY2(std::fabs(hz - 600.0) < 3.0, qPrintable(QString::number(hz)));
    QVERIFY2(level > 0.35 && level < 0.65, qPrintable(QString::number(level)));
}

void tst_Audio::voiceOperation()
{
    // What one voice operation costs on the event thread with the real
    // output: close the previous clip, open, start the stream.
    pikora::test::writeTone(path("typical.wav"), 600, 2.0);
    auto player = realPlayer();
    QBENCHMARK
    {
        voice(*player, path("typical.wav"));
    }
    player->Close();
}

QTEST_GUILESS_MAIN(tst_Audio)
#include "tst_audio.moc"
