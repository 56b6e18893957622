/*
 * Read-only, word-wrapping text box that lays out and draws its own text. m_lines holds the start
 * offset of each laid-out line and grows only on demand: painting, caret moves and screen-reader
 * queries call layoutThroughLine or lineOfPosition, which call extendLayout, which asks breakAfter
 * for the next line start. A change of text, width or font drops every line but the first. Caret
 * and anchor are text offsets, and m_caretAtSoftEnd tells which of two lines owns a caret at a
 * wrap point. MemoAccessible serves the same text, caret and selection to screen readers.
 */
#include "components/Memo.h"

#include "components/Dispatch.h"
#include "components/SystemColors.h"
#include "content/Text.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QPainter>
#include <QPalette>
#include <QTextBoundaryFinder>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace pikora {
namespace {

// The inner margin of a native read-only text box: the caret and the first
// glyph keep clear of the border.
constexpr int kMarginLeft = 2;
constexpr int kMarginTop = 1;
constexpr int kMarginRight = 2;

// Break opportunities are found for a stretch of this many characters at a
// time, with this much text on either side for the rules to look at.
constexpr int kBreakChunk = 4096;
constexpr int kBreakContext = 64;

// No line is longer than this, whatever the font's advances: a safety net
// that keeps the work for one line bounded.
constexpr int kMaxLineChars = 1024;

// Covers U+0000 to U+001F and U+007F; tab is handled before this test in advance, and newlines
// never fall inside a laid-out line.
bool isControl(QChar c)
{
    return c.unicode() < 0x20 || c.unicode() == 0x7F;
}

} // namespace

// What a screen reader sees of the box: read-only multi-line text that it can
// read, select in and move the caret through, as a native text box offers.
class MemoAccessible : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    explicit MemoAccessible(TMemo* memo) : QAccessibleWidget(memo, QAccessible::EditableText) { }

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        state.readOnly = true;
        state.multiLine = true;
        state.selectableText = true;
        state.focusable = true;
        return state;
    }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Value)
            return memo()->Text();
        return QAccessibleWidget::text(t);
    }

    void* interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    // Only one selection, index 0, is reported; with none, both ends are 0.
    void selection(int index, int* start, int* end) const override
    {
        *start = *end = 0;
        if (index == 0 && memo()->SelLength() > 0) {
            *start = memo()->SelStart();
            *end = memo()->SelStart() + memo()->SelLength();
        }
    }
    int selectionCount() const override { return memo()->SelLength() > 0 ? 1 : 0; }
    void addSelection(int start, int end) override { setSelection(0, start, end); }
    void removeSelection(int index) override
    {
        if (index == 0)
            dispatch([this] { memo()->deselect(); });
    }
    // The first moveCaret puts anchor and caret at start, the second moves only the caret to end,
    // so start may lie after end. Run through dispatch because Qt's accessibility code calls this,
    // and errors must not reach it.
    void setSelection(int index, int start, int end) override
    {
        if (index != 0)
            return;
        dispatch([&] {
            const int size = int(memo()->Text().size());
            memo()->moveCaret(std::clamp(start, 0, size), false);
            memo()->moveCaret(std::clamp(end, 0, size), true);
        });
    }
    int cursorPosition() const override { return memo()->CaretPos(); }
    void setCursorPosition(int position) override
    {
        dispatch([&] { memo()->setCaretPos(position); });
    }
    QString text(int start, int end) const override { return memo()->Text().mid(start, end - start); }
    int characterCount() const override { return int(memo()->Text().size()); }
    QRect characterRect(int offset) const override
    {
        TMemo* m = memo();
        if (offset < 0 || offset >= int(m->Text().size()))
            return {};
        const int line = m->lineOfPosition(offset);
        const qreal x = m->xOfPosition(line, offset);
        const QRect area = m->textRect();
        const int lineHeight = m->measures().lineHeight;
        const QRect local(area.left() + int(x), area.top() + (line - m->m_top) * lineHeight,
            int(std::ceil(m->advance(offset, m->clusterLength(offset), x))), lineHeight);
        return QRect(m->mapToGlobal(local.topLeft()), local.size());
    }
    // The soft-end flag is not needed here and is dropped.
    int offsetAtPoint(const QPoint& point) const override
    {
        bool softEnd = false;
        return memo()->positionAt(memo()->mapFromGlobal(point), &softEnd);
    }
    void scrollToSubstring(int start, int) override { setCursorPosition(start); }
    // The text has no formatting: an empty range at the offset and no attributes.
    QString attributes(int offset, int* start, int* end) const override
    {
        *start = *end = offset;
        return {};
    }

