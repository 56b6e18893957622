// The world view's text box on the largest texts the loader admits: the
// window opens and answers, Down moves the caret and scrolls line by line,
// lines wrap at the box's width (anywhere when there is no break opportunity),
// and memory stays near the text's size. The time bounds are generous: they
// tell a window that answers from one that freezes, not how fast it is
// (bench/memo_bench.cpp measures that).

#include "components/Memo.h"
#include "tests/support/Fixtures.h"
#include "tests/support/TestMain.h"
#include "ui/Unit4.h"

#include <QAccessible>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFontMetricsF>
#include <QTemporaryDir>
#include <QWheelEvent>

#include <cmath>
#include <random>

using namespace pikora;

namespace {

constexpr qsizetype kLimit = 1024 * 1024; // the loader's limit

// Resident memory now, in KiB.
long residentKiB()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toLong() * 4 : 0;
}

QByteArray repeatedTo(const QByteArray& unit, qsizetype size)
{
    QByteArray bytes;
    bytes.reserve(size);
    while (bytes.size() + unit.size() <= size)
        bytes += unit;
    return bytes;
}

} // namespace

class TestWorldText : public QObject {
    Q_OBJECT

private slots:
    void largestTexts_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("noBreaks"); // one paragraph with no break opportunity
        QTest::newRow("1 MiB of letters, no break opportunity")
            << repeatedTo("abcdefghijklmnopqrstuvwxyz", kLimit) << true;
        QTest::newRow("1 MiB of line feeds") << QByteArray(kLimit, '\n') << false;
        QTest::newRow("1 MiB of CR LF") << repeatedTo("\r\n", kLimit) << false;
        // "世界の物語、" over and over, in code page 932.
        QTest::newRow("one line of Japanese")
            << repeatedTo("\x90\xa2\x8a\x45\x82\xcc\x95\xa8\x8c\xea\x81\x41", kLimit) << false;
        std::mt19937 random(2024);
        QByteArray noise(kLimit, 0);
        for (char& byte : noise)
            byte = char(random());
        QTest::newRow("random bytes") << noise << false;
        QTest::newRow("1 MiB of spaces") << QByteArray(kLimit, ' ') << false;
    }

    void largestTexts()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, noBreaks);
        QTemporaryDir dir;
        const QString previous = QDir::currentPath();
        QDir::setCurrent(dir.path());
        test::writeSolidBmp(dir.filePath(QStringLiteral("s_1.bmp")), 30, 20, Qt::red);
        test::writeBytes(dir.filePath(QStringLiteral("v_1.txt")), bytes);
        const long before = residentKiB();

        TForm4 form;
        QDir::setCurrent(previous);
        TMemo* memo = form.ui.Memo1;
        QVERIFY(memo->Text().size() > 0);

        QElapsedTimer timer;
        timer.start();
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        memo->repaint();
        QVERIFY2(timer.elapsed() < 5000, qPrintable(QStringLiteral("opened in %1 ms").arg(timer.elapsed())));
        QCOMPARE(QApplication::focusWidget(), memo);
        QCOMPARE(memo->SelLength(), 0);

        // Down, press after press: each moves the caret a line and is handled
        // at once; once the caret reaches the bottom the text scrolls a line a
        // press.
        const int presses = 400;
        qint64 slowest = 0;
        int previousTop = 0;
        bool scrolled = false;
        for (int i = 1; i <= presses; ++i) {
            timer.restart();
            QTest::keyClick(memo, Qt::Key_Down);
            memo->repaint();
            slowest = std::max(slowest, timer.elapsed());
            QCOMPARE(memo->CaretLine(), i);
            const int step = memo->TopLine() - previousTop;
            QVERIFY(step == 0 || step == 1);
            QVERIFY(!scrolled || step == 1);
            scrolled |= step == 1;
            previousTop = memo->TopLine();
            QVERIFY(memo->contentsRect().contains(memo->cursorRect()));
        }
        QVERIFY(scrolled);
        QVERIFY2(slowest < 1000, qPrintable(QStringLiteral("a Down took %1 ms").arg(slowest)));

        // No line is wider than the box; without break opportunities every
        // wrapped line is as full as the box allows.
        const QFontMetricsF metrics(memo->font());
        const int width = memo->textRect().width();
        int measured = 0;
        for (int line = 0; line < presses; ++line) {
            QString text = memo->LineText(line);
            // Control characters take a space's room; a tab's room depends
            // on where it stands, so those lines are left out.
            for (QChar& c : text) {
                if ((c.unicode() < 0x20 && c != QLatin1Char('\t')) || c.unicode() == 0x7F)
                    c = QLatin1Char(' ');
            }
            if (!text.contains(QLatin1Char('\t'))) {
                ++measured;
                QVERIFY2(metrics.horizontalAdvance(text.trimmed()) <= width,
                    qPrintable(QStringLiteral("line %1: %2").arg(line).arg(text)));
            }
            if (noBreaks) {
                const QString next = memo->LineText(line + 1);
                QVERIFY(!next.isEmpty());
                QVERIFY(metrics.horizontalAdvance(text + next.front()) > width);
            }
        }
        QVERIFY(measured > presses / 2);

        // To the end and back a line: answered at once too.
        timer.restart();
        QTest::keyClick(memo, Qt::Key_End, Qt::ControlModifier);
        QCOMPARE(memo->CaretPos(), memo->Text().size());
        const int lastLine = memo->CaretLine();
        QVERIFY(lastLine > presses);
        QTest::keyClick(memo, Qt::Key_Up);
        memo->repaint();
        QVERIFY2(timer.elapsed() < 5000, qPrintable(QStringLiteral("Ctrl+End, Up: %1 ms").arg(timer.elapsed())));
        QCOMPARE(memo->CaretLine(), lastLine - 1);
        QVERIFY(memo->contentsRect().contains(memo->cursorRect()));

        // Memory in proportion to the text: a couple of megabytes of UTF-16
        // and four bytes a line found, not hundreds of megabytes.
        const long grown = residentKiB() - before;
        QVERIFY2(grown < 64 * 1024, qPrintable(QStringLiteral("resident memory grew by %1 KiB").arg(grown)));
    }

    void japaneseKeepsPunctuationOffLineStarts()
    {
        TMemo memo;
        QFont font(QStringLiteral("ＭＳ ゴシック"));
        font.setPixelSize(15);
        memo.setFont(font);
        memo.resize(241, 193);
        memo.setText(QStringLiteral("世界の物語、").repeated(200));
        for (int line = 0; line < 50; ++line) {
            const QString text = memo.LineText(line);
            QVERIFY(!text.isEmpty());
            QVERIFY2(!text.startsWith(QStringLiteral("、")), qPrintable(text));
        }
    }

    void wordsWrapWhole()
    {
        TMemo memo;
        memo.resize(120, 100);
        memo.setText(QStringLiteral("alpha beta gamma delta epsilon zeta eta theta"));
        QString joined;
        for (int line = 0; !memo.LineText(line).isEmpty(); ++line) {
            const QString text = memo.LineText(line);
            // Every line ends at a word's end (with the spaces that follow it).
            QVERIFY2(text.endsWith(QLatin1Char(' ')) || memo.LineText(line + 1).isEmpty(), qPrintable(text));
            joined += text;
        }
        QCOMPARE(joined, memo.Text());
    }

    void caretKeysAndSelection()
    {
        TMemo memo;
        memo.resize(241, 193);
        memo.setText(QStringLiteral("first\nsecond line\n\nlast"));
        memo.show();
        QVERIFY(QTest::qWaitForWindowExposed(&memo));
        memo.setFocus();
        QTest::keyClick(&memo, Qt::Key_Down);
        QCOMPARE(memo.CaretPos(), 6); // "s" of second, column 0 kept
        QTest::keyClick(&memo, Qt::Key_End);
        QCOMPARE(memo.CaretPos(), 17);
        QTest::keyClick(&memo, Qt::Key_Down);
        QCOMPARE(memo.CaretPos(), 18); // the empty line
        QTest::keyClick(&memo, Qt::Key_Down);
        QCOMPARE(memo.CaretPos(), 23); // as far right as "last" goes
        QTest::keyClick(&memo, Qt::Key_Down);
        QCOMPARE(memo.CaretPos(), 23); // nothing below
        QTest::keyClick(&memo, Qt::Key_Home, Qt::ShiftModifier);
        QCOMPARE(memo.SelStart(), 19);
        QCOMPARE(memo.SelLength(), 4);
        QTest::keyClick(&memo, Qt::Key_Home, Qt::ControlModifier);
        QCOMPARE(memo.CaretPos(), 0);
        QCOMPARE(memo.SelLength(), 0);
        QTest::keyClick(&memo, Qt::Key_Right, Qt::ShiftModifier);
        QTest::keyClick(&memo, Qt::Key_Right, Qt::ShiftModifier);
        QCOMPARE(memo.SelLength(), 2);
        // Escape and Return are not the box's: they go on to its window.
        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(&memo, &escape);
        QVERIFY(!escape.isAccepted());
        // The caret and the first glyph keep clear of the border.
        QVERIFY(memo.cursorRect().left() >= memo.contentsRect().left() + 2);
    }

    void wheelScrollsTheView()
    {
        TMemo memo;
        memo.resize(241, 193);
        QString text;
        for (int i = 0; i < 100; ++i)
            text += QString::number(i) + QLatin1Char('\n');
        memo.setText(text);
        memo.show();
        QVERIFY(QTest::qWaitForWindowExposed(&memo));
        const QPointF centre = QRectF(memo.rect()).center();
        QWheelEvent down(centre, memo.mapToGlobal(centre), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
            Qt::NoScrollPhase, false);
        QApplication::sendEvent(&memo, &down);
        QCOMPARE(memo.TopLine(), QApplication::wheelScrollLines());
        QCOMPARE(memo.CaretPos(), 0);
        for (int i = 0; i < 100; ++i)
            QApplication::sendEvent(&memo, &down);
        // No further than the last line at the bottom.
        QCOMPARE(memo.TopLine(), 101 - memo.textRect().height() / memo.lineHeight());
    }

    void screenReaderReadsTheText()
    {
        TMemo memo;
        memo.resize(241, 193);
        memo.setText(QStringLiteral("世界の物語\nsecond"));
        memo.show();
        QVERIFY(QTest::qWaitForWindowExposed(&memo));
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&memo);
        QVERIFY(accessible);
        QCOMPARE(accessible->role(), QAccessible::EditableText);
        QVERIFY(accessible->state().readOnly);
        QVERIFY(accessible->state().multiLine);
        QAccessibleTextInterface* text = accessible->textInterface();
        QVERIFY(text);
        QCOMPARE(text->characterCount(), 12);
        QCOMPARE(text->text(0, 5), QStringLiteral("世界の物語"));
        text->setCursorPosition(6);
        QCOMPARE(memo.CaretPos(), 6);
        QCOMPARE(memo.CaretLine(), 1);
        QCOMPARE(text->cursorPosition(), 6);
        // The character's box lies on the second line, where it is drawn.
        const QRect box = text->characterRect(6);
        QCOMPARE(box.top(), memo.mapToGlobal(QPoint(0, memo.textRect().top() + memo.lineHeight())).y());
        QCOMPARE(text->offsetAtPoint(box.center()), 6);
        text->setSelection(0, 1, 3);
        QCOMPARE(memo.SelStart(), 1);
        QCOMPARE(memo.SelLength(), 2);
    }
};

PIKORA_TEST_MAIN(TestWorldText)
#include "tst_worldtext.moc"
