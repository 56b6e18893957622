#include "components/Panel.h"

#include "components/SystemColors.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QPainter>

namespace pikora {

namespace {

// One ring of a bevel: light on the top and left, dark on the bottom and
// right when raised, the other way round when lowered.
void drawBevel(QPainter& painter, QRect& rect, TPanel::TBevelCut cut, int width)
{
    if (cut == TPanel::bvNone)
        return;
    const QColor light = clBtnHighlight();
    const QColor dark = clBtnShadow();
    const QColor topLeft = cut == TPanel::bvRaised ? light : dark;
    const QColor bottomRight = cut == TPanel::bvRaised ? dark : light;
    for (int i = 0; i < width && rect.width() > 0 && rect.height() > 0; ++i) {
        painter.setPen(topLeft);
        painter.drawLine(rect.topLeft(), rect.topRight());
        painter.drawLine(rect.topLeft(), rect.bottomLeft());
        painter.setPen(bottomRight);
        painter.drawLine(rect.bottomLeft(), rect.bottomRight());
        painter.drawLine(rect.topRight(), rect.bottomRight());
        rect.adjust(1, 1, -1, -1);
    }
}

// The Japanese fonts that stand in for "System" have no bold face, so Qt makes
// bold by thickening each glyph by an amount fixed by the font's own pixel
// size. Under a device pixel ratio the painter scales the glyph but not that
// amount, and at 2 a bold caption comes out nearly regular. In device pixels,
// with the font at its device size, the caption is as bold as at ratio 1.
void drawCaption(QPainter& painter, const QRect& rect, const QString& caption)
{
    constexpr int flags = Qt::AlignCenter | Qt::TextSingleLine;
    // The scale to the pixels painted: the ratio of the window, or of the
    // image a panel is rendered into.
    const QTransform toDevice = painter.deviceTransform();
    const qreal ratio = toDevice.m11();
    const QFont font = painter.font();
    if (ratio == 1.0 || toDevice.type() > QTransform::TxScale || toDevice.m22() != ratio || font.pixelSize() <= 0) {
        painter.drawText(rect, flags, caption);
        return;
    }
    painter.save();
    QFont device = font;
    device.setPointSizeF(font.pixelSize() * ratio * 72.0 / painter.device()->logicalDpiY());
    painter.setFont(device);
    painter.setWorldTransform(QTransform::fromScale(1.0 / ratio, 1.0 / ratio), true);
    painter.drawText(
        QRectF(rect.x() * ratio, rect.y() * ratio, rect.width() * ratio, rect.height() * ratio), flags, caption);
    painter.restore();
}

} // namespace

TPanel::TPanel(QWidget* parent) : TControl(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void TPanel::setCaption(const QString& caption)
{
    m_caption = caption;
    update();
}

void TPanel::setBevelOuter(TBevelCut cut)
{
    m_bevelOuter = cut;
    bevelsChanged();
}

void TPanel::setBevelInner(TBevelCut cut)
{
    m_bevelInner = cut;
    bevelsChanged();
}

void TPanel::setBevelWidth(int width)
{
    m_bevelWidth = std::max(1, width);
    bevelsChanged();
}

void TPanel::setColor(const QColor& color)
{
    m_color = color;
    update();
}

void TPanel::setFontColor(const QColor& color)
{
    m_fontColor = color;
    update();
}

void TPanel::bevelsChanged()
{
    Realign();
    update();
}

QMargins TPanel::alignMargins() const
{
    const int size = (m_bevelOuter != bvNone ? m_bevelWidth : 0) + (m_bevelInner != bvNone ? m_bevelWidth : 0);
    return {size, size, size, size};
}

void TPanel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    QRect rect = this->rect();
    painter.fillRect(rect, m_color.isValid() ? m_color : clBtnFace());
    // QPainter's rect() for lines is inclusive of the last pixel row/column.
    rect.adjust(0, 0, -1, -1);
    drawBevel(painter, rect, m_bevelOuter, m_bevelWidth);
    drawBevel(painter, rect, m_bevelInner, m_bevelWidth);
    if (!m_caption.isEmpty()) {
        painter.setPen(m_fontColor.isValid() ? m_fontColor : clWindowText());
        painter.setFont(font());
        drawCaption(painter, rect.adjusted(0, 0, 1, 1), m_caption);
    }
    if (HasKeyboardFocus()) {
        painter.setPen(QPen(m_fontColor.isValid() ? m_fontColor : clWindowText(), 1, Qt::DotLine));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(focusMarkRect());
    }
}

QRect TPanel::focusMarkRect() const
{
    // Inside the bevels, and beside the panels docked inside this one (Exit
    // at Help's left end), so that no child covers the mark.
    QRect area = rect().marginsRemoved(alignMargins());
    for (QObject* object : children()) {
        auto* child = qobject_cast<TControl*>(object);
        if (!child || child->isHidden())
            continue;
        if (child->Align() == alLeft)
            area.setLeft(std::max(area.left(), child->geometry().right() + 1));
        else if (child->Align() == alRight)
            area.setRight(std::min(area.right(), child->geometry().left() - 1));
    }
    // QPainter::drawRect covers one pixel more to the right and below.
    return area.adjusted(2, 2, -3, -3);
}

bool TPanel::event(QEvent* event)
{
    // The window gives its first focusable panel the focus when it is
    // activated, unseen. The first Tab then shows the mark where the focus
    // is, rather than moving an invisible focus on.
    if (event->type() == QEvent::KeyPress && hasFocus() && !m_keyboardFocus) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if ((key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab)
            && !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
            m_keyboardFocus = true;
            update();
            return true;
        }
    }
    return TControl::event(event);
}

void TPanel::focusInEvent(QFocusEvent* event)
{
    switch (event->reason()) {
    case Qt::TabFocusReason:
    case Qt::BacktabFocusReason:
        m_keyboardFocus = true;
        break;
    case Qt::ActiveWindowFocusReason:
    case Qt::PopupFocusReason:
        break; // as it was when the window went inactive
    default:
        m_keyboardFocus = false;
        break;
    }
    update();
    TControl::focusInEvent(event);
}

void TPanel::focusOutEvent(QFocusEvent* event)
{
    if (event->reason() != Qt::ActiveWindowFocusReason && event->reason() != Qt::PopupFocusReason)
        m_keyboardFocus = false;
    update();
    TControl::focusOutEvent(event);
}

void TPanel::keyPressEvent(QKeyEvent* event)
{
    const int key = event->key();
    if (!m_keyboardFocus || event->modifiers() & (Qt::ControlModifier | Qt::AltModifier)
        || (key != Qt::Key_Space && key != Qt::Key_Return && key != Qt::Key_Enter)) {
        TControl::keyPressEvent(event);
        return;
    }
    event->accept();
    // A held key presses once: its repeats run nothing.
    if (!event->isAutoRepeat())
        Click();
}

} // namespace pikora