private:
    TMemo* memo() const { return static_cast<TMemo*>(widget()); }
};

namespace {

// Qt asks every installed factory; returning null for other classes leaves them to the others.
QAccessibleInterface* memoAccessible(const QString& className, QObject* object)
{
    if (className == QLatin1String("pikora::TMemo") && object && object->isWidgetType())
        return new MemoAccessible(static_cast<TMemo*>(object));
    return nullptr;
}

} // namespace

TMemo::TMemo(QWidget* parent) : QFrame(parent)
{
    // A function-local static runs its initializer once per process, so the factory is installed
    // once however many boxes are made.
    static const bool accessibleInstalled = [] {
        QAccessible::installFactory(memoAccessible);
        return true;
    }();
    Q_UNUSED(accessibleInstalled);
    setFrameStyle(QFrame::WinPanel | QFrame::Sunken);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_InputMethodEnabled, false);
    setBackgroundRole(QPalette::Base);
    setAutoFillBackground(true);
    setCursor(Qt::IBeamCursor);
    // m_lines is never empty and always starts with 0: the first line begins at the text's start.
    m_lines.push_back(0);
    // breakAllowedBefore fills at most kBreakChunk + 1 entries, so refilling the cache never
    // allocates.
    m_breaks.reserve(std::size_t(kBreakChunk) + 1);
    updateColors();
    // Runs the font-change branch once: measures are cleared and layout restarts at the current
    // width. The null event is never passed on to QFrame.
    changeEvent(nullptr);
}

void TMemo::setColor(const QColor& color)
{
    m_color = color;
    updateColors();
}

void TMemo::setFontColor(const QColor& color)
{
    m_fontColor = color;
    updateColors();
}

void TMemo::updateColors()
{
    QPalette palette = this->palette();
    const QColor base = m_color.isValid() ? m_color : clWindow();
    const QColor text = m_fontColor.isValid() ? m_fontColor : clWindowText();
    // The same colours go to all three groups, so an inactive or disabled box looks like an active
    // one.
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        palette.setColor(group, QPalette::Base, base);
        palette.setColor(group, QPalette::Text, text);
    }
    setPalette(palette);
}

void TMemo::setText(const QString& text)
{
    // Setting the same text keeps the caret, selection and scroll position.
    if (text == m_text)
        return;
    // A line holds at least one character, so this is room for every line:
    // laying out never allocates (untouched, the room costs no memory).
    std::vector<std::int32_t> lines;
    lines.reserve(std::size_t(text.size()) + 2);
    lines.push_back(0);
    // The reservation above comes first: if it throws, the box still holds its old text and
    // layout.
    m_text = text;
    m_lines.swap(lines);
    m_complete = false;
    m_paraStart = 0;
    // m_paraEnd of -1 makes breakAfter search for the paragraph's end again, and m_breaksPara of
    // -1 forces the break cache to refill.
    m_paraEnd = -1;
    m_breaksPara = -1;
    m_anchor = m_caret = 0;
    m_caretAtSoftEnd = false;
    m_goalX = -1;
    m_top = 0;
    update();
}

void TMemo::LoadFromFile(const QString& fileName)
{
    setText(QString::fromStdU16String(loadText(QFile::encodeName(fileName).toStdString())));
}

QRect TMemo::textRect() const
{
    // No bottom margin: lines run down to the frame.
    return contentsRect().adjusted(kMarginLeft, kMarginTop, -kMarginRight, 0);
}

void TMemo::relayout()
{
    // The caret and selection stay; ensureCaretVisible lays out again only as far as the caret.
    m_lines.resize(1);
    m_complete = false;
    m_paraStart = 0;
    m_paraEnd = -1;
    m_breaksPara = -1;
    // The width the layout was made for; syncWidth and resizeEvent compare the current width
    // against it.
    m_wrapWidth = textRect().width();
    m_top = 0;
    ensureCaretVisible();
    update();
}

