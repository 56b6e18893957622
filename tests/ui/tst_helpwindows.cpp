// The help, world-view and version windows: how they look, their modal
// showing and keys, the start-up loads and their failures, and the world
// text's wrapping and scrolling.

#include "app/Startup.h"
#include "components/BitBtn.h"
#include "components/Image.h"
#include "components/Label.h"
#include "components/Memo.h"
#include "components/Panel.h"
#include "components/SystemColors.h"
#include "components/Timer.h"
#include "content/Errors.h"
#include "tests/support/Fixtures.h"
#include "tests/support/ModalBoxes.h"
#include "tests/support/TestMain.h"
#include "tests/support/Windows.h"
#include "ui/Unit1.h"
#include "ui/Unit2.h"
#include "ui/Unit3.h"
#include "ui/Unit4.h"

#include <QDir>
#include <QFile>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QPointer>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QWindow>

#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

using namespace pikora;
using pikora::test::BoxAction;
using pikora::test::ModalWatcher;
using pikora::test::SeenBox;
using pikora::test::Windows;

namespace {

// Window titles that the scripts match windows by; kTitle is the message boxes' title.
const QString kHelp = QStringLiteral("ヘルプ");
const QString kWorld = QStringLiteral("世界観");
const QString kVersion = QStringLiteral("バージョン情報");
const QString kTitle = QStringLiteral("PIKORA!");

// halves paints these two colours, so a scaled or clipped picture shows where its middle went.
const QColor kLeft(200, 30, 30);
const QColor kRight(30, 30, 200);

// "あいうえお" in code page 932.
const QByteArray kAiueo("\x82\xa0\x82\xa2\x82\xa4\x82\xa6\x82\xa8");

// A picture whose left and right halves differ, so that scaling and clipping
// both show.
QImage halves(QSize size)
{
    // The left half takes the odd column. A 5-pixel-wide picture has columns 0 to 2 in kLeft and 3
    // to 4 in kRight, and a 1-pixel-wide one is all kLeft.
    QImage image(size, QImage::Format_RGB32);
    image.fill(kRight);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < (size.width() + 1) / 2; ++x)
            image.setPixelColor(x, y, kLeft);
    return image;
}

void writeBmp(const QString& path, const QImage& image)
{
    // A fixture that fails to save throws, so the test stops instead of reading a missing file as
    // a load failure.
    if (!image.save(path, "BMP"))
        throw std::runtime_error("cannot write fixture " + path.toStdString());
}

// Paragraphs far longer than the world view's width: a number, then
// "あいうえお" six times, each ending in CR LF.
QByteArray longText(int paragraphs, QString* decoded = nullptr)
{
    // Paragraph i is the number 10 + i, six copies of the five characters, then an ending. The
    // file gets CR LF, and the decoded text gets a lone '\n', the form the memo's Text() is
    // compared with. Paragraph 0 starts "10".
    QByteArray bytes;
    QString text;
    for (int i = 0; i < paragraphs; ++i) {
        const QByteArray number = QByteArray::number(10 + i);
        bytes += number + kAiueo.repeated(6) + "\r\n";
        text += QString::fromLatin1(number) + QStringLiteral("あいうえお").repeated(6) + QLatin1Char('\n');
    }
    if (decoded)
        *decoded = text;
    return bytes;
}

// A temporary working directory for one test; the previous one comes back.
class Folder {
public:
    // Same pattern as in the accessibility tests. The folder is current during the test, and since
    // m_dir is destroyed after the destructor body, the old directory is current again before the
    // folder is removed.
    Folder() : m_previous(QDir::currentPath()) { QDir::setCurrent(m_dir.path()); }
    ~Folder() { QDir::setCurrent(m_previous); }

    QString path(const QString& name) const { return m_dir.filePath(name); }
    void write(const QString& name, const QByteArray& bytes) const { test::writeBytes(path(name), bytes); }
    // A 24-bit file, or with indexed an 8-bit one of the same picture.
    void picture(const QString& name, QSize size, bool indexed = false) const
    {
        // The 8-bit file holds the same two colours, which the picture tests expect exactly in
        // both forms.
        writeBmp(path(name), indexed ? halves(size).convertToFormat(QImage::Format_Indexed8) : halves(size));
    }
    void remove(const QString& name) const { QFile::remove(path(name)); }

    // The files the help windows read, with small contents.
    void writeAll() const
    {
        // These sizes are what contentsReadOnlyAtStartUp expects the windows to keep after the
        // files are gone.
        picture(QStringLiteral("ver.bmp"), QSize(40, 30));
        picture(QStringLiteral("s_1.bmp"), QSize(50, 40));
        // "abc", CR LF, then the code-page bytes; startUp expects the loaded text to read
        // "abc\nあいうえお".
        write(QStringLiteral("v_1.txt"), "abc\r\n" + kAiueo);
    }

private:
    QTemporaryDir m_dir;
    QString m_previous;
};

// Handles the modal windows in the order they are expected, one step each,
// as a user would. A step runs from the event loop of the window it is given,
// so it may open another modal window; it must close its own window in the
// end. A window out of order is recorded and closed. Should a window stay
// open for good, the watchdog closes every modal window so that the test
// fails instead of hanging.
class Script {
public:
    using Step = std::function<void(QWidget* window)>;

    Script()
    {
        // A single shot after 30 seconds, far longer than any script needs.
        m_watchdog.setSingleShot(true);
        m_watchdog.setInterval(30000);
        QObject::connect(&m_watchdog, &QTimer::timeout, [this] {
            m_timedOut = true;
            // Hides up to eight active modal windows, one per pass, since each hide can leave the
            // window beneath as the active modal one for the next pass. m_timedOut makes
            // finished() false, so the hang is reported as a failure.
            for (int i = 0; i < 8; ++i) {
                if (QWidget* modal = QApplication::activeModalWidget())
                    modal->hide();
            }
        });
        m_watchdog.start();
    }

    Script& then(const QString& title, Step step)
    {
        // Steps are matched in the order added. A title may recur, as the help window's does after
        // each window it opens closes.
        m_steps.push_back({title, std::move(step)});
        return *this;
    }

