#pragma once
// A read-only multi-line text box. It shows a caret that the caret keys move,
// and it scrolls line by line to keep the caret in view. Its lines wrap at its
// width, at the text's break opportunities, and anywhere in a word that is
// wider than the box, so it never scrolls sideways; scroll bars are never
// shown.
//
// The box breaks its lines itself, lazily: only the lines up to the last one
// shown (or the caret's) are ever found, each from a bounded stretch of the
// text, and a line costs four bytes to remember. Opening, painting and each
// caret key therefore cost what the visible lines cost, whatever the text: a
// megabyte with no break opportunity, a megabyte of line feeds.

#include <QBasicTimer>
#include <QColor>
#include <QFrame>
#include <QRect>
#include <QString>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <vector>

namespace pikora {

class TMemo : public QFrame {
    Q_OBJECT
    Q_PROPERTY(QColor color READ Color WRITE setColor)
    Q_PROPERTY(QColor fontColor READ FontColor WRITE setFontColor)

public:
    explicit TMemo(QWidget* parent = nullptr);

    // Invalid (the default) means the system's window colour.
    QColor Color() const { return m_color; }
    void setColor(const QColor& color);
    // Invalid (the default) means the system's window-text colour.
    QColor FontColor() const { return m_fontColor; }
    void setFontColor(const QColor& color);

    // Line breaks are u'\n'.
    const QString& Text() const { return m_text; }
    // The whole text in one step; the same text again changes nothing, so the
    // caret and the scroll position stay where they are.
    void setText(const QString& text);

    // Replaces the text with the named content file's lines. On failure the
    // old text stays and the error is raised.
    void LoadFromFile(const QString& fileName);

    // The selection runs from the anchor to the caret; SelStart is its lower
    // end, as in a Windows edit control.
    int SelStart() const { return std::min(m_anchor, m_caret); }
    int SelLength() const { return std::abs(m_caret - m_anchor); }
    int CaretPos() const { return m_caret; }
    void setCaretPos(int position);
    void deselect();

    // Lines as shown: index 0 is the text's first. TopLine is the first one
    // in view.
    int TopLine() const { return m_top; }
    int CaretLine();
    // The text of a line, without its line break.
    QString LineText(int line);
    // The area inside the border and the inner margin that lines fill.
    QRect textRect() const;
    int lineHeight() const { return measures().lineHeight; }
    // The caret's rectangle in the box's coordinates.
    QRect cursorRect();

protected:
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

private:
    friend class MemoAccessible;

    void updateColors();
    void relayout();
    void syncWidth(); // lays out again if the width has changed since
    bool handleKey(QKeyEvent* event);

    // Line breaking.
    int lineCountKnown() const { return int(m_lines.size()); }
    bool extendLayout(); // finds one more line; false at the end
    void layoutThroughLine(int line); // lines up to line exist, or the text ends first
    int lineOfPosition(int position); // the line that shows position (no affinity)
    int lineStart(int line) const { return m_lines[std::size_t(line)]; }
    int lineEnd(int line); // end of its characters, before any line break
    int breakAfter(int start); // start of the line after the one at start; -1: text end
    bool breakAllowedBefore(int position);
    int clusterLength(int position) const;
    qreal advance(int position, int length, qreal x);

    // Caret and view.
    int caretLineWithAffinity();
    qreal xOfPosition(int line, int position);
    int positionAtX(int line, qreal x, bool* atSoftEnd);
    int positionAt(const QPoint& point, bool* atSoftEnd);
    void moveCaret(int position, bool keepAnchor, bool atSoftEnd = false);
    void ensureCaretVisible();
    int visibleLineCount() const;
    void restartBlink();

    QString m_text;
    QColor m_color;
    QColor m_fontColor;

    // Starts of the lines found so far, in order; the text's first line is
    // always there. m_complete once the last line has been found.
    std::vector<std::int32_t> m_lines;
    bool m_complete = false;
    qreal m_wrapWidth = 0;
    // The paragraph that the line search is in.
    int m_paraStart = 0;
    int m_paraEnd = -1;
    // Break opportunities for a stretch of one paragraph.
    std::vector<std::uint8_t> m_breaks;
    int m_breaksFrom = 0; // text position of m_breaks[0]
    int m_breaksValidFrom = 0; // positions with enough context on both sides
    int m_breaksValidTo = -1;
    int m_breaksPara = -1;
    // The font's measures, taken when first needed after the font changed:
    // a box in a window not yet shown loads no font.
    struct FontMeasures {
        // Advances of the font's characters, filled as they are met; < 0: unknown.
        std::vector<float> advances;
        int lineHeight = 1;
        int ascent = 0;
        qreal tabWidth = 8;
    };
    FontMeasures& measures() const;
    mutable std::optional<FontMeasures> m_measures;

    int m_anchor = 0;
    int m_caret = 0;
    bool m_caretAtSoftEnd = false; // shown at the end of a wrapped line, not the next one's start
    qreal m_goalX = -1; // the column that Up and Down keep
    int m_top = 0;
    bool m_caretShown = false;
    QBasicTimer m_blink;
};

} // namespace pikora
