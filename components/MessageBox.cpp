#include "components/MessageBox.h"

#include "components/Application.h"
#include "components/BorderIcons.h"

#include <QApplication>
#include <QFontMetrics>
#include <QGridLayout>
#include <QLabel>
#include <QMessageBox>
#include <QScreen>
#include <QSpacerItem>

namespace pikora {

namespace {

// A text without an icon is centred: Qt keeps a 15-pixel indent before the
// text for the icon even when there is none, which put it off-centre.
void centreText(QMessageBox& box)
{
    auto* grid = qobject_cast<QGridLayout*>(box.layout());
    auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
    if (!grid || !label || box.icon() != QMessageBox::NoIcon)
        return;
    grid->removeWidget(label);
    grid->addWidget(label, 0, 0, 1, grid->columnCount());
    label->setAlignment(Qt::AlignCenter);
}

// The narrowest client width that leaves a title bar room for the caption.
int captionRoomWidth(const QString& caption)
{
    // Title fonts at 96 dpi: IceWM sans 12 pt (16 px), xfwm4 sans bold 9 pt,
    // openbox sans bold 8 pt; a bold 16-pixel font is at least as wide as
    // each. Title bars hold at most four buttons of at most 24 pixels (a
    // window menu at one end, minimise, maximise and close at the other),
    // and keep some 8 pixels either side of the caption.
    constexpr int TitleFontPixels = 16, Buttons = 4, ButtonWidth = 24, Padding = 8;
    QFont font = QApplication::font();
    font.setPixelSize(TitleFontPixels);
    font.setBold(true);
    return QFontMetrics(font).horizontalAdvance(caption) + Buttons * ButtonWidth + 2 * Padding;
}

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
        // Once framed, the frame the window manager announced: Qt may still
        // hold the margins it read before there was one (it reads them again
        // only on the next configure event), and would centre the box by its
        // client size. The client area is placed, so Qt's idea of the frame
        // does not enter.
        if (const std::optional<QMargins> frame = frameExtentsOnScreen(this)) {
            const QSize outer = size().grownBy(*frame);
            const QPoint client(area.x() + area.width() / 2 - outer.width() / 2 + frame->left(),
                area.y() + area.height() / 2 - outer.height() / 2 + frame->top());
            // Where the X server has it: Qt may believe a wrong report.
            if (clientPositionOnScreen(this).value_or(geometry().topLeft()) == client)
                return;
            if (geometry().topLeft() != client)
                setGeometry(QRect(client, size()));
            else
                moveClientOnScreen(this, client);
            return;
        }
        const QSize size = frameGeometry().size();
        const QPoint target(
            area.x() + area.width() / 2 - size.width() / 2, area.y() + area.height() / 2 - size.height() / 2);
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
    CentredMessageBox box(QMessageBox::NoIcon, applicationTitle(), text, QMessageBox::Ok, QApplication::activeWindow());
    box.setWindowModality(Qt::ApplicationModal);
    box.setEscapeButton(QMessageBox::Ok);
    centreText(box);
    makeRoomForCaption(box);
    box.exec();
}

void makeRoomForCaption(QMessageBox& box)
{
    // The box sizes itself to its layout's minimum when shown: a spacer
    // across the bottom row raises that minimum.
    auto* grid = qobject_cast<QGridLayout*>(box.layout());
    if (!grid)
        return;
    const QMargins margins = grid->contentsMargins();
    const int width = captionRoomWidth(box.windowTitle()) - margins.left() - margins.right();
    grid->addItem(
        new QSpacerItem(width, 0, QSizePolicy::Fixed, QSizePolicy::Fixed), grid->rowCount(), 0, 1, grid->columnCount());
}

} // namespace pikora