void TMemo::syncWidth()
{
    // A hidden box gets no resize event until it is shown.
    if (textRect().width() != m_wrapWidth)
        relayout();
}

void TMemo::changeEvent(QEvent* event)
{
    // A null event is the constructor's call.
    if (!event || event->type() == QEvent::FontChange) {
        m_measures.reset();
        relayout();
    }
    if (event)
        QFrame::changeEvent(event);
}

// Fills the cache on first use, though the method is const; it is cleared again on a font change.
// advances has one slot per UTF-16 code unit, -1 until that unit is measured.
TMemo::FontMeasures& TMemo::measures() const
{
    if (!m_measures) {
        FontMeasures& known = m_measures.emplace();
        const QFontMetrics metrics(font());
        // At least 1, since positionAt and visibleLineCount divide by it.
        known.lineHeight = std::max(1, metrics.height());
        known.ascent = metrics.ascent();
        known.advances.assign(0x10000, -1.0f);
        // A tab stop every eight spaces, at least 1 pixel, so advance's division by it is never by
        // zero.
        known.tabWidth = std::max<qreal>(1, 8 * QFontMetricsF(font()).horizontalAdvance(QLatin1Char(' ')));
    }
    return *m_measures;
}

void TMemo::resizeEvent(QResizeEvent* event)
{
    QFrame::resizeEvent(event);
    // A width change wraps the text anew; a change of height only keeps the caret in view.
    if (textRect().width() != m_wrapWidth)
        relayout();
    else
        ensureCaretVisible();
}

// ---- Line breaking -------------------------------------------------------

int TMemo::clusterLength(int position) const
{
    // Example: "e" followed by a combining accent gives 2. A surrogate pair counts as one
    // character, and trailing marks are added up to 32 code units in all.
    const int size = int(m_text.size());
    int length = 1;
    if (m_text[position].isHighSurrogate() && position + 1 < size && m_text[position + 1].isLowSurrogate())
        length = 2;
    while (position + length < size && length < 32 && m_text[position + length].isMark())
        ++length;
    return length;
}

qreal TMemo::advance(int position, int length, qreal x)
{
    // Example: a tab width of 64 at x 70 gives (floor(70 / 64) + 1) * 64 - 70 = 58, up to the next
    // stop.
    const QChar c = m_text[position];
    if (c == QLatin1Char('\t')) {
        const qreal tab = measures().tabWidth;
        return (std::floor(x / tab) + 1) * tab - x;
    }
    // Control characters take a space's room and show nothing.
    const QChar shown = isControl(c) ? QChar(u' ') : c;
    // A single code unit's advance is kept per font; longer clusters are measured as a string each
    // time.
    if (length == 1) {
        float& known = measures().advances[shown.unicode()];
        if (known < 0)
            known = float(QFontMetricsF(font()).horizontalAdvance(shown));
        return known;
    }
    return QFontMetricsF(font()).horizontalAdvance(m_text.mid(position, length));
}

bool TMemo::breakAllowedBefore(int position)
{
    // The cache is refilled for another paragraph or for a position outside the range it answers
    // for.
    if (m_breaksPara != m_paraStart || position < m_breaksValidFrom || position >= m_breaksValidTo) {
        // Example: paragraph start 0, position 5000 and a paragraph end past 9100 give from 4936
        // and to 9032, valid from 5000 up to 8968.
        const int from = std::max(m_paraStart, position - kBreakContext);
        const int to = std::min(m_paraEnd, from + kBreakChunk);
        // The finder's offsets are relative to from; the one extra entry holds the boundary at the
        // stretch's end.
        m_breaks.assign(std::size_t(to - from) + 1, 0);
        QTextBoundaryFinder finder(QTextBoundaryFinder::Line, m_text.constData() + from, to - from);
        for (qsizetype b = finder.toNextBoundary(); b >= 0; b = finder.toNextBoundary())
            m_breaks[std::size_t(b)] = 1;
        m_breaksFrom = from;
        m_breaksPara = m_paraStart;
        // At a stretch's cut ends the rules lack context: those positions
        // are asked again of a stretch around them.
        m_breaksValidFrom = from == m_paraStart ? from : from + kBreakContext;
        // Where the stretch reaches the paragraph's end, every position up to that end is
        // answered.
        m_breaksValidTo = to == m_paraEnd ? to + 1 : to - kBreakContext;
    }
    return m_breaks[std::size_t(position - m_breaksFrom)] != 0;
}

