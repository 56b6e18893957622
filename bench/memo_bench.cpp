// The world view's text box on the texts its loader admits: how long the
// load, the first paint and each Down press take, and the peak resident
// memory. One case a process, so that each peak is its own.
//
//   pikora-bench-memo CASE [KIB] [PRESSES]
//
// CASE: nobreak (ASCII letters), newlines, japanese (one line of kana and
// kanji), random (random bytes), story (a world text of normal paragraphs).
// KIB: the file's size (default 1024, the loader's limit). Runs on Qt's
// offscreen platform unless QT_QPA_PLATFORM says otherwise.

#include "app/Startup.h"
#include "components/Application.h"
#include "components/Memo.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>
#include <sys/resource.h>

namespace {

QByteArray makeText(const char* kind, qsizetype size)
{
    QByteArray bytes;
    bytes.reserve(size);
    if (std::strcmp(kind, "nobreak") == 0) {
        while (bytes.size() < size)
            bytes += char('a' + bytes.size() % 26);
    } else if (std::strcmp(kind, "newlines") == 0) {
        bytes.fill('\n', size);
    } else if (std::strcmp(kind, "japanese") == 0) {
        // "世界の物語、" in code page 932, over and over, no line break.
        const QByteArray unit("\x90\xa2\x8a\x45\x82\xcc\x95\xa8\x8c\xea\x81\x41");
        while (bytes.size() + unit.size() <= size)
            bytes += unit;
    } else if (std::strcmp(kind, "random") == 0) {
        std::mt19937 random(17);
        while (bytes.size() < size)
            bytes += char(random());
    } else if (std::strcmp(kind, "story") == 0) {
        const QByteArray line(
            "The story of the world, told in many words. \x90\xa2\x8a\x45\x82\xcc\x95\xa8\x8c\xea\r\n");
        while (bytes.size() + line.size() <= size)
            bytes += line;
    }
    return bytes;
}

long peakKiB()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    pikora::TApplication application(argc, argv);
    pikora::prepareApplication();
    if (argc < 2) {
        std::fputs("usage: pikora-bench-memo nobreak|newlines|japanese|random|story [KIB] [PRESSES]\n", stderr);
        return 2;
    }
    const qsizetype size = (argc > 2 ? std::atoi(argv[2]) : 1024) * qsizetype(1024);
    const int presses = argc > 3 ? std::atoi(argv[3]) : 200;
    QTemporaryDir dir;
    QDir::setCurrent(dir.path());
    {
        QFile file(QStringLiteral("v_1.txt"));
        if (!file.open(QIODevice::WriteOnly) || file.write(makeText(argv[1], size)) < 0)
            return 1;
    }
    const long before = peakKiB();

    pikora::TMemo memo;
    QFont font(QStringLiteral("ＭＳ ゴシック"));
    font.setPixelSize(15);
    memo.setFont(font);
    memo.resize(241, 193);

    QElapsedTimer timer;
    timer.start();
    memo.LoadFromFile(QStringLiteral("v_1.txt"));
    const double loadMs = timer.nsecsElapsed() / 1e6;
    timer.restart();
    memo.show();
    memo.setFocus();
    if (const QByteArray shot = qgetenv("PIKORA_BENCH_SHOT"); !shot.isEmpty())
        memo.grab().save(QString::fromLocal8Bit(shot));
    else
        memo.grab();
    const double showMs = timer.nsecsElapsed() / 1e6;

    double worst = 0, total = 0;
    for (int i = 0; i < presses; ++i) {
        timer.restart();
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
        QApplication::sendEvent(&memo, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_Down, Qt::NoModifier);
        QApplication::sendEvent(&memo, &release);
        memo.grab();
        const double ms = timer.nsecsElapsed() / 1e6;
        worst = std::max(worst, ms);
        total += ms;
    }
    timer.restart();
    QKeyEvent toEnd(QEvent::KeyPress, Qt::Key_End, Qt::ControlModifier);
    QApplication::sendEvent(&memo, &toEnd);
    memo.grab();
    const double endMs = timer.nsecsElapsed() / 1e6;
    timer.restart();
    QKeyEvent up(QEvent::KeyPress, Qt::Key_Up, Qt::NoModifier);
    QApplication::sendEvent(&memo, &up);
    memo.grab();
    const double upMs = timer.nsecsElapsed() / 1e6;
    std::printf("%-9s %5lld KiB: load %8.1f ms, show+paint %8.1f ms, Down x%d: worst %7.2f ms, mean %7.3f ms; Ctrl+End "
                "%6.1f ms, then Up %5.2f ms; "
                "peak RSS %ld MiB (%+ld MiB over start)\n",
        argv[1], static_cast<long long>(size / 1024), loadMs, showMs, presses, worst, presses ? total / presses : 0.0,
        endMs, upMs, peakKiB() / 1024, (peakKiB() - before) / 1024);
    return 0;
}
