// The story played over and over on the sample story's real files: seven
// Nexts, a few ticks of the ending, Back. Nothing may fail, every clip must be
// opened and handed to the output, and memory must stop growing once the
// first passes have warmed every cache.
//
// PIKORA_SOAK_PASSES (default 300) passes are played. Memory is taken after
// every pass; its growth is the median of the last few passes less the median
// of as many passes right after the first PIKORA_SOAK_BASELINE (default 100).
// The memory is the resident set, except under AddressSanitizer: there the
// resident set rises and falls by more than a megabyte as freed blocks pass
// through the sanitizer's quarantine (on Debian 13, -1.5 to +1.1 MiB between
// runs of 200 to 900 passes, and flat with the quarantine off), so the heap's
// live bytes are taken instead, and LeakSanitizer checks for leaks when the
// test exits. tests/soak/run-long plays 1,000 with the baseline after 100 in
// the sanitizer build.

#include "components/Image.h"
#include "components/Panel.h"
#include "components/Timer.h"
#include "media/AudioOutput.h"
#include "media/Clip.h"
#include "media/MciError.h"
#include "media/TMediaPlayer.h"
#include "tests/support/ModalBoxes.h"
#include "tests/support/TestMain.h"
#include "ui/Unit1.h"

#include <QDir>
#include <QFile>
#include <QPointer>
#include <QTemporaryDir>
#include <QTimer>

#include <fcntl.h>

#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <fstream>
#include <memory>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#define PIKORA_SOAK_HEAP 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PIKORA_SOAK_HEAP 1
#endif
#endif
#ifdef PIKORA_SOAK_HEAP
// The sanitizer runtime's (gcc ships no header for it): bytes allocated and not yet freed.
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

using pikora::test::ModalWatcher;

namespace {

// Plays nothing, but pulls each clip as a sound card would, a buffer at a
// time from the event loop, and reports its end; a stop cancels all of that.
class DrainingOutput final : public pikora::AudioOutput {
public:
    int start(const pikora::ClipReader& clip) override
    {
        stop();
        ++starts;
        // Read as the voice process reads it: afresh, through a duplicate of
        // the open file.
        m_clip = std::make_unique<pikora::ClipReader>(
            pikora::ClipReader::Adopt {}, ::fcntl(clip.descriptor(), F_DUPFD_CLOEXEC, 0));
        m_frames.resize(
            std::size_t(m_clip->info().sampleRate) * std::size_t(m_clip->outputChannels())); // a second at a time
        pullSoon();
        return pikora::mci::NoError;
    }

    void stop() override
    {
        ++m_generation;
        m_clip.reset();
    }

    int starts = 0;
    qint64 bytesPulled = 0;
    int clipsFinished = 0;

private:
    void pullSoon()
    {
        const unsigned generation = m_generation;
        QTimer::singleShot(0, this, [this, generation] {
            if (generation != m_generation || !m_clip)
                return;
            const std::size_t wanted = m_frames.size() / std::size_t(m_clip->outputChannels());
            const std::size_t got = m_clip->read(m_frames.data(), wanted);
            bytesPulled += qint64(got * std::size_t(m_clip->outputChannels()) * sizeof(float));
            if (got < wanted) {
                m_clip.reset();
                ++clipsFinished;
                emit finished();
                return;
            }
            pullSoon();
        });
    }

    std::unique_ptr<pikora::ClipReader> m_clip;
    std::vector<float> m_frames;
    unsigned m_generation = 0;
};

int envInt(const char* name, int fallback)
{
    bool ok = false;
    const int value = qEnvironmentVariableIntValue(name, &ok);
    return ok && value > 0 ? value : fallback;
}

// Resident set size in bytes, as the kernel counts it now.
qint64 residentBytes()
{
    std::ifstream statm("/proc/self/statm");
    qint64 size = 0, resident = 0;
    statm >> size >> resident;
    return resident * qint64(sysconf(_SC_PAGESIZE));
}

// What the growth is measured on (see the top of the file).
qint64 measuredBytes()
{
#ifdef PIKORA_SOAK_HEAP
    return qint64(__sanitizer_get_current_allocated_bytes());
#else
    return residentBytes();
#endif
}

#ifdef PIKORA_SOAK_HEAP
constexpr const char* kMeasured = "live heap";
#else
constexpr const char* kMeasured = "resident";
#endif

qint64 median(std::vector<qint64> values)
{
    std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
    return values[values.size() / 2];
}

} // namespace