int TMemo::breakAfter(int start)
{
    const int size = int(m_text.size());
    // The cached paragraph ended before this line (the line begins after a newline), so the next
    // newline from start is found.
    if (m_paraEnd < start) {
        m_paraEnd = int(m_text.indexOf(QLatin1Char('\n'), start));
        if (m_paraEnd < 0)
            m_paraEnd = size;
    }
    // Example: width 100, "aaa bbb" at 20 pixels a character: the space hangs at x 60; "b" at 4 is
    // a break opportunity; the second "b" would reach 120, so the next line starts at 4 and the
    // first line is "aaa ".
    const int end = m_paraEnd;
    qreal x = 0;
    int lastBreak = -1;
    for (int i = start; i < end;) {
        const int length = clusterLength(i);
        const qreal a = advance(i, length, x);
        // The first cluster always stays on the line, however wide, so each line holds at least
        // one character or is an empty paragraph, and layout always moves on.
        if (i > start) {
            // Spaces hang past the edge, as in a native text box, unless
            // they alone run past it.
            if (m_text[i] == QLatin1Char(' ') && x <= m_wrapWidth) {
                x += a;
                i += length;
                continue;
            }
            // After kMaxLineChars characters the line is cut there, even inside a word.
            if (i - start >= kMaxLineChars)
                return i;
            if (breakAllowedBefore(i))
                lastBreak = i;
            // A word wider than the line breaks anywhere.
            if (x + a > m_wrapWidth)
                return lastBreak > start ? lastBreak : i;
        }
        x += a;
        i += length;
    }
    // A paragraph ended by a newline continues after it; at the text's end -1 marks the last line.
    // Example: "ab\n" has lines at 0 and 3, the second one empty.
    return end < size ? end + 1 : -1;
}

bool TMemo::extendLayout()
{
    if (m_complete)
        return false;
    // A line that starts the text or follows a newline starts a paragraph; any other line
    // continues the current one.
    const int start = m_lines.back();
    if (start == 0 || m_text[start - 1] == QLatin1Char('\n'))
        m_paraStart = start;
    const int next = breakAfter(start);
    if (next < 0) {
        m_complete = true;
        return false;
    }
    m_lines.push_back(next);
    return true;
}

void TMemo::layoutThroughLine(int line)
{
    // Stops once the line exists or the text is fully laid out, so the line may still not exist
    // afterwards.
    while (lineCountKnown() <= line && extendLayout()) { }
}

int TMemo::lineOfPosition(int position)
{
    while (!m_complete && m_lines.back() <= position)
        extendLayout();
    return int(std::upper_bound(m_lines.begin(), m_lines.end(), position) - m_lines.begin()) - 1;
}

int TMemo::lineEnd(int line)
{
    // The next line's start bounds this line; a newline ending a paragraph is left out, and at a
    // wrap the end is the next line's start.
    layoutThroughLine(line + 1);
    if (line + 1 < lineCountKnown()) {
        const int next = lineStart(line + 1);
        return m_text[next - 1] == QLatin1Char('\n') ? next - 1 : next;
    }
    return int(m_text.size());
}

QString TMemo::LineText(int line)
{
    // Public entry: the layout is first brought to the current width.
    syncWidth();
    layoutThroughLine(line);
    if (line < 0 || line >= lineCountKnown())
        return {};
    const int start = lineStart(line);
    return m_text.mid(start, lineEnd(line) - start);
}

// ---- Caret and view -------------------------------------------------------

int TMemo::caretLineWithAffinity()
{
    int line = lineOfPosition(m_caret);
    // At a wrap the offset is both the end of one line and the start of the next; the soft-end
    // flag picks the earlier one. After a newline there is only the later line.
    if (m_caretAtSoftEnd && line > 0 && lineStart(line) == m_caret && m_text[m_caret - 1] != QLatin1Char('\n'))
        --line;
    return line;
}

int TMemo::CaretLine()
{
    syncWidth();
    return caretLineWithAffinity();
}