    BoxAction action()
    {
        // Every window handed over is recorded by title. The next step runs only when its title
        // matches. It is queued with the window as context, so it runs from that window's own
        // event loop, and never if the window is gone. A window out of turn is recorded with its
        // text and closed without advancing the script.
        return [this](QWidget* modal, const SeenBox& seen) {
            m_titles << seen.title;
            QPointer<QWidget> target(modal);
            if (m_next < m_steps.size() && m_steps[m_next].title == seen.title) {
                Step step = m_steps[m_next++].step;
                QTimer::singleShot(0, modal, [step, target] {
                    if (target)
                        step(target);
                });
            } else {
                m_unexpected << seen.title + QStringLiteral(": ") + seen.text;
                QTimer::singleShot(0, modal, [target] {
                    if (target)
                        target->close();
                });
            }
            return true;
        };
    }

    // True only when every step ran, no window came out of turn and the watchdog never fired.
    bool finished() const { return m_next == m_steps.size() && m_unexpected.isEmpty() && !m_timedOut; }
    QStringList titles() const { return m_titles; }
    QString report() const
    {
        // For example "windows seen: PIKORA!; unexpected: ; steps done: 1 of 2", with "; timed
        // out" added after a watchdog close.
        return QStringLiteral("windows seen: %1; unexpected: %2; steps done: %3 of %4%5")
            .arg(m_titles.join(QStringLiteral(", ")), m_unexpected.join(QStringLiteral(", ")))
            .arg(m_next)
            .arg(m_steps.size())
            .arg(m_timedOut ? QStringLiteral("; timed out") : QString());
    }

private:
    struct Entry {
        QString title;
        Step step;
    };
    std::vector<Entry> m_steps;
    // Index of the next step to match, which is also the number of steps run so far.
    std::size_t m_next = 0;
    QStringList m_titles;
    QStringList m_unexpected;
    bool m_timedOut = false;
    QTimer m_watchdog;
};

void press(QWidget* window, Qt::Key key)
{
    // Keys go to the window's focus widget, as a user's would. A window with no focus widget gets
    // them itself.
    QWidget* target = window->focusWidget() ? window->focusWidget() : window;
    QTest::keyClick(target, key);
}

void click(QWidget* widget)
{
    // A left click at the widget's centre, given to the widget itself.
    QTest::mouseClick(widget, Qt::LeftButton, Qt::NoModifier, widget->rect().center());
}

// A click that comes from the window system, so that Qt's modal blocking
// applies to it as it does to a real one.
void clickThroughWindowSystem(QWidget* widget)
{
    QWidget* window = widget->window();
    // The centre in the top-level window's coordinates, since the click is given to that window's
    // QWindow.
    const QPoint at = widget->mapTo(window, widget->rect().center());
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, Qt::NoModifier, at);
}

// Opens the help window as the Help button does and runs the script over it.
void openHelp(Windows& windows, Script& script)
{
    // The watcher lives through the click. The help window's modal loop runs inside the emit, so
    // the tests check the script as soon as this returns.
    ModalWatcher watcher(script.action());
    emit windows.form1->ui.Panel3->OnClick();
}

bool containsColour(const QImage& image, const QRect& area, const QColor& colour)
{
    // Both area edges are included, and colours must match exactly.
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (image.pixelColor(x, y) == colour)
                return true;
    return false;
}

QPoint centred(const QWidget* window)
{
    // Top-left of the frame when centred on its screen, clamped so it never starts above or left
    // of the screen. A 330 by 180 frame on a 1024 by 768 screen at the origin gives (347, 294).
    const QRect screen = window->screen()->geometry();
    const QSize outer = window->frameGeometry().size();
    return {screen.x() + std::max(0, (screen.width() - outer.width()) / 2),
        screen.y() + std::max(0, (screen.height() - outer.height()) / 2)};
}

void verifyDialogBorder(const QWidget* window, QSize client)
{
    // Size, minimum size and maximum size are all equal, so the window cannot be resized.
    QCOMPARE(window->size(), client);
    QCOMPARE(window->minimumSize(), client);
    QCOMPARE(window->maximumSize(), client);
    const Qt::WindowFlags flags = window->windowFlags();
    // A title bar and a close button, and no other title-bar button.
    QVERIFY(flags.testFlag(Qt::Dialog));
    QVERIFY(flags.testFlag(Qt::WindowTitleHint));
    QVERIFY(flags.testFlag(Qt::WindowCloseButtonHint));
    for (Qt::WindowType hint :
        {Qt::WindowMinimizeButtonHint, Qt::WindowMaximizeButtonHint, Qt::WindowContextHelpButtonHint})
        QVERIFY2(!flags.testFlag(hint), "a dialog border has only a close button");
}

} // namespace

class TestHelpWindows : public QObject {
    Q_OBJECT

private slots:
    void cleanup() { QVERIFY(!QApplication::activeModalWidget()); }

