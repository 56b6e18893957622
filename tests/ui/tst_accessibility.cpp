// What a screen reader and a keyboard user get: the accessible objects of
// every window (role, name, actions, visibility), the press action, the bar
// panels' keyboard focus and its mark, and the message boxes' width and text.

#include "components/Dispatch.h"
#include "components/Image.h"
#include "components/Label.h"
#include "components/Panel.h"
#include "tests/support/Fixtures.h"
#include "tests/support/ModalBoxes.h"
#include "tests/support/TestMain.h"
#include "tests/support/Windows.h"
#include "ui/Unit1.h"
#include "ui/Unit2.h"
#include "ui/Unit3.h"
#include "ui/Unit4.h"

#include <QAccessible>
#include <QDir>
#include <QFontMetrics>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QTemporaryDir>
#include <QTimer>

#include <memory>
#include <optional>

using namespace pikora;
using pikora::test::ModalWatcher;
using pikora::test::SeenBox;

namespace {

// The caption every message box in these tests carries. Box titles are compared with it, and
// captionRoom measures it.
const QString kTitle = QStringLiteral("PIKORA!");

// The four windows as start-up makes them, in a folder of small content
// files that is the current one while they live; the main window shown and active.
class Program {
public:
    // Switches the working directory to the temporary folder before the windows are built, so that
    // files named without a folder resolve here. With withFirstScene false no s_1.bmp exists,
    // which makes Next fail to load its scene, as pressErrorGoesToTheErrorBox relies on.
    explicit Program(bool withFirstScene = true) : m_previous(QDir::currentPath())
    {
        QDir::setCurrent(m_dir.path());
        test::writeSolidBmp(m_dir.filePath(QStringLiteral("ver.bmp")), 20, 10, Qt::gray);
        if (withFirstScene)
            test::writeSolidBmp(m_dir.filePath(QStringLiteral("s_1.bmp")), 30, 20, Qt::red);
        test::writeSolidBmp(m_dir.filePath(QStringLiteral("start.bmp")), 30, 20, Qt::blue);
        test::writeTone(m_dir.filePath(QStringLiteral("start.wav")), 440, 0.1);
        test::writeBytes(m_dir.filePath(QStringLiteral("v_1.txt")), "abc\r\n");
        // Start-up reports a missing scene picture once, for the world view.
        ModalWatcher watcher;
        // The windows are built while the watcher lives, so any box start-up opens is answered.
        // The watcher ends with the constructor, before any test step runs.
        m_windows.emplace();
        // Plain pointers into m_windows; they stay valid only until the destructor resets it.
        form1 = m_windows->form1;
        form2 = m_windows->form2;
        about = m_windows->about;
        form4 = m_windows->form4;
    }
    ~Program()
    {
        // The windows go first, while the folder they read is still current. The directory is then
        // restored before the QTemporaryDir member, destroyed after this body, removes the folder.
        m_windows.reset();
        QDir::setCurrent(m_previous);
    }

    // A path is a window name, then optionally a slash and a child's object name. "Form2/Label1"
    // gives Form2's child Label1, and "Form1" gives the window itself. Any name other than the
    // first three selects form4, and a missing child yields null, which objects() reports with the
    // path.
    QWidget* find(const QString& path) const
    {
        const QString window = path.section(QLatin1Char('/'), 0, 0);
        const QString child = path.section(QLatin1Char('/'), 1);
        QWidget* top = window == QLatin1String("Form1") ? static_cast<QWidget*>(form1)
            : window == QLatin1String("Form2")          ? static_cast<QWidget*>(form2)
            : window == QLatin1String("AboutBox")       ? static_cast<QWidget*>(about)
                                                        : static_cast<QWidget*>(form4);
        return child.isEmpty() ? top : top->findChild<QWidget*>(child);
    }

    // Null when nothing has focus or the focus widget is not a TPanel. Callers still check
    // HasKeyboardFocus, because the window can give a panel focus that HasKeyboardFocus does not
    // report.
    QPointer<TPanel> focusedPanel() const { return qobject_cast<TPanel*>(QApplication::focusWidget()); }