qreal TMemo::xOfPosition(int line, int position)
{
    qreal x = 0;
    // Tabs depend on the x reached so far, so the advances are summed from the line's start.
    for (int i = lineStart(line); i < position;) {
        const int length = clusterLength(i);
        x += advance(i, length, x);
        i += length;
    }
    return x;
}

int TMemo::positionAtX(int line, qreal x, bool* atSoftEnd)
{
    const int end = lineEnd(line);
    qreal left = 0;
    *atSoftEnd = false;
    for (int i = lineStart(line); i < end;) {
        const int length = clusterLength(i);
        const qreal a = advance(i, length, left);
        // A point on the left half of a character puts the caret before it, on the right half
        // after it.
        if (x < left + a / 2)
            return i;
        left += a;
        i += length;
    }
    *atSoftEnd = line + 1 < lineCountKnown() && lineStart(line + 1) == end;
    return end;
}

int TMemo::positionAt(const QPoint& point, bool* atSoftEnd)
{
    const QRect area = textRect();
    int line = m_top + int(std::floor(double(point.y() - area.top()) / measures().lineHeight));
    line = std::max(0, line);
    layoutThroughLine(line);
    // A point below the last line is taken as on the last line.
    line = std::min(line, lineCountKnown() - 1);
    return positionAtX(line, point.x() - area.left(), atSoftEnd);
}

int TMemo::visibleLineCount() const
{
    // At least 1, so page moves and scrolling always step.
    return std::max(1, textRect().height() / measures().lineHeight);
}

void TMemo::ensureCaretVisible()
{
    // A caret at the text's start is on its first line, whatever the layout:
    // a box not yet shown lays out nothing, and loads no font, for it.
    const int line = m_caret == 0 ? 0 : caretLineWithAffinity();
    // The top line in view always shows, whatever the font: the font's
    // height is asked only for a caret below it.
    if (line < m_top)
        m_top = line;
    else if (line > m_top && line >= m_top + visibleLineCount())
        m_top = line - visibleLineCount() + 1;
    update();
}

void TMemo::setCaretPos(int position)
{
    // Moves the caret and collapses the selection onto it.
    moveCaret(std::clamp(position, 0, int(m_text.size())), false);
}

void TMemo::deselect()
{
    if (m_anchor != m_caret) {
        m_anchor = m_caret;
        update();
    }
}

void TMemo::moveCaret(int position, bool keepAnchor, bool atSoftEnd)
{
    m_caret = position;
    if (!keepAnchor)
        m_anchor = position;
    m_caretAtSoftEnd = atSoftEnd;
    // Every move forgets the goal column; vertical moves set it again after calling this.
    m_goalX = -1;
    ensureCaretVisible();
    restartBlink();
    if (QAccessible::isActive()) {
        QAccessibleTextCursorEvent moved(this, m_caret);
        QAccessible::updateAccessibility(&moved);
    }
}

QRect TMemo::cursorRect()
{
    syncWidth();
    const QRect area = textRect();
    const int line = caretLineWithAffinity();
    // Held inside the frame, so a caret after hanging spaces is still drawn.
    const int x = std::min(area.left() + int(std::lround(xOfPosition(line, m_caret))), contentsRect().right());
    const int lineHeight = measures().lineHeight;
    return QRect(x, area.top() + (line - m_top) * lineHeight, 1, lineHeight);
}

void TMemo::restartBlink()
{
    m_caretShown = true;
    const int flash = QApplication::cursorFlashTime();
    // Each phase lasts half the flash time; a flash time of 0 means no blinking, and the caret
    // stays shown.
    if (hasFocus() && flash > 0)
        m_blink.start(flash / 2, this);
    else
        m_blink.stop();
    update();
}

void TMemo::timerEvent(QTimerEvent* event)
{
    if (event->timerId() != m_blink.timerId()) {
        QFrame::timerEvent(event);
        return;
    }
    m_caretShown = !m_caretShown;
    // Only the caret's rectangle is repainted; cursorRect may lay out text, hence dispatch.
    dispatch([this] { update(cursorRect()); });
}

void TMemo::focusInEvent(QFocusEvent* event)
{
    QFrame::focusInEvent(event);
    restartBlink();
}