class TestSoak : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QString m_previousDir;

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        const QDir story(QStringLiteral(PIKORA_STORY_DIR));
        const QStringList names = story.entryList({"*.bmp", "*.wav", "*.txt"}, QDir::Files);
        QCOMPARE(names.size(), 18);
        for (const QString& name : names)
            QVERIFY(QFile::copy(story.filePath(name), m_dir.filePath(name)));
        m_previousDir = QDir::currentPath();
        QDir::setCurrent(m_dir.path());
    }

    void cleanupTestCase() { QDir::setCurrent(m_previousDir); }

    void playsTheStoryOverAndOver()
    {
        const int passes = envInt("PIKORA_SOAK_PASSES", 300);
        const int baselineAfter = envInt("PIKORA_SOAK_BASELINE", 100);
        QVERIFY2(passes > baselineAfter, "more passes than the baseline");
        const int window = std::clamp((passes - baselineAfter) / 4, 1, 20);
        constexpr int kTicks = 3;

        auto form = std::make_unique<TForm1>();
        Form1 = form.get();
        delete form->MediaPlayer1;
        auto output = std::make_unique<DrainingOutput>();
        QPointer<DrainingOutput> drain = output.get();
        form->MediaPlayer1 = new TMediaPlayer(std::move(output), form.get());
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));

        ModalWatcher watcher;
        std::vector<qint64> measured; // after each pass
        const qint64 residentAtStart = residentBytes();
        for (int pass = 1; pass <= passes; ++pass) {
            for (int i = 0; i < 7; ++i) {
                QTest::mouseClick(form->ui.Panel4, Qt::LeftButton);
                QCoreApplication::processEvents(); // the output pulls; deferred deletes run
            }
            QCOMPARE(form->StepCount, 7);
            QVERIFY(form->ui.Panel2->isVisible());
            QVERIFY(form->Timer1->isRunning());
            for (int i = 0; i < kTicks; ++i) {
                emit form->Timer1->OnTimer();
                QCoreApplication::processEvents(); // and the end voice plays on
            }
            QTest::mouseClick(form->ui.Panel2, Qt::LeftButton);
            QCoreApplication::processEvents();
            QCOMPARE(form->StepCount, 0);
            QVERIFY(!form->Timer1->isRunning());
            QVERIFY(form->ui.Image1->isVisible());
            QVERIFY(!form->ui.Image1->Picture().isNull());
            if (!watcher.seen().empty())
                QFAIL(qPrintable(QStringLiteral("pass %1: a box said \"%2\"").arg(pass).arg(watcher.seen()[0].text)));
            measured.push_back(measuredBytes());
        }
        const auto first = measured.begin() + baselineAfter;
        const qint64 baseline = median({first, first + window});
        const qint64 last = median({measured.end() - window, measured.end()});
        const qint64 grown = last - baseline;
        std::fprintf(stderr, "soak: %d passes; %s %.1f MiB after pass %d, %.1f MiB at the end (%+.0f KiB)\n", passes,
            kMeasured, double(baseline) / (1 << 20), baselineAfter, double(last) / (1 << 20), double(grown) / 1024);
        std::fprintf(stderr, "soak: resident %.1f MiB after the first show, %.1f MiB at the end\n",
            double(residentAtStart) / (1 << 20), double(residentBytes()) / (1 << 20));

        QVERIFY(drain);
        QCOMPARE(drain->starts, 7 * passes);
        QVERIFY(drain->bytesPulled > 0);
        QVERIFY(drain->clipsFinished > 0);
        QVERIFY2(grown < 1024 * 1024,
            qPrintable(QStringLiteral("%1 memory grew by %2 KiB").arg(QLatin1String(kMeasured)).arg(grown / 1024)));

        form.reset();
        Form1 = nullptr;
    }
};

PIKORA_TEST_MAIN(TestSoak)

#include "tst_soak.moc"
