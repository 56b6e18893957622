#include "components/MessageBox.h"

#include "components/Application.h"
#include "components/BorderIcons.h"

#include <QApplication>
#include <QMessageBox>
#include <QScreen>

namespace pikora {

namespace {

// Centred on the whole screen by its outer size: left = screen width div 2 -
// box width div 2, likewise top.
class CentredMessageBox : public QMessageBox {
public:
    using QMessageBox::QMessageBox;

protected:
    void showEvent(QShowEvent* event) override
    {
        QMessageBox::showEvent(event); // settles the box's size
        centre();
    }

    bool event(QEvent* event) override
    {
        // The frame's size is known only once the window manager has framed
        // the box, which it has by the time the box is activated.
        if (event->type() == QEvent::WindowActivate && !m_framed) {
            m_framed = true;
            centre();
        }
        // Its layout may settle on another height after that, under load.
        if (event->type() == QEvent::Resize && m_framed)
            centre();
        return QMessageBox::event(event);
    }

private:
    void centre()
    {
        if (devicePixelRatioF() != 1.0) {
            if (const std::optional<QPoint> exact = clientCentreInScreenPixels()) {
                if (!frameExtentsOnScreen(this)) {
                    // Not yet framed: placed by its client area, so that the
                    // window manager takes a later move as the client's too,
                    // as near as Qt's coordinates come and then exactly.
                    const qreal ratio = devicePixelRatioF();
                    setGeometry(QRect(QPoint(qRound(exact->x() / ratio), qRound(exact->y() / ratio)), size()));
                    moveClientOnScreen(this, *exact);
                    return;
                }
                // Framed: Qt may have moved it since; a move of the client
                // area that the window manager carries out.
                if (clientPositionOnScreen(this) != exact)
                    moveClientOnScreen(this, *exact);
                return;
            }
        }
        const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
        const QRect area = screen->geometry();
        const QSize size = frameGeometry().size();
        const QPoint target(area.x() + area.width() / 2 - size.width() / 2,
                            area.y() + area.height() / 2 - size.height() / 2);
        if (frameGeometry().topLeft() != target)
            move(target);
    }

    // At a device pixel ratio other than 1 the frame is not a whole number of
    // Qt's pixels, so the centring is reckoned in the X screen's: where the
    // client area goes, with the frame it has or, before it has one, its
    // opener's. Nothing off X11.
    std::optional<QPoint> clientCentreInScreenPixels() const
    {
        std::optional<QMargins> frame = frameExtentsOnScreen(this);
        const bool framed = frame.has_value();
        if (!frame)
            frame = frameExtentsOnScreen(parentWidget());
        const std::optional<QSize> screen = screenSizeOnX11();
        if (!frame || !screen || QGuiApplication::screens().size() != 1)
            return std::nullopt;
        const QSize scaled = (QSizeF(size()) * devicePixelRatioF()).toSize();
        const QSize outer = (framed ? clientSizeOnScreen(this).value_or(scaled) : scaled).grownBy(*frame);
        return QPoint(screen->width() / 2 - outer.width() / 2 + frame->left(),
                      screen->height() / 2 - outer.height() / 2 + frame->top());
    }

    bool m_framed = false;
};

} // namespace

void ShowMessage(const QString& text)
{
    CentredMessageBox box(QMessageBox::NoIcon, applicationTitle(), text, QMessageBox::Ok,
                          QApplication::activeWindow());
    box.setWindowModality(Qt::ApplicationModal);
    box.setEscapeButton(QMessageBox::Ok);
    box.exec();
}

} // namespace pikora