void TMemo::focusOutEvent(QFocusEvent* event)
{
    QFrame::focusOutEvent(event);
    m_blink.stop();
    // The caret hides without focus; paintEvent checks focus as well.
    m_caretShown = false;
    update();
}

bool TMemo::handleKey(QKeyEvent* event)
{
    enum Move {
        None,
        Up,
        Down,
        Left,
        Right,
        LineStart,
        LineEnd,
        TextStart,
        TextEnd,
        PageUp,
        PageDown
    };
    struct Binding {
        QKeySequence::StandardKey key;
        Move move;
        bool select;
    };
    // The first matching entry wins; each move comes in a plain and a selecting form.
    static const Binding bindings[] = {
        {QKeySequence::MoveToPreviousLine, Up, false},
        {QKeySequence::SelectPreviousLine, Up, true},
        {QKeySequence::MoveToNextLine, Down, false},
        {QKeySequence::SelectNextLine, Down, true},
        {QKeySequence::MoveToPreviousChar, Left, false},
        {QKeySequence::SelectPreviousChar, Left, true},
        {QKeySequence::MoveToNextChar, Right, false},
        {QKeySequence::SelectNextChar, Right, true},
        {QKeySequence::MoveToStartOfLine, LineStart, false},
        {QKeySequence::SelectStartOfLine, LineStart, true},
        {QKeySequence::MoveToEndOfLine, LineEnd, false},
        {QKeySequence::SelectEndOfLine, LineEnd, true},
        {QKeySequence::MoveToStartOfDocument, TextStart, false},
        {QKeySequence::SelectStartOfDocument, TextStart, true},
        {QKeySequence::MoveToEndOfDocument, TextEnd, false},
        {QKeySequence::SelectEndOfDocument, TextEnd, true},
        {QKeySequence::MoveToPreviousPage, PageUp, false},
        {QKeySequence::SelectPreviousPage, PageUp, true},
        {QKeySequence::MoveToNextPage, PageDown, false},
        {QKeySequence::SelectNextPage, PageDown, true},
    };

    if (event->matches(QKeySequence::SelectAll)) {
        m_anchor = 0;
        moveCaret(int(m_text.size()), true);
        return true;
    }
    if (event->matches(QKeySequence::Copy)) {
        // Copy with nothing selected still counts as handled, so the key goes no further.
        if (SelLength() > 0)
            QApplication::clipboard()->setText(m_text.mid(SelStart(), SelLength()));
        return true;
    }
    Move move = None;
    bool select = false;
    for (const Binding& binding : bindings) {
        if (event->matches(binding.key)) {
            move = binding.move;
            select = binding.select;
            break;
        }
    }
    if (move == None)
        return false;
    syncWidth();

    const int size = int(m_text.size());
    const int line = caretLineWithAffinity();
    switch (move) {
    case Up:
    case Down:
    case PageUp:
    case PageDown: {
        const int step = move == Up || move == Down ? 1 : visibleLineCount();
        // The first vertical move takes the caret's x; later ones reuse m_goalX, so passing a
        // short line does not lose the column.
        const qreal goal = m_goalX >= 0 ? m_goalX : xOfPosition(line, m_caret);
        int target = move == Up || move == PageUp ? line - step : line + step;
        layoutThroughLine(target);
        // A target past either end is held to the first or the last line.
        target = std::clamp(target, 0, lineCountKnown() - 1);
        // On the first or the last line the key changes nothing, not even the selection.
        if (target == line)
            return true;
        if (move == PageUp || move == PageDown)
            m_top = std::max(0, m_top + (target - line));
        bool softEnd = false;
        const int position = positionAtX(target, goal, &softEnd);
        moveCaret(position, select, softEnd);
        m_goalX = goal;
        return true;
    }
    case Left:
        if (m_caret > 0) {
            int position = m_caret - 1;
            // Steps back over a whole surrogate pair and any combining marks, to the start of the
            // cluster.
            if (position > 0 && m_text[position].isLowSurrogate() && m_text[position - 1].isHighSurrogate())
                --position;
            while (position > 0 && m_text[position].isMark())
                --position;
            moveCaret(position, select);
        } else if (!select) {
            moveCaret(0, false);
        }
        return true;
    case Right:
        moveCaret(m_caret < size ? m_caret + clusterLength(m_caret) : size, select);
        return true;
    case LineStart:
        moveCaret(lineStart(line), select);
        return true;
    case LineEnd: {
        const int end = lineEnd(line);
        // On a wrapped line the caret stays at this line's end instead of showing at the next
        // line's start.
        moveCaret(end, select, line + 1 < lineCountKnown() && lineStart(line + 1) == end);
        return true;
    }
    case TextStart:
        moveCaret(0, select);
        return true;
    case TextEnd:
        moveCaret(size, select);
        return true;
    case None:
        break;
    }
    return false;
}