    // Public so that tests reach each window's ui members and click handlers directly.
    TForm1* form1 = nullptr;
    TForm2* form2 = nullptr;
    TAboutBox* about = nullptr;
    TForm4* form4 = nullptr;

private:
    // Declared before m_windows so that it is destroyed after them; the folder outlives the
    // windows that read from it.
    QTemporaryDir m_dir;
    QString m_previous;
    std::optional<test::Windows> m_windows;
};

QAccessibleInterface* accessible(QWidget* widget)
{
    // Null in gives null out, so callers may pass the result of find without a check.
    return widget ? QAccessible::queryAccessibleInterface(widget) : nullptr;
}

bool hasPress(QAccessibleInterface* iface)
{
    // A widget with no action interface counts as having no press action.
    QAccessibleActionInterface* actions = iface->actionInterface();
    return actions && actions->actionNames().contains(QAccessibleActionInterface::pressAction());
}

void press(QWidget* widget)
{
    // Assumes a non-null widget with an action interface. It is only used on panels and links
    // whose objects_data rows have press true.
    accessible(widget)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
}

void key(QWidget* window, Qt::Key k, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    // Keys go to whichever widget has focus, as real typing does. Only when nothing has focus do
    // they go to the window.
    QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : window;
    QTest::keyClick(target, k, modifiers);
}

// Pixels of the window-text colour (black) along the row where a panel's
// focus mark runs, clear of its caption and bevels and of the Exit panel.
int markPixels(TPanel* panel)
{
    // The mark is sought on row 3 of the panel's own grab. Columns start at 4 to clear the left
    // bevel, or 4 past the right edge of the rightmost shown child panel if that is further right,
    // and stop 4 short of the right edge. For an 80-pixel panel with no child, that is columns 4
    // to 75.
    const QImage image = panel->grab().toImage();
    int left = 4;
    for (TPanel* child : panel->findChildren<TPanel*>(Qt::FindDirectChildrenOnly))
        if (!child->isHidden())
            left = std::max(left, child->geometry().right() + 4);
    // Only exact black pixels count, so grey anti-aliased caption edges add nothing.
    int count = 0;
    for (int x = left; x < image.width() - 4; ++x)
        count += image.pixelColor(x, 3) == QColor(Qt::black) ? 1 : 0;
    return count;
}

// A default BoxLook, returned when no message box is measured, fails messageBoxes at its width
// check, since 0 is below captionRoom.
struct BoxLook {
    int width = 0;
    // Both are margins. labelLeft is the label's left x, and labelRight is the columns from the
    // label's right edge to the box's right edge. In a 300-pixel box, a label spanning columns 20
    // to 279 gives 20 and 20.
    int labelLeft = -1, labelRight = -1; // the text's area, from either side
    bool labelCentres = false;
    // Counted across the whole box image on the label's rows, not within the label alone.
    int textLeftGap = -1; // ink-free columns left of the text, inside the box
    int textRightGap = -1;
    bool hasIcon = true;
};

// The box's width and where its text's ink lies, seen while it is open.
BoxLook look(QWidget* modal)
{
    BoxLook result;
    auto* box = qobject_cast<QMessageBox*>(modal);
    // The label is found by the object name QMessageBox gives its text label. Anything that is not
    // a message box, or lacks that child, returns the defaults.
    auto* label = box ? box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label")) : nullptr;
    if (!label)
        return result;
    result.width = box->width();
    result.labelLeft = label->geometry().left();
    result.labelRight = box->width() - 1 - label->geometry().right();
    result.labelCentres = label->alignment().testFlag(Qt::AlignHCenter);
    result.hasIcon = box->icon() != QMessageBox::NoIcon;
    const QImage image = box->grab().toImage();
    // The box's own colour is sampled at (1,1), just inside its corner.
    const QColor background = image.pixelColor(1, 1);
    const QRect rows = label->geometry();
    // Scans column by column. A column holds ink when any pixel on the label's rows is more than
    // 80 grey levels darker than the background, and the break ends only that column's row scan.
    // With ink in columns 40 to 259 of a 300-pixel box, both gaps are 40.
    int first = -1, last = -1;
    for (int x = 0; x < image.width(); ++x)
        for (int y = rows.top(); y <= rows.bottom(); ++y)
            if (qGray(image.pixel(x, y)) < qGray(background.rgb()) - 80) {
                if (first < 0)
                    first = x;
                last = x;
                break;
            }
    if (first >= 0) {
        result.textLeftGap = first;
        result.textRightGap = image.width() - 1 - last;
    }
    return result;
}

// A caption's width in the widest title-bar font of the common window
// managers, a bold 16-pixel one, with four 24-pixel title-bar buttons.
int captionRoom()
{
    // The room is the title's advance in that font plus 96 for the buttons, so a 70-pixel title
    // needs a box at least 166 pixels wide.
    QFont font = QApplication::font();
    font.setPixelSize(16);
    font.setBold(true);
    return QFontMetrics(font).horizontalAdvance(kTitle) + 4 * 24;
}

} // namespace