    void helpWindow()
    {
        // Each test makes its own folder and windows, so files that one test removes or rewrites
        // never reach another.
        Folder folder;
        folder.writeAll();
        Windows w;
        TForm2& f = *w.form2;
        // Checked before the window is shown: fixed at 344 by 130, with a dialog border.
        verifyDialogBorder(&f, QSize(344, 130));
        QCOMPARE(f.windowTitle(), kHelp);
        // "System", as the design names it, drawn in the Japanese font that stands in for it.
        QCOMPARE(QFontInfo(f.font()).family(), QStringLiteral("IPAGothic"));
        QCOMPARE(f.font().pixelSize(), 13);

        struct Link {
            TLabel* label;
            QString caption;
            QPoint at;
            QColor colour;
        };
        const std::vector<Link> links = {
            {f.ui.Label1, QStringLiteral("このゲームの世界観について"), {16, 16}, QColor(128, 128, 128)},
            {f.ui.Label2, QStringLiteral("遊び方"), {16, 56}, QColor(0, 0, 255)},
            {f.ui.Label3, QStringLiteral("バージョン情報"), {16, 96}, QColor(255, 0, 0)},
        };

        std::optional<QPoint> position;
        QWidget* focus = nullptr;
        QImage shot;
        Script script;
        // What holds only while the window is open is captured inside the step; Return then closes
        // it.
        script.then(kHelp, [&](QWidget* window) {
            position = window->frameGeometry().topLeft();
            focus = QApplication::focusWidget();
            shot = window->grab().toImage();
            press(window, Qt::Key_Return);
        });
        openHelp(w, script);
        QVERIFY2(script.finished(), qPrintable(script.report()));
        QVERIFY(!f.isVisible());

        // Opened at this fixed point, not centred; helpToWorldViewAndBack expects the same point
        // on a second opening.
        QCOMPARE(*position, QPoint(328, 128));
        // Focus starts on OK, which is also the default button.
        QCOMPARE(focus, f.ui.BitBtn1);
        QVERIFY(f.ui.BitBtn1->isDefault());
        QCOMPARE(f.ui.BitBtn1->geometry(), QRect(232, 96, 81, 25));
        QCOMPARE(f.ui.BitBtn1->text(), QStringLiteral("OK"));
        QVERIFY(!f.ui.BitBtn1->icon().isNull());

        // The window's background colour, sampled clear of every control.
        QCOMPARE(shot.pixelColor(2, 2), QColor(128, 255, 255));
        for (const Link& link : links) {
            QCOMPARE(link.label->Caption(), link.caption);
            QCOMPARE(link.label->pos(), link.at);
            QCOMPARE(QFontInfo(link.label->font()).family(), QStringLiteral("IPAGothic")); // for "ＭＳ ゴシック"
            QCOMPARE(link.label->font().pixelSize(), 24);
            // Sized to its caption in that font: the whole text, and only it, is the link.
            const QFontMetrics metrics(link.label->font());
            QCOMPARE(link.label->size(), QSize(metrics.horizontalAdvance(link.caption), metrics.height()));
            QVERIFY(!link.label->font().underline());
            QVERIFY(!link.label->font().bold());
            QCOMPARE(link.label->focusPolicy(), Qt::NoFocus);
            QVERIFY2(!link.label->testAttribute(Qt::WA_SetCursor), "the pointer does not change over a link");
            // Drawn in its colour straight on the window's cyan.
            QVERIFY2(containsColour(shot, link.label->geometry(), link.colour), qPrintable(link.caption));
            // The pixel just past the label's bottom-right corner is the window's colour again, so
            // the label adds no background around its text.
            QCOMPARE(shot.pixelColor(link.label->geometry().bottomRight() + QPoint(1, 1)), QColor(128, 255, 255));
        }
    }

    void helpToWorldViewAndBack()
    {
        Folder folder;
        folder.writeAll();
        Windows w;
        bool helpOpenUnderWorld = false;
        bool helpOpenAfterWorld = false;
        std::optional<QPoint> worldPosition;
        QWindow* worldTransientParent = nullptr;
        QWindow* helpTransientParent = nullptr;
        Script script;
        // Three steps. The help window clicks the world link. The world window records its state
        // and closes as the title-bar button would. Then the help window, shown again, takes
        // Return.
        script
            .then(kHelp,
                [&](QWidget* window) {
                    // The help window belongs to the main window, and the world window to the help
                    // window, as the comparisons below check.
                    helpTransientParent = window->windowHandle()->transientParent();
                    click(w.form2->ui.Label1);
                })
            .then(kWorld,
                [&](QWidget* window) {
                    helpOpenUnderWorld = w.form2->isVisible();
                    worldPosition = window->frameGeometry().topLeft();
                    worldTransientParent = window->windowHandle()->transientParent();
                    window->close(); // the title bar's close button
                })
            .then(kHelp, [&](QWidget* window) {
                helpOpenAfterWorld = window->isVisible();
                press(window, Qt::Key_Return);
            });
        openHelp(w, script);
        QVERIFY2(script.finished(), qPrintable(script.report()));
        QVERIFY(helpOpenUnderWorld);
        QVERIFY(helpOpenAfterWorld);
        // The world window's own fixed position, not centred.
        QCOMPARE(*worldPosition, QPoint(208, 120));
        QCOMPARE(helpTransientParent, w.form1->windowHandle());
        QCOMPARE(worldTransientParent, w.form2->windowHandle());
        QVERIFY(!w.form2->isVisible());
        QVERIFY(!w.form4->isVisible());
        QVERIFY(w.form1->isVisible());
        QVERIFY(!QApplication::activeModalWidget());

        // Opened again, the help window is where it was, unchanged.
        std::optional<QPoint> again;
        Script second;
        second.then(kHelp, [&](QWidget* window) {
            again = window->frameGeometry().topLeft();
            // A direct click on OK closes it.
            click(w.form2->ui.BitBtn1);
        });
        openHelp(w, second);
        QVERIFY2(second.finished(), qPrintable(second.report()));
        QCOMPARE(*again, QPoint(328, 128));
    }

    void howToPlay_data()
    {
        QTest::addColumn<int>("key");
        QTest::newRow("Enter") << int(Qt::Key_Return);
        QTest::newRow("Escape") << int(Qt::Key_Escape);
    }

    void howToPlay()
    {
        QFETCH(int, key);
        Folder folder;
        folder.writeAll();
        Windows w;
        SeenBox box;
        bool helpStillOpen = false;
        Script script;
        // The help window clicks the how-to link. The box is recorded and answered with the row's
        // key, and the help window then takes Return.
        script.then(kHelp, [&](QWidget*) { click(w.form2->ui.Label2); })
            .then(kTitle,
                [&](QWidget* window) {
                    auto* message = qobject_cast<QMessageBox*>(window);
                    box.text = message ? message->text() : QString();
                    // A window that is not a message box records Critical and no buttons, so the
                    // checks below fail for it.
                    box.icon = message ? message->icon() : QMessageBox::Critical;
                    box.buttonCount = message ? int(message->buttons().size()) : 0;
                    box.framePosition = window->frameGeometry().topLeft();
                    box.frameSize = window->frameGeometry().size();
                    box.screenSize = window->screen()->geometry().size();
                    // Either key closes the one-button box, and control returns to the help
                    // window, still open.
                    press(window, Qt::Key(key));
                })
            .then(kHelp, [&](QWidget* window) {
                helpStillOpen = window->isVisible();
                press(window, Qt::Key_Return);
            });
        openHelp(w, script);
        QVERIFY2(script.finished(), qPrintable(script.report()));
        QCOMPARE(box.text, QStringLiteral("見たら分かるでしょうが、ボタン押すだけです。"));
        QCOMPARE(box.icon, QMessageBox::NoIcon);
        QCOMPARE(box.buttonCount, 1);
        // Centred with integer halves of the screen and frame sizes.
        QCOMPARE(box.framePosition,
            QPoint(box.screenSize.width() / 2 - box.frameSize.width() / 2,
                box.screenSize.height() / 2 - box.frameSize.height() / 2));
        QVERIFY(helpStillOpen);
    }