void TMemo::keyPressEvent(QKeyEvent* event)
{
    bool handled = false;
    // If handleKey throws, handled stays false and QFrame gets the key.
    dispatch([&] { handled = handleKey(event); });
    if (handled)
        event->accept();
    else
        QFrame::keyPressEvent(event);
}

void TMemo::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QFrame::mousePressEvent(event);
        return;
    }
    dispatch([&] {
        bool softEnd = false;
        const int position = positionAt(event->position().toPoint(), &softEnd);
        // With Shift the anchor stays, so the click extends the selection.
        moveCaret(position, event->modifiers() & Qt::ShiftModifier, softEnd);
    });
}

void TMemo::mouseMoveEvent(QMouseEvent* event)
{
    // Only a drag with the left button held extends the selection.
    if (!(event->buttons() & Qt::LeftButton)) {
        QFrame::mouseMoveEvent(event);
        return;
    }
    dispatch([&] {
        bool softEnd = false;
        const int position = positionAt(event->position().toPoint(), &softEnd);
        moveCaret(position, true, softEnd);
    });
}

void TMemo::wheelEvent(QWheelEvent* event)
{
    // The wheel scrolls the view and leaves the caret where it is.
    const int notches = event->angleDelta().y() / 120;
    if (notches == 0) {
        event->ignore();
        return;
    }
    dispatch([&] {
        syncWidth();
        const int visible = visibleLineCount();
        int top = std::max(0, m_top - notches * QApplication::wheelScrollLines());
        layoutThroughLine(top + visible - 1);
        // The view stops where the last line reaches the bottom. Example: 10 lines and 4 visible
        // allow a top line of at most 6.
        m_top = std::min(top, std::max(0, lineCountKnown() - visible));
        update();
    });
}

void TMemo::paintEvent(QPaintEvent* event)
{
    QFrame::paintEvent(event);
    syncWidth();
    QPainter painter(this);
    painter.setClipRect(contentsRect());
    painter.setFont(font());
    const QRect area = textRect();
    const QPalette& colours = palette();
    const int lineHeight = measures().lineHeight;
    // Rounded up, so a partly shown last line is still drawn.
    const int visible = (area.height() + lineHeight - 1) / lineHeight;
    layoutThroughLine(m_top + visible);
    const int selStart = SelStart();
    const int selEnd = selStart + SelLength();
    const int last = std::min(lineCountKnown(), m_top + visible);
    for (int line = m_top; line < last; ++line) {
        const int top = area.top() + (line - m_top) * lineHeight;
        const int end = lineEnd(line);
        qreal x = 0;
        // Drawing stops past the text area's right edge; the rest of the line is clipped anyway.
        for (int i = lineStart(line); i < end && x <= area.width();) {
            const int length = clusterLength(i);
            const qreal a = advance(i, length, x);
            const bool selected = i >= selStart && i < selEnd;
            if (selected)
                painter.fillRect(QRectF(area.left() + x, top, a, lineHeight), colours.color(QPalette::Highlight));
            const QChar c = m_text[i];
            // Spaces and control characters draw only their selection background.
            if (!isControl(c) && c != QLatin1Char(' ')) {
                painter.setPen(colours.color(selected ? QPalette::HighlightedText : QPalette::Text));
                // Each cluster is drawn on the font's baseline, ascent pixels below the line's
                // top.
                painter.drawText(QPointF(area.left() + x, top + measures().ascent), m_text.mid(i, length));
            }
            x += a;
            i += length;
        }
    }
    // The caret is drawn last, in the text colour, over any selection.
    if (hasFocus() && m_caretShown)
        painter.fillRect(cursorRect(), colours.color(QPalette::Text));
}

} // namespace pikora