class TestAccessibility : public QObject {
    Q_OBJECT

private slots:
    // Runs after every test function and data row. A modal window still open means some step never
    // closed it, and it fails the test that left it.
    void cleanup() { QVERIFY(!QApplication::activeModalWidget()); }

    // Role goes in as an int column so it can be compared with the interface's role. Invisible is
    // true for the windows not shown at start-up, and for the hidden Back panel and ending frame.
    void objects_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("role");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("press");
        QTest::addColumn<bool>("invisible");
        const auto row = [](const char* tag, const char* path, QAccessible::Role role, const QString& name, bool press,
                             bool invisible) {
            QTest::newRow(tag) << QString::fromLatin1(path) << int(role) << name << press << invisible;
        };
        // The main window and its title picture carry the product name, the same text as the
        // version window's ProductName caption.
        row("main window", "Form1", QAccessible::Window, QStringLiteral("ルミカータ"), false, false);
        row("title picture", "Form1/Image1", QAccessible::Graphic, QStringLiteral("ルミカータ"), false, false);
        row("ending frame", "Form1/Image2", QAccessible::Graphic, QString(), false, true);
        row("bar", "Form1/Panel1", QAccessible::Pane, QString(), false, false);
        row("Back", "Form1/Panel2", QAccessible::Button, QStringLiteral("←戻る"), true, true);
        row("Help", "Form1/Panel3", QAccessible::Button, QStringLiteral("ヘルプ"), true, false);
        row("Exit", "Form1/Panel5", QAccessible::Button, QStringLiteral("終了"), true, false);
        row("Next", "Form1/Panel4", QAccessible::Button, QStringLiteral("次→"), true, false);
        row("help window", "Form2", QAccessible::Dialog, QStringLiteral("ヘルプ"), false, true);
        row("world link", "Form2/Label1", QAccessible::Link, QStringLiteral("このゲームの世界観について"), true, true);
        row("how-to link", "Form2/Label2", QAccessible::Link, QStringLiteral("遊び方"), true, true);
        row("version link", "Form2/Label3", QAccessible::Link, QStringLiteral("バージョン情報"), true, true);
        row("version window", "AboutBox", QAccessible::Dialog, QStringLiteral("バージョン情報"), false, true);
        row("product", "AboutBox/ProductName", QAccessible::StaticText, QStringLiteral("ルミカータ"), false, true);
        row("version", "AboutBox/Version", QAccessible::StaticText, QStringLiteral("Version 1.0"), false, true);
        row("credits", "AboutBox/Copyright", QAccessible::StaticText, QStringLiteral("制作"), false, true);
        // Graphics in the help windows take their accessible name from the picture file they show.
        row("version picture", "AboutBox/Image1", QAccessible::Graphic, QStringLiteral("ver.bmp"), false, true);
        row("credit panel", "AboutBox/Panel1", QAccessible::Pane, QString(), false, true);
        row("world window", "Form4", QAccessible::Dialog, QStringLiteral("世界観"), false, true);
        row("world picture", "Form4/Image1", QAccessible::Graphic, QStringLiteral("s_1.bmp"), false, true);
    }

    void objects()
    {
        QFETCH(QString, path);
        QFETCH(int, role);
        QFETCH(QString, name);
        QFETCH(bool, press);
        QFETCH(bool, invisible);
        // A fresh program for each row, so that no row sees another's focus or visibility.
        Program program;
        QWidget* widget = program.find(path);
        QVERIFY2(widget, qPrintable(path));
        QAccessibleInterface* iface = accessible(widget);
        QVERIFY(iface && iface->isValid());
        QCOMPARE(int(iface->role()), role);
        QCOMPARE(iface->text(QAccessible::Name), name);
        QCOMPARE(hasPress(iface), press);
        QCOMPARE(bool(iface->state().invisible), invisible);
        // Help links may be pressed but never focused. A pressable panel must be focusable so that
        // Tab can reach it.
        if (qobject_cast<TLabel*>(widget))
            QVERIFY2(!iface->state().focusable, "the help links take no keyboard focus");
        if (qobject_cast<TPanel*>(widget) && press)
            QVERIFY(iface->state().focusable);
        // For graphics, the image interface's description must equal the accessible name.
        if (role == QAccessible::Graphic) {
            QAccessibleImageInterface* image = iface->imageInterface();
            QVERIFY(image);
            QCOMPARE(image->imageDescription(), name);
        }
    }

    void pictureDescriptionFollowsTheScene()
    {
        Program program;
        // The interface is taken once and read after each change, so it must follow the image
        // rather than be replaced.
        QAccessibleInterface* image1 = accessible(program.form1->ui.Image1);
        // Next moves to the first scene. dispatchWatching answers any box the step opens.
        dispatchWatching([&] { program.form1->Panel4Click(); });
        QCOMPARE(image1->text(QAccessible::Name), QStringLiteral("s_1.bmp"));
        QCOMPARE(image1->text(QAccessible::Description), QStringLiteral("s_1.bmp"));
        // Back's picture cannot be read: the old one and its description stay.
        QFile::remove(QStringLiteral("start.bmp"));
        // Back now cannot read its picture, and the name stays on the last scene.
        dispatchWatching([&] { program.form1->Panel2Click(); });
        QCOMPARE(image1->text(QAccessible::Name), QStringLiteral("s_1.bmp"));
    }

    void pressRunsTheClickHandlerLater()
    {
        Program program;
        // Answers any box the handler opens, since the handler runs from the event loop outside
        // the test's own calls.
        ModalWatcher errors;
        press(program.form1->ui.Panel4);
        // Not during the screen reader's call: the handler may open a modal window.
        QCOMPARE(program.form1->StepCount, 0);
        // QTRY spins the event loop until the queued handler has run.
        QTRY_COMPARE(program.form1->StepCount, 1);
        QCOMPARE(program.form1->ui.Image1->Description(), QStringLiteral("s_1.bmp"));
        QCoreApplication::processEvents(); // a second queued press would run here
        QCOMPARE(program.form1->StepCount, 1); // once
    }

    void pressOnAHiddenButtonDoesNothing()
    {
        Program program;
        // A value the comparison below checks is left alone. Back is hidden at start-up, as its
        // objects_data row shows.
        program.form1->StepCount = 3;
        press(program.form1->ui.Panel2);
        QCoreApplication::processEvents(); // where a queued press would run
        QCOMPARE(program.form1->StepCount, 3);
    }

    void pressErrorGoesToTheErrorBox()
    {
        // Without s_1.bmp, Next's load fails. The press must route the error to a critical box
        // that has kTitle as its title and names the file, yet still count the step and leave the
        // main window shown.
        Program program(false);
        ModalWatcher watcher;
        press(program.form1->ui.Panel4);
        QTRY_COMPARE(int(watcher.seen().size()), 1);
        const SeenBox& box = watcher.seen().front();
        QCOMPARE(box.title, kTitle);
        QCOMPARE(box.icon, QMessageBox::Critical);
        QVERIFY2(box.text.contains(QStringLiteral("s_1.bmp")), qPrintable(box.text));
        QCOMPARE(program.form1->StepCount, 1);
        QVERIFY(program.form1->isVisible());
    }

    void pressOpensTheHelpWindowAndItsLinks()
    {
        Program program;
        QStringList seen;
        // The first time the help window is handed over, two presses are queued inside its modal
        // loop. Every later window is answered with Return on its focused widget: first the how-to
        // box, then the help window again once the box closes.
        ModalWatcher watcher([&](QWidget* modal, const SeenBox& box) {
            seen << box.title;
            // Guards the queued key: if the window is destroyed before the timer fires, target is
            // null and nothing is sent.
            QPointer<QWidget> target(modal);
            if (modal == program.form2 && seen.size() == 1) {
                // Next is beneath the modal help window: its press, like a
                // click, runs nothing. Then the how-to-play link is pressed.
                QTimer::singleShot(0, modal, [&] {
                    press(program.form1->ui.Panel4);
                    press(program.form2->ui.Label2);
                });
                return true;
            }
            QTimer::singleShot(0, modal, [target] {
                if (target)
                    QTest::keyClick(target->focusWidget() ? target->focusWidget() : target.data(), Qt::Key_Return);
            });
            return true;
        });
        press(program.form1->ui.Panel3);
        // The press and all that follows run from the event loop, so the test waits for all three
        // windows.
        QTRY_COMPARE(seen.size(), 3);
        QTRY_VERIFY(!program.form2->isVisible());
        QCOMPARE(seen, (QStringList {QStringLiteral("ヘルプ"), kTitle, QStringLiteral("ヘルプ")}));
        // Zero shows that the press on Next, beneath the modal help window, ran nothing.
        QCOMPARE(program.form1->StepCount, 0);
    }

    void helpLinksByKey_data()
    {
        // Each link answers a digit key. The opens column is the title of the window that link
        // shows; the how-to box carries kTitle.
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("link");
        QTest::addColumn<QString>("opens");
        QTest::newRow("1") << int(Qt::Key_1) << QStringLiteral("Label1") << QStringLiteral("世界観");
        QTest::newRow("2") << int(Qt::Key_2) << QStringLiteral("Label2") << kTitle;
        QTest::newRow("3") << int(Qt::Key_3) << QStringLiteral("Label3") << QStringLiteral("バージョン情報");
    }

    void helpLinksByKey()
    {
        QFETCH(int, key);
        QFETCH(QString, link);
        QFETCH(QString, opens);
        Program program;
        QAccessibleInterface* iface = accessible(program.find(QStringLiteral("Form2/") + link));
        // The press action's only key binding is the digit, in QKeySequence's text form.
        QCOMPARE(iface->actionInterface()->keyBindingsForAction(QAccessibleActionInterface::pressAction()),
            QStringList {QKeySequence(key).toString()});
        QStringList seen;
        ModalWatcher watcher([&](QWidget* modal, const SeenBox& box) {
            seen << box.title;
            QPointer<QWidget> target(modal);
            const bool first = seen.size() == 1;
            // first is fixed when the window is handed over, not when the timer fires, so each
            // window keeps its own branch.
            QTimer::singleShot(0, modal, [target, first, key] {
                if (!target)
                    return;
                if (first) // the help window, OK focused: the link's key
                    QTest::keyClick(target->focusWidget(), Qt::Key(key));
                else if (target->windowTitle() == QStringLiteral("世界観"))
                    target->close(); // no button: the window manager closes it
                else
                    QTest::keyClick(target->focusWidget() ? target->focusWidget() : target.data(), Qt::Key_Return);
            });
            return true;
        });
        // Called directly. The help window's modal loop runs inside the call, so by its return
        // every window has been seen and no waiting is needed.
        program.form1->Panel3Click();
        QCOMPARE(seen, (QStringList {QStringLiteral("ヘルプ"), opens, QStringLiteral("ヘルプ")}));
        // The digit pressed a link without moving focus onto either link.
        QVERIFY(!program.form2->ui.Label1->hasFocus() && !program.form2->ui.Label2->hasFocus());
    }

    void tabOrder_data()
    {
        QTest::addColumn<bool>("backShown");
        QTest::addColumn<QStringList>("forward");
        QTest::addColumn<QStringList>("backward");
        // From the unseen start-up focus, Tab lands on Help first and wraps after Next. The
        // backward list starts where the forward one ended, on Help.
        QTest::newRow("title") << false << QStringList {"ヘルプ", "終了", "次→", "ヘルプ"}
                               << QStringList {"次→", "終了", "ヘルプ"};
        // Back shown after the window gave Help its unseen focus.
        QTest::newRow("ending") << true << QStringList {"ヘルプ", "終了", "次→", "←戻る", "ヘルプ"}
                                << QStringList {"←戻る", "次→", "終了", "ヘルプ"};
    }

    void tabOrder()
    {
        QFETCH(bool, backShown);
        QFETCH(QStringList, forward);
        QFETCH(QStringList, backward);
        Program program;
        // Back's visibility is the only difference between the two rows.
        program.form1->ui.Panel2->setVisible(backShown);
        QStringList got;
        for (int i = 0; i < forward.size(); ++i) {
            key(program.form1, Qt::Key_Tab);
            TPanel* panel = program.focusedPanel();
            // A panel counts only while it holds keyboard focus; otherwise "(none)" is recorded,
            // so a stray focus shows in the failure message.
            got << (panel && panel->HasKeyboardFocus() ? panel->Caption() : QStringLiteral("(none)"));
        }
        QCOMPARE(got, forward);
        got.clear();
        for (int i = 0; i < backward.size(); ++i) {
            // Continues from the focus the forward loop left behind.
            key(program.form1, Qt::Key_Backtab, Qt::ShiftModifier);
            TPanel* panel = program.focusedPanel();
            got << (panel && panel->HasKeyboardFocus() ? panel->Caption() : QStringLiteral("(none)"));
        }
        QCOMPARE(got, backward);
    }

    void focusMarkOnlyWithKeyboardFocus()
    {
        Program program;
        ModalWatcher errors;
        TPanel* help = program.form1->ui.Panel3;
        TPanel* next = program.form1->ui.Panel4;
        // None of the three may be marked at start, though the window has already given one of
        // them focus.
        const std::vector<TPanel*> panels {help, program.form1->ui.Panel5, next};
        for (TPanel* panel : panels)
            QVERIFY2(markPixels(panel) == 0, qPrintable(panel->Caption() + QStringLiteral(" is marked at start")));

        key(program.form1, Qt::Key_Tab);
        QVERIFY(help->HasKeyboardFocus());
        // More than 20 black pixels lie on the mark row, where an unmarked panel has none.
        QVERIFY2(markPixels(help) > 20, "the focused panel shows a dotted mark");
        QCOMPARE(markPixels(next), 0);

        // A mouse click runs the handler but takes no focus and draws no mark:
        // the focus, and the mark, stay where the keyboard put them.
        QTest::mouseClick(next, Qt::LeftButton, Qt::NoModifier, next->rect().center());
        QCOMPARE(program.form1->StepCount, 1);
        QVERIFY(!next->hasFocus());
        QCOMPARE(markPixels(next), 0);
        QVERIFY(help->HasKeyboardFocus());
        QVERIFY(markPixels(help) > 20);

        // From Help, two Tabs pass Exit and reach Next; the mark moves with the focus and leaves
        // Help.
        key(program.form1, Qt::Key_Tab);
        key(program.form1, Qt::Key_Tab);
        QVERIFY(next->HasKeyboardFocus());
        QVERIFY(markPixels(next) > 20);
        QCOMPARE(markPixels(help), 0);
    }

    void keysPressOnce_data()
    {
        QTest::addColumn<int>("key");
        // Space, Return and the keypad's Enter must each press exactly once.
        QTest::newRow("Space") << int(Qt::Key_Space);
        QTest::newRow("Enter") << int(Qt::Key_Return);
        QTest::newRow("keypad Enter") << int(Qt::Key_Enter);
    }

    void keysPressOnce()
    {
        QFETCH(int, key);
        Program program;
        ModalWatcher errors; // a voice the test machine cannot play
        TPanel* next = program.form1->ui.Panel4;
        // Before any Tab the focus the window gave is unseen: keys press nothing.
        ::key(program.form1, Qt::Key(key));
        QCOMPARE(program.form1->StepCount, 0);

        // Three Tabs reach Next through Help and Exit, as tabOrder's title row gives.
        for (int i = 0; i < 3; ++i)
            ::key(program.form1, Qt::Key_Tab);
        QVERIFY(next->HasKeyboardFocus());
        QTest::keyPress(next, Qt::Key(key));
        // A held key repeats its press; the repeats run nothing.
        for (int i = 0; i < 3; ++i) {
            // The last constructor argument marks each event as an auto-repeat.
            QKeyEvent repeat(QEvent::KeyPress, key, Qt::NoModifier, QString(), true);
            QApplication::sendEvent(next, &repeat);
        }
        QTest::keyRelease(next, Qt::Key(key));
        // One press and release, with repeats in between, count as a single step. A full click
        // afterwards counts another.
        QCOMPARE(program.form1->StepCount, 1);
        QTest::keyClick(next, Qt::Key(key));
        QCOMPARE(program.form1->StepCount, 2);
    }

    void keyboardExitAndHelp()
    {
        Program program;
        QStringList seen;
        ModalWatcher watcher([&](QWidget* modal, const SeenBox& box) {
            seen << box.title;
            QPointer<QWidget> target(modal);
            QTimer::singleShot(0, modal, [target] {
                if (target)
                    QTest::keyClick(target->focusWidget() ? target->focusWidget() : target.data(), Qt::Key_Return);
            });
            return true;
        });
        // Tab puts keyboard focus on Help, and Space presses it. The help window opens and is
        // answered with Return.
        key(program.form1, Qt::Key_Tab);
        key(program.form1, Qt::Key_Space); // Help
        QTRY_COMPARE(seen, QStringList {QStringLiteral("ヘルプ")});
        QTRY_VERIFY(!program.form2->isVisible());
        // Back in the main window, the focus and its mark are where they were.
        QApplication::setActiveWindow(program.form1);
        QTRY_VERIFY(program.form1->ui.Panel3->HasKeyboardFocus());
        key(program.form1, Qt::Key_Tab);
        QCOMPARE(program.focusedPanel().data(), program.form1->ui.Panel5);
        // Return on Exit opens the farewell box within the key handling, so seen is complete
        // without waiting. Afterwards the main window is hidden.
        key(program.form1, Qt::Key_Return); // Exit
        QCOMPARE(seen, (QStringList {QStringLiteral("ヘルプ"), kTitle}));
        QVERIFY(!program.form1->isVisible());
    }

    void messageBoxes_data()
    {
        QTest::addColumn<QString>("which");
        // Whether the ink of the text shows its centring: the full-width
        // "。" inks only the left of its cell.
        QTest::addColumn<bool>("inkShows");
        // Only the farewell row expects symmetric ink. The how-to row is exempt by its final mark,
        // and the error row returns before that check.
        QTest::newRow("farewell") << QStringLiteral("farewell") << true;
        QTest::newRow("how to play") << QStringLiteral("how to play") << false;
        QTest::newRow("error") << QStringLiteral("error") << false;
    }

    void messageBoxes()
    {
        QFETCH(QString, which);
        QFETCH(bool, inkShows);
        Program program;
        BoxLook seen;
        SeenBox box;
        ModalWatcher watcher([&](QWidget* modal, const SeenBox& s) {
            // Any modal window that is not a message box is closed without being measured.
            if (!qobject_cast<QMessageBox*>(modal)) {
                QTimer::singleShot(0, modal, [modal] { modal->close(); });
                return true;
            }
            // Measured while the box is open, before the queued Return closes it.
            seen = look(modal);
            box = s;
            QTimer::singleShot(0, modal, [modal] { QTest::keyClick(modal->focusWidget(), Qt::Key_Return); });
            return true;
        });
        if (which == QLatin1String("farewell"))
            program.form1->Panel5Click();
        else if (which == QLatin1String("how to play"))
            program.form2->Label2Click();
        else
            showErrorBox(QStringLiteral("Cannot open \"x.bmp\""));
        QCOMPARE(box.title, kTitle);
        // The box must be at least as wide as the caption and the title-bar buttons need.
        QVERIFY2(seen.width >= captionRoom(),
            qPrintable(
                QStringLiteral("box %1 px wide, caption and buttons need %2").arg(seen.width).arg(captionRoom())));
        // A positive gap means ink was found and does not touch the box's left edge.
        QVERIFY(seen.textLeftGap > 0);
        if (which == QLatin1String("error")) {
            QVERIFY(seen.hasIcon);
            return;
        }
        QVERIFY(!seen.hasIcon);
        QVERIFY(seen.labelCentres);
        const QString area = QStringLiteral("text area %1 px from the left, %2 from the right");
        // The label area must be centred within one pixel, and the ink within two when inkShows.
        QVERIFY2(
            std::abs(seen.labelLeft - seen.labelRight) <= 1, qPrintable(area.arg(seen.labelLeft).arg(seen.labelRight)));
        const QString text = QStringLiteral("text %1 px from the left, %2 from the right");
        QVERIFY2(!inkShows || std::abs(seen.textLeftGap - seen.textRightGap) <= 2,
            qPrintable(text.arg(seen.textLeftGap).arg(seen.textRightGap)));
        // Centred on the screen with integer halves: a 400 by 150 frame on a 1920 by 1080 screen
        // sits at (760, 465).
        QCOMPARE(box.framePosition,
            QPoint(box.screenSize.width() / 2 - box.frameSize.width() / 2,
                box.screenSize.height() / 2 - box.frameSize.height() / 2));
    }

private:
    // The watcher lives only for the call, answering any box f opens while dispatch runs it.
    template <typename F> static void dispatchWatching(F&& f)
    {
        ModalWatcher watcher;
        dispatch(std::forward<F>(f));
    }
};

PIKORA_TEST_MAIN(TestAccessibility)
#include "tst_accessibility.moc"