    void escapeClosesNeitherWindow_data()
    {
        QTest::addColumn<bool>("version");
        QTest::newRow("help window") << false;
        QTest::newRow("version window") << true;
    }

    void escapeClosesNeitherWindow()
    {
        QFETCH(bool, version);
        Folder folder;
        folder.writeAll();
        Windows w;
        bool openAfterEscape = false;
        bool closedByEnter = false;
        const auto escapeThenEnter = [&](QWidget* window) {
            press(window, Qt::Key_Escape);
            // Lets any close that Escape queued take effect before visibility is read.
            QCoreApplication::processEvents();
            openAfterEscape = window->isVisible();
            // At once: no event needs to run before it is hidden.
            press(window, Qt::Key_Return);
            closedByEnter = !window->isVisible();
        };
        Script script;
        if (version) {
            // The version window is reached through the help window's version link, and the help
            // window takes Return at the end.
            script.then(kHelp, [&](QWidget*) { click(w.form2->ui.Label3); })
                .then(kVersion, escapeThenEnter)
                .then(kHelp, [](QWidget* window) { press(window, Qt::Key_Return); });
        } else {
            script.then(kHelp, escapeThenEnter);
        }
        openHelp(w, script);
        QVERIFY2(script.finished(), qPrintable(script.report()));
        QVERIFY(openAfterEscape);
        QVERIFY(closedByEnter);
        if (version)
            QCOMPARE(w.about->result(), int(QDialog::Accepted));
    }

    void versionWindow()
    {
        Folder folder;
        folder.writeAll();
        Windows w;
        TAboutBox& a = *w.about;
        // Fixed at 320 by 170, with the same dialog border as the help window.
        verifyDialogBorder(&a, QSize(320, 170));
        QCOMPARE(a.windowTitle(), kVersion);
        QCOMPARE(a.font().pixelSize(), 13);
        QCOMPARE(a.ui.ProductName->Caption(), QStringLiteral("ルミカータ"));
        QCOMPARE(a.ui.Version->Caption(), QStringLiteral("Version 1.0"));
        QCOMPARE(a.ui.Copyright->Caption(), QStringLiteral("制作"));
        // Each credit: the role, three spaces, then the makers.
        const QStringList roles
            = {QStringLiteral("プログラム"), QStringLiteral("グラフィック"), QStringLiteral("ボイス")};
        const std::vector<TLabel*> credits = {a.ui.Label1, a.ui.Label2, a.ui.Label3};
        for (std::size_t i = 0; i < credits.size(); ++i) {
            const QString caption = credits[i]->Caption();
            // The role, exactly three spaces, then a non-space. A role followed by four spaces
            // fails, since the character after the third space must not be a space.
            QVERIFY2(caption.startsWith(roles[int(i)] + QStringLiteral("   ")), qPrintable(caption));
            QVERIFY(caption.size() > roles[int(i)].size() + 3);
            QVERIFY(caption.at(roles[int(i)].size() + 3) != QLatin1Char(' '));
        }
        // A panel at (11, 11), 302 by 150, with a raised inner and a lowered outer bevel.
        QCOMPARE(a.ui.Panel1->geometry(), QRect(11, 11, 302, 150));
        QCOMPARE(a.ui.Panel1->BevelInner(), TPanel::bvRaised);
        QCOMPARE(a.ui.Panel1->BevelOuter(), TPanel::bvLowered);
        // The picture's fixed 73 by 65 box, which versionPictureIsStretched fills.
        QCOMPARE(a.ui.Image1->geometry(), QRect(8, 8, 73, 65));
        QCOMPARE(a.ui.OKButton->geometry(), QRect(242, 126, 55, 27));

        QWidget* focus = nullptr;
        bool isDefault = false;
        QImage shot;
        Script script;
        script.then(kHelp, [&](QWidget*) { click(w.form2->ui.Label3); })
            .then(kVersion,
                [&](QWidget* window) {
                    focus = QApplication::focusWidget();
                    isDefault = a.ui.OKButton->isDefault();
                    shot = window->grab().toImage();
                    press(window, Qt::Key_Return);
                })
            .then(kHelp, [](QWidget* window) { press(window, Qt::Key_Return); });
        openHelp(w, script);
        QVERIFY2(script.finished(), qPrintable(script.report()));
        QCOMPARE(focus, a.ui.OKButton);
        QVERIFY(isDefault);
        // The OK button is drawn above the panel it lies on.
        const QImage button = a.ui.OKButton->grab().toImage().convertToFormat(QImage::Format_RGB32);
        // The window's pixels under the button match the button's own grab, so nothing is painted
        // over the button.
        QCOMPARE(shot.copy(a.ui.OKButton->geometry()).convertToFormat(QImage::Format_RGB32), button);
        // (5, 5) lies outside the panel, which starts at 11, and shows the button-face colour.
        QCOMPARE(shot.pixelColor(5, 5), clBtnFace());
    }

    void versionWindowKeepsItsPosition()
    {
        Folder folder;
        folder.writeAll();
        Windows w;
        std::optional<QPoint> first, expectedFirst, second;
        const QPoint movedTo(40, 30);
        Script script;
        script.then(kHelp, [&](QWidget*) { click(w.form2->ui.Label3); })
            .then(kVersion,
                [&](QWidget* window) {
                    first = window->frameGeometry().topLeft();
                    // The expected first position, centred on the window's screen.
                    expectedFirst = centred(window);
                    // Moved while open; the second opening must keep this point instead of
                    // centring again.
                    window->move(movedTo);
                    press(window, Qt::Key_Return);
                })
            .then(kHelp, [&](QWidget*) { click(w.form2->ui.Label3); })
            .then(kVersion,
                [&](QWidget* window) {
                    second = window->frameGeometry().topLeft();
                    window->close();
                })
            .then(kHelp, [](QWidget* window) { press(window, Qt::Key_Return); });
        openHelp(w, script);
        QVERIFY2(script.finished(), qPrintable(script.report()));
        QCOMPARE(*first, *expectedFirst);
        QCOMPARE(*second, movedTo);
    }

