#include "components/DialogForm.h"

#include "components/BorderIcons.h"
#include "components/SystemColors.h"

#include <QApplication>
#include <QKeyEvent>
#include <QScreen>
#include <QWindow>

#include <algorithm>

namespace pikora {

namespace {

QMargins frameMarginsOf(const QWidget* window)
{
    const QWindow* handle = window ? window->windowHandle() : nullptr;
    return handle ? handle->frameMargins() : QMargins();
}

} // namespace

TDialogForm::TDialogForm(QWidget* parent) : QDialog(parent)
{
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setColor(QColor());
}

void TDialogForm::setColor(const QColor& color)
{
    m_color = color;
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, color.isValid() ? color : clBtnFace());
    setPalette(palette);
}

void TDialogForm::keyPressEvent(QKeyEvent* event)
{
    if (event->matches(QKeySequence::Cancel)) {
        event->ignore();
        return;
    }
    QDialog::keyPressEvent(event);
}

void TDialogForm::showEvent(QShowEvent* event)
{
    if (!event->spontaneous()) {
        // The window that is active now is the one that opens this one: it
        // stays beneath it, and the window manager keeps the two together.
        QWidget* opener = QApplication::activeWindow();
        if (opener == this)
            opener = nullptr;
        if (QWindow* handle = windowHandle())
            handle->setTransientParent(opener ? opener->windowHandle() : nullptr);

        // Before the window manager has framed this window, its frame is the
        // one it had before, or else like the frame of the window opening it.
        QMargins frame = frameMarginsOf(this);
        if (frame.isNull())
            frame = m_frame;
        if (frame.isNull())
            frame = frameMarginsOf(opener);
        // Once hidden, Qt may know its frame no longer (Qt 6.8 under IceWM 3.7).
        if (!frame.isNull())
            m_frame = frame;
        QPoint position;
        if (m_lastPosition)
            position = *m_lastPosition;
        else if (m_position == poScreenCenter)
            position = centredPosition(opener, frame);
        else
            position = designedPosition();
        // Placed by its client area: a frame position would leave the frame's
        // size to a window manager that is not always exact about it.
        // The move this sends comes before the X server has the window there.
        m_placing = true;
        setGeometry(QRect(position + QPoint(frame.left(), frame.top()), size()));
        m_placing = false;
        if (devicePixelRatioF() != 1.0)
            placeInScreenPixels(opener);
    }
    QDialog::showEvent(event);
}

void TDialogForm::placeInScreenPixels(const QWidget* opener)
{
    // Qt's coordinates are the screen's pixels divided by the ratio, and the
    // frame is not scaled: at ratio 2 a 5-pixel border is 2.5 of them, and the
    // window would land a pixel off. The same placement, in the X screen's pixels.
    std::optional<QMargins> frame = frameExtentsOnScreen(this);
    if (!frame)
        frame = m_screenFrame;
    if (!frame)
        frame = frameExtentsOnScreen(opener);
    const std::optional<QSize> screen = screenSizeOnX11();
    if (!frame || !screen)
        return;
    const qreal ratio = devicePixelRatioF();
    QPoint position;
    if (m_lastScreenPosition) {
        position = *m_lastScreenPosition;
    } else if (m_position == poScreenCenter) {
        if (QGuiApplication::screens().size() != 1)
            return; // the X screen is not the screen the window is centred on
        const QSize outer = (QSizeF(size()) * ratio).toSize().grownBy(*frame);
        position = {
            std::max(0, (screen->width() - outer.width()) / 2), std::max(0, (screen->height() - outer.height()) / 2)};
    } else {
        const QPoint designed = designedPosition();
        position = {qRound(designed.x() * ratio), qRound(designed.y() * ratio)};
    }
    moveClientOnScreen(this, position + QPoint(frame->left(), frame->top()));
}

void TDialogForm::hideEvent(QHideEvent* event)
{
    if (!event->spontaneous()) {
        const QMargins frame = frameMarginsOf(this);
        if (!frame.isNull())
            m_frame = frame;
        // The X server counts in its own pixels, Qt in pixels divided by the ratio.
        const qreal ratio = devicePixelRatioF();
        const QPoint client = m_clientOnScreen
            ? QPoint(qRound(m_clientOnScreen->x() / ratio), qRound(m_clientOnScreen->y() / ratio))
            : geometry().topLeft();
        m_lastPosition = client - QPoint(m_frame.left(), m_frame.top());
        if (m_clientOnScreen && m_screenFrame)
            m_lastScreenPosition = *m_clientOnScreen - QPoint(m_screenFrame->left(), m_screenFrame->top());
        m_clientOnScreen.reset();
    }
    QDialog::hideEvent(event);
}

void TDialogForm::moveEvent(QMoveEvent* event)
{
    if (isVisible() && !m_placing) {
        m_clientOnScreen = clientPositionOnScreen(this);
        if (devicePixelRatioF() != 1.0) {
            if (const std::optional<QMargins> frame = frameExtentsOnScreen(this))
                m_screenFrame = frame;
        }
        // IceWM reports a framed dialog 19 px lower than it put it (the title
        // bar less the border); Qt would go on mapping to the screen with that.
        correctReportedPosition(this);
    }
    QDialog::moveEvent(event);
}

QPoint TDialogForm::designedPosition() const
{
    // Qt may or may not yet count a position given before the window had a
    // frame as the frame's: the description says what it is meant to be.
    const QVariant left = property("Left");
    const QVariant top = property("Top");
    if (left.isValid() && top.isValid())
        return {left.toInt(), top.toInt()};
    return frameGeometry().topLeft();
}

QPoint TDialogForm::centredPosition(const QWidget* opener, const QMargins& frame) const
{
    const QScreen* screen = opener && opener->screen() ? opener->screen() : this->screen();
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    const QRect area = screen->geometry();
    const QSize outer = size().grownBy(frame);
    return {area.x() + std::max(0, (area.width() - outer.width()) / 2),
        area.y() + std::max(0, (area.height() - outer.height()) / 2)};
}

} // namespace pikora
