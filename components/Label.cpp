/*
 * Draws a caption as one line from the top left and, with autoSize on, resizes the label to fit
 * it. setCaption, setAutoSize, font changes and Loaded each ask fitToText for a fit, but it does
 * nothing before Loaded and only marks a hidden label, which event() then fits when Show arrives.
 */
#include "components/Label.h"

#include "components/SystemColors.h"

#include <QEvent>
#include <QFontMetrics>
#include <QPainter>

namespace pikora {

TLabel::TLabel(QWidget* parent) : TControl(parent)
{
    setFocusPolicy(Qt::NoFocus);
}

void TLabel::setCaption(const QString& caption)
{
    m_caption = caption;
    fitToText();
    update();
}

void TLabel::setFontColor(const QColor& color)
{
    m_fontColor = color;
    update();
}

void TLabel::setAutoSize(bool autoSize)
{
    m_autoSize = autoSize;
    fitToText();
}

void TLabel::Loaded()
{
    m_loading = false;
    fitToText();
}

void TLabel::fitToText()
{
    if (!m_autoSize || m_loading)
        return;
    if (!isVisible()) {
        m_fitPending = true;
        return;
    }
    m_fitPending = false;
    const QFontMetrics metrics(font());
    // The width is the caption's advance, so an empty caption gives width 0; the height is the
    // font's line height.
    resize(metrics.horizontalAdvance(m_caption), metrics.height());
}

bool TLabel::event(QEvent* event)
{
    // Sent as its window shows, before the window is mapped and painted.
    if (event->type() == QEvent::Show && m_fitPending)
        fitToText();
    return TControl::event(event);
}

void TLabel::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::FontChange)
        fitToText();
    TControl::changeEvent(event);
}

void TLabel::paintEvent(QPaintEvent*)
{
    if (m_caption.isEmpty())
        return;
    QPainter painter(this);
    painter.setPen(m_fontColor.isValid() ? m_fontColor : clWindowText());
    painter.setFont(font());
    painter.drawText(rect(), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, m_caption);
}

} // namespace pikora