    void versionPictureIsStretched_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("indexed");
        // Sizes smaller than, equal to and larger than the 73 by 65 box, and of extreme shape, in
        // 24-bit and 8-bit files.
        QTest::newRow("1 x 1") << QSize(1, 1) << false;
        QTest::newRow("73 x 65") << QSize(73, 65) << false;
        QTest::newRow("300 x 200") << QSize(300, 200) << false;
        QTest::newRow("2000 x 10") << QSize(2000, 10) << false;
        QTest::newRow("7 x 900") << QSize(7, 900) << false;
        QTest::newRow("8-bit, 300 x 200") << QSize(300, 200) << true;
        QTest::newRow("8-bit, 7 x 900") << QSize(7, 900) << true;
    }

    void versionPictureIsStretched()
    {
        QFETCH(QSize, size);
        QFETCH(bool, indexed);
        Folder folder;
        folder.picture(QStringLiteral("ver.bmp"), size, indexed);
        ModalWatcher watcher;
        TAboutBox about;
        // Every size loads without an error box.
        QVERIFY(watcher.seen().empty());
        // The picture keeps its own size; only drawing stretches it.
        QCOMPARE(about.ui.Image1->Picture().size(), size);
        const QImage shot = about.ui.Image1->grab().toImage();
        // The grab has the widget's size, whatever the picture's size.
        QCOMPARE(shot.size(), QSize(73, 65));
        QCOMPARE(shot.pixelColor(0, 0), kLeft);
        QCOMPARE(shot.pixelColor(0, 64), kLeft);
        // The right column comes from the picture's right half, except at one pixel wide, where
        // halves makes everything kLeft. A 7 by 900 file still shows kRight at x = 72.
        QCOMPARE(shot.pixelColor(72, 0), size.width() > 1 ? kRight : kLeft);
        QCOMPARE(shot.pixelColor(72, 64), size.width() > 1 ? kRight : kLeft);
    }

    void worldPictureIsClippedNotScaled_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("indexed");
        QTest::newRow("larger, clipped") << QSize(400, 300) << false;
        QTest::newRow("smaller, background around") << QSize(100, 50) << false;
        QTest::newRow("exact") << QSize(305, 209) << false;
        QTest::newRow("8-bit, larger, clipped") << QSize(400, 300) << true;
        QTest::newRow("8-bit, smaller") << QSize(100, 50) << true;
    }

    void worldPictureIsClippedNotScaled()
    {
        QFETCH(QSize, size);
        QFETCH(bool, indexed);
        Folder folder;
        folder.picture(QStringLiteral("s_1.bmp"), size, indexed);
        // An empty text file loads without a box, as emptyWorldText shows, so the picture is the
        // only content.
        folder.write(QStringLiteral("v_1.txt"), "");
        TForm4 form;
        // The expected pixels are rebuilt with the same halves the file was written from.
        const QImage picture = halves(size);
        const QImage shot = form.grab().toImage();
        const QRect image = form.ui.Image1->geometry();
        // The picture box is fixed at the window's origin.
        QCOMPARE(image, QRect(0, 0, 305, 209));
        // Everything left of the text box, and the row below the picture.
        for (int y = 0; y < form.height(); ++y) {
            // Each pixel is the picture's own pixel at the same coordinates, or button face
            // outside the box or past the picture's size. A 400 by 300 file is cut at 305 by 209.
            // A 100 by 50 file leaves face colour to its right and below, and at 305 by 209 only
            // the row beneath the box shows face.
            for (int x = 0; x < 312; ++x) {
                const QPoint p(x, y);
                const bool drawn = image.contains(p) && x < size.width() && y < size.height();
                const QColor expected = drawn ? picture.pixelColor(p) : clBtnFace();
                if (shot.pixelColor(p) != expected)
                    QFAIL(qPrintable(QStringLiteral("at %1,%2").arg(x).arg(y)));
            }
        }
    }

    void creditsClearOfOKButton()
    {
        // The labels size themselves to their texts in the installed fonts:
        // none may run under the OK button or past the panel's bevels.
        Folder folder;
        folder.writeAll();
        TAboutBox about;
        about.show(); // the labels fit themselves to their texts as they show
        const QRect button = about.ui.OKButton->geometry();
        // The panel shrunk by 2 pixels on each side, so a label touching a bevel fails.
        const QRect inside = about.ui.Panel1->geometry().adjusted(2, 2, -2, -2);
        const auto labels = about.ui.Panel1->findChildren<TLabel*>();
        // All six labels on the panel are checked.
        QCOMPARE(labels.size(), 6);
        for (TLabel* label : labels) {
            // Each label's rectangle in window coordinates, where the button's geometry and the
            // panel's are compared.
            const QRect rect(label->mapTo(&about, QPoint(0, 0)), label->size());
            QVERIFY2(!rect.intersects(button), qPrintable(label->Caption()));
            QVERIFY2(inside.contains(rect), qPrintable(label->Caption()));
            for (TLabel* other : labels) {
                if (other != label)
                    QVERIFY2(!label->geometry().intersects(other->geometry()), qPrintable(label->Caption()));
            }
        }
    }

    void okButtonLayouts()
    {
        Folder folder;
        folder.writeAll();
        TForm2 help;
        TAboutBox about;
        for (TBitBtn* button : {help.ui.BitBtn1, about.ui.OKButton}) {
            // glyphRect and captionRect are the button's own layout. The checks keep them apart
            // and each vertically centred within a pixel.
            const QRect glyph = button->glyphRect();
            const QRect caption = button->captionRect();
            QVERIFY(!glyph.isEmpty());
            QVERIFY(caption.width() > 0);
            QVERIFY(glyph.right() < caption.left());
            QVERIFY(std::abs(glyph.top() - (button->height() - 1 - glyph.bottom())) <= 1);
            QVERIFY(std::abs(caption.top() - (button->height() - 1 - caption.bottom())) <= 1);

            // The glyph is drawn where the layout puts it.
            const QImage shot = button->grab().toImage();
            const QImage icon = button->icon().pixmap(glyph.size()).toImage();
            // Only fully opaque icon pixels are compared with the grab at the glyph's place. At
            // least nine in ten must match, so 200 opaque pixels need 180 matches.
            int opaque = 0, matching = 0;
            for (int y = 0; y < icon.height(); ++y) {
                for (int x = 0; x < icon.width(); ++x) {
                    if (qAlpha(icon.pixel(x, y)) != 255)
                        continue;
                    ++opaque;
                    matching += shot.pixel(glyph.topLeft() + QPoint(x, y)) == (icon.pixel(x, y) | 0xff000000);
                }
            }
            QVERIFY(opaque > 0);
            QVERIFY2(matching * 10 >= opaque * 9, qPrintable(button->objectName()));

            // Qt's own check mark, whatever the desktop's icon theme says.
            const QImage builtIn(QStringLiteral(":/qt-project.org/styles/commonstyle/images/standardbutton-ok-16.png"));
            QVERIFY(!builtIn.isNull());
            // Both images are converted to one premultiplied format, so the icon must equal Qt's
            // image pixel for pixel.
            QCOMPARE(
                button->icon().pixmap(QSize(16, 16)).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied),
                builtIn.convertToFormat(QImage::Format_ARGB32_Premultiplied));
        }

        // BitBtn1: glyph and caption centred together, 4 pixels apart.
        const QRect glyph1 = help.ui.BitBtn1->glyphRect(), caption1 = help.ui.BitBtn1->captionRect();
        // The glyph and caption are 4 pixels apart, and the margins left of the glyph and right of
        // the caption differ by at most one.
        QCOMPARE(caption1.left() - glyph1.right() - 1, 4);
        QVERIFY(std::abs(glyph1.left() - (help.ui.BitBtn1->width() - 1 - caption1.right())) <= 1);
        // OKButton: glyph 2 pixels from the left, caption centred in the rest.
        const QRect glyph2 = about.ui.OKButton->glyphRect(), caption2 = about.ui.OKButton->captionRect();
        // The OK button's glyph sits at x = 2. The caption's room left of it, from the glyph's
        // right edge, and right of it, to the button's edge, differ by at most one.
        QCOMPARE(glyph2.left(), 2);
        QVERIFY(std::abs((caption2.left() - glyph2.right() - 1) - (about.ui.OKButton->width() - 1 - caption2.right()))
            <= 1);
    }

    void longWorldTextWrapsAndScrolls()
    {
        Folder folder;
        folder.writeAll();
        QString expected;
        // Thirty paragraphs, each longer than the view is wide, so wrapping and scrolling both
        // happen.
        folder.write(QStringLiteral("v_1.txt"), longText(30, &expected));
        Windows w;
        TMemo* memo = w.form4->ui.Memo1;
        QCOMPARE(memo->Text(), expected);

        struct Opened {
            bool focused = false;
            int selection = -1;
            int caret = -1;
            QString firstLine, secondLine;
            int widest = 0;
            QRect textRect;
        } opened;
        std::vector<int> scrolls, lines;
        bool caretInView = true;
        const int presses = 30;
        Script script;
        script.then(kHelp, [&](QWidget*) { click(w.form2->ui.Label1); })
            .then(kWorld,
                [&](QWidget* window) {
                    // Read inside the step, while the world window is open.
                    opened.focused = QApplication::focusWidget() == memo;
                    opened.selection = memo->SelLength();
                    opened.caret = memo->CaretPos();
                    opened.firstLine = memo->LineText(0);
                    opened.secondLine = memo->LineText(1);
                    opened.textRect = memo->textRect();
                    const QFontMetricsF metrics(memo->font());
                    // Measures the first 40 visual lines, each rounded up to whole pixels; none
                    // may be wider than the text area.
                    for (int i = 0; i < 40; ++i)
                        opened.widest
                            = std::max(opened.widest, int(std::ceil(metrics.horizontalAdvance(memo->LineText(i)))));
                    scrolls.push_back(memo->TopLine());
                    lines.push_back(memo->CaretLine());
                    // After each Down, the top line, the caret's line and whether the caret
                    // rectangle lies in view are recorded.
                    for (int i = 0; i < presses; ++i) {
                        QTest::keyClick(memo, Qt::Key_Down);
                        scrolls.push_back(memo->TopLine());
                        lines.push_back(memo->CaretLine());
                        caretInView &= memo->contentsRect().contains(memo->cursorRect());
                    }
                    window->close();
                })
            .then(kHelp, [](QWidget* window) { press(window, Qt::Key_Return); });
        openHelp(w, script);
        QVERIFY2(script.finished(), qPrintable(script.report()));

        QVERIFY(opened.focused);
        QCOMPARE(opened.selection, 0);
        QCOMPARE(opened.caret, 0);
        // The first paragraph wraps at the box's width, between characters.
        QVERIFY(!opened.secondLine.isEmpty());
        // The first two visual lines together begin the text, so the line break loses nothing.
        QVERIFY(expected.startsWith(opened.firstLine + opened.secondLine));
        QVERIFY2(opened.widest <= opened.textRect.width(), qPrintable(QString::number(opened.widest)));
        // An inner margin keeps the text off the sunken border.
        QVERIFY(opened.textRect.left() > memo->contentsRect().left());

        // Each Down moves the caret one line; the view stays until the caret
        // would leave it, then follows it one line a press.
        QCOMPARE(scrolls.front(), 0);
        bool scrolling = false;
        // The caret's line must equal the press count. Scroll steps may be 0 until the first 1,
        // then must be 1 on every press. With ten lines in view, presses 1 to 9 do not scroll, and
        // each press from the tenth on scrolls by one.
        for (int i = 1; i <= presses; ++i) {
            QCOMPARE(lines[i], i);
            const int step = scrolls[i] - scrolls[i - 1];
            if (scrolling)
                QCOMPARE(step, 1);
            else
                QVERIFY(step == 0 || step == 1);
            scrolling |= step == 1;
        }
        QVERIFY2(scrolling, "thirty lines down the text has scrolled");
        QVERIFY(caretInView);
    }

    void emptyWorldText()
    {
        Folder folder;
        folder.writeAll();
        folder.write(QStringLiteral("v_1.txt"), "");
        ModalWatcher watcher;
        TForm4 form;
        // An empty file is no error: no box opens.
        QVERIFY(watcher.seen().empty());
        QVERIFY(form.ui.Memo1->Text().isEmpty());
        // The picture loads regardless of the empty text.
        QVERIFY(!form.ui.Image1->Picture().isNull());
    }

    void memoKeepsTextWhenLoadFails_data()
    {
        QTest::addColumn<QByteArray>("contents"); // empty: no file at all
        QTest::addColumn<QString>("error");
        // A missing file and a file of 1024 × 1024 + 1 bytes each raise their own message.
        QTest::newRow("missing") << QByteArray() << QStringLiteral("ﾌｧｲﾙ w.txt は開けません");
        QTest::newRow("too large") << QByteArray(1024 * 1024 + 1, 'a')
                                   << QStringLiteral("文字列の大きさが ﾒﾓ の制限を越えました");
    }

    void memoKeepsTextWhenLoadFails()
    {
        QFETCH(QByteArray, contents);
        QFETCH(QString, error);
        Folder folder;
        // Empty contents write nothing, so the file is absent.
        if (!contents.isEmpty())
            folder.write(QStringLiteral("w.txt"), contents);
        TMemo memo;
        // Text set beforehand must survive a failed load.
        memo.setText(QStringLiteral("前のテキスト"));
        QString raised;
        try {
            memo.LoadFromFile(QStringLiteral("w.txt"));
        } catch (const Exception& e) {
            // The message is read as UTF-8 to compare with the expected text.
            raised = QString::fromUtf8(e.what());
        }
        QCOMPARE(raised, error);
        QCOMPARE(memo.Text(), QStringLiteral("前のテキスト"));
    }

    void memoSameTextChangesNothing()
    {
        Folder folder;
        QString text;
        folder.write(QStringLiteral("w.txt"), longText(20, &text));
        TMemo memo;
        memo.resize(241, 193);
        memo.LoadFromFile(QStringLiteral("w.txt"));
        // Reloading the same content leaves the caret where it was, while different content resets
        // it to 0.
        memo.setCaretPos(25);

        memo.LoadFromFile(QStringLiteral("w.txt"));
        QCOMPARE(memo.CaretPos(), 25);

        // CR LF, a bare CR and a bare LF each become one '\n' in Text(), and the empty line
        // between two CR LF stays.
        folder.write(QStringLiteral("w.txt"), "\x82\xa0\r\n\r\nb\rc\nd");
        memo.LoadFromFile(QStringLiteral("w.txt"));
        QCOMPARE(memo.Text(), QStringLiteral("あ\n\nb\nc\nd"));
        QCOMPARE(memo.CaretPos(), 0);
    }

    void startUp_data()
    {
        QTest::addColumn<QStringList>("files"); // "bad s_1.bmp": not a bitmap
        QTest::addColumn<QStringList>("boxes");
        QTest::addColumn<bool>("textLoaded");
        QTest::addColumn<bool>("worldPicture");
        QTest::addColumn<bool>("versionPicture");

        const QString ver = QStringLiteral("ver.bmp"), s1 = QStringLiteral("s_1.bmp"), v1 = QStringLiteral("v_1.txt");
        // Each row lists the files present and the boxes expected, in order. When s_1.bmp fails,
        // the text is not loaded either, and no box names v_1.txt. A missing v_1.txt alone gives
        // its own box.
        QTest::newRow("every file") << QStringList {ver, s1, v1} << QStringList {} << true << true << true;
        QTest::newRow("no ver.bmp") << QStringList {s1, v1}
                                    << QStringList {QStringLiteral("ﾌｧｲﾙ ver.bmp は開けません.")} << true << true
                                    << false;
        QTest::newRow("no s_1.bmp") << QStringList {ver, v1}
                                    << QStringList {QStringLiteral("ﾌｧｲﾙ s_1.bmp は開けません.")} << false << false
                                    << true;
        QTest::newRow("no v_1.txt") << QStringList {ver, s1}
                                    << QStringList {QStringLiteral("ﾌｧｲﾙ v_1.txt は開けません.")} << false << true
                                    << true;
        QTest::newRow("s_1.bmp not a bitmap")
            << QStringList {ver, QStringLiteral("bad s_1.bmp"), v1}
            << QStringList {QStringLiteral("ﾋﾞｯﾄﾏｯﾌﾟｲﾒｰｼﾞが不正です.")} << false << false << true;
        QTest::newRow("empty folder") << QStringList {}
                                      << QStringList {QStringLiteral("ﾌｧｲﾙ ver.bmp は開けません."),
                                             QStringLiteral("ﾌｧｲﾙ s_1.bmp は開けません.")}
                                      << false << false << false;
    }

    void startUp()
    {
        QFETCH(QStringList, files);
        QFETCH(QStringList, boxes);
        QFETCH(bool, textLoaded);
        QFETCH(bool, worldPicture);
        QFETCH(bool, versionPicture);

        Folder folder;
        for (const QString& file : files) {
            if (file == QStringLiteral("ver.bmp") || file == QStringLiteral("s_1.bmp"))
                folder.picture(file, QSize(20, 10));
            else if (file == QStringLiteral("bad s_1.bmp"))
                folder.write(QStringLiteral("s_1.bmp"), QByteArray("NOT A BITMAP").leftJustified(64, '.'));
            else
                folder.write(file, "abc\r\n" + kAiueo);
        }

        struct Box {
            QString text;
            QString title;
            QMessageBox::Icon icon;
            bool mainVisible;
        };
        std::vector<Box> seen;
        // Each box is recorded with whether the main window was shown at that moment, then
        // answered with Return.
        ModalWatcher watcher([&](QWidget* modal, const SeenBox& box) {
            // Form1 is tested before use, so a box opened before it is set records false.
            seen.push_back({box.text, box.title, box.icon, Form1 && Form1->isVisible()});
            return test::pressKey(Qt::Key_Return)(modal, box);
        });

        // Once the main window shows, note what the windows hold, and end.
        bool mainShown = false;
        QString text;
        bool hasWorldPicture = false, hasVersionPicture = false;
        QTimer probe;
        probe.setInterval(10);
        // Polls every 10 ms until the main window is shown with no modal window open. It then
        // records what the windows loaded and closes the main window, so that run returns.
        QObject::connect(&probe, &QTimer::timeout, [&] {
            if (!Form1 || !Form1->isVisible() || QApplication::activeModalWidget())
                return;
            probe.stop();
            mainShown = true;
            text = Form4->ui.Memo1->Text();
            hasWorldPicture = !Form4->ui.Image1->Picture().isNull();
            hasVersionPicture = !AboutBox->ui.Image1->Picture().isNull();
            Form1->close();
        });
        probe.start();
        // run must return 0 once the main window closes.
        QCOMPARE(pikora::run(*pikora::Application()), 0);

        QVERIFY(mainShown);
        QStringList texts;
        for (const Box& box : seen) {
            texts << box.text;
            QCOMPARE(box.title, kTitle);
            QCOMPARE(box.icon, QMessageBox::Critical);
            QVERIFY2(!box.mainVisible, "start-up errors show before the main window");
        }
        QCOMPARE(texts, boxes);
        // The text after start-up, with CR LF turned into '\n', or empty when it was not loaded.
        QCOMPARE(text, textLoaded ? QStringLiteral("abc\nあいうえお") : QString());
        QCOMPARE(hasWorldPicture, worldPicture);
        QCOMPARE(hasVersionPicture, versionPicture);
    }

    void contentsReadOnlyAtStartUp()
    {
        Folder folder;
        folder.writeAll();
        QString worldText;
        QSize worldPicture, versionPicture;
        Script script;
        // The help window opens the world window, then the version window; each records what it
        // holds, then closes.
        script.then(kHelp, [&](QWidget*) { click(Form2->ui.Label1); })
            .then(kWorld,
                [&](QWidget* window) {
                    worldText = Form4->ui.Memo1->Text();
                    worldPicture = Form4->ui.Image1->Picture().size();
                    window->close();
                })
            .then(kHelp, [&](QWidget*) { click(Form2->ui.Label3); })
            .then(kVersion,
                [&](QWidget* window) {
                    versionPicture = AboutBox->ui.Image1->Picture().size();
                    press(window, Qt::Key_Return);
                })
            .then(kHelp, [](QWidget* window) { press(window, Qt::Key_Return); });
        ModalWatcher watcher(script.action());

        QTimer probe;
        probe.setInterval(10);
        QObject::connect(&probe, &QTimer::timeout, [&] {
            if (!Form1 || !Form1->isVisible() || QApplication::activeModalWidget())
                return;
            probe.stop();
            // The files are removed before the help window opens, so the windows must show what
            // they loaded at start-up.
            for (const QString& name :
                {QStringLiteral("ver.bmp"), QStringLiteral("s_1.bmp"), QStringLiteral("v_1.txt")})
                folder.remove(name);
            // Emitted from the poll, so the whole script runs inside this timer call before the
            // main window closes.
            emit Form1->ui.Panel3->OnClick();
            Form1->close();
        });
        probe.start();
        QCOMPARE(pikora::run(*pikora::Application()), 0);

        QVERIFY2(script.finished(), qPrintable(script.report()));
        QCOMPARE(worldText, QStringLiteral("abc\nあいうえお"));
        QCOMPARE(worldPicture, QSize(50, 40));
        QCOMPARE(versionPicture, QSize(40, 30));
    }

    void nestedModality()
    {
        Folder folder;
        folder.writeAll();
        Windows w;
        // Only whether a click arrives matters here, not what Next does.
        QObject::disconnect(w.form1->ui.Panel4, &TPanel::OnClick, w.form1, nullptr);
        QSignalSpy nextClicks(w.form1->ui.Panel4, &TPanel::OnClick);
        QSignalSpy howToPlayClicks(w.form2->ui.Label2, &TLabel::OnClick);
        TTimer timer;
        // The timer's ticks show that the event loop keeps running under each modal window.
        QSignalSpy ticks(&timer, &TTimer::OnTimer);
        timer.setInterval(20);

        int clicksUnderHelp = -1, clicksUnderWorld = -1, helpClicksUnderWorld = -1;
        int ticksUnderHelp = 0, ticksUnderWorld = 0;
        Script script;
        script
            .then(kHelp,
                [&](QWidget*) {
                    // A window-system click on Next, beneath the help window, must not arrive.
                    clickThroughWindowSystem(w.form1->ui.Panel4);
                    // Three ticks under the modal window; by then the click
                    // has long been delivered, if it gets through at all.
                    const int before = int(ticks.count());
                    // Waits up to 10 seconds for three ticks.
                    QTRY_VERIFY_WITH_TIMEOUT(int(ticks.count()) - before >= 3, 10000);
                    ticksUnderHelp = int(ticks.count()) - before;
                    clicksUnderHelp = int(nextClicks.count());
                    click(w.form2->ui.Label1);
                })
            .then(kWorld,
                [&](QWidget* window) {
                    // Under the world window, both the main window's Next and the help window's
                    // how-to link must stay unclicked.
                    clickThroughWindowSystem(w.form1->ui.Panel4);
                    clickThroughWindowSystem(w.form2->ui.Label2);
                    const int before = int(ticks.count());
                    QTRY_VERIFY_WITH_TIMEOUT(int(ticks.count()) - before >= 3, 10000);
                    ticksUnderWorld = int(ticks.count()) - before;
                    clicksUnderWorld = int(nextClicks.count());
                    helpClicksUnderWorld = int(howToPlayClicks.count());
                    window->close();
                })
            .then(kHelp, [](QWidget* window) { press(window, Qt::Key_Return); });
        openHelp(w, script);
        QVERIFY2(script.finished(), qPrintable(script.report()));

        QCOMPARE(clicksUnderHelp, 0);
        QCOMPARE(clicksUnderWorld, 0);
        QCOMPARE(helpClicksUnderWorld, 0);
        QVERIFY2(ticksUnderHelp >= 3, qPrintable(QString::number(ticksUnderHelp)));
        QVERIFY2(ticksUnderWorld >= 3, qPrintable(QString::number(ticksUnderWorld)));

        // The same click with nothing modal open does arrive.
        clickThroughWindowSystem(w.form1->ui.Panel4);
        // With nothing modal, the same window-system click reaches Next once.
        QCOMPARE(nextClicks.count(), 1);
    }
};

PIKORA_TEST_MAIN(TestHelpWindows)
#include "tst_helpwindows.moc"
