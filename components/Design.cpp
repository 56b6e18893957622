#include "components/Design.h"

#include "components/Control.h"

#include <QEvent>
#include <QFont>
#include <QStringList>
#include <QWidget>
#include <QWindow>

namespace pikora {

namespace {

void applyFontPixels(QWidget* widget)
{
    const QVariant pixels = widget->property("fontPixels");
    if (pixels.isValid()) {
        QFont font = widget->font();
        font.setPixelSize(pixels.toInt());
        widget->setFont(font);
    }
    for (QWidget* child : widget->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        applyFontPixels(child);
}

// A widget's base size reaches its native window only when it is set after
// the native window was made; that is made just before the window is shown.
class PassBaseSizeOnShow : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show) {
            auto* window = static_cast<QWidget*>(watched);
            if (QWindow* handle = window->windowHandle())
                handle->setBaseSize(window->baseSize());
        }
        return false;
    }
};

} // namespace

void applyDesign(QWidget* window)
{
    applyFontPixels(window);
    const QVariant left = window->property("Left");
    const QVariant top = window->property("Top");
    if (left.isValid() && top.isValid())
        window->move(left.toInt(), top.toInt());
    // At a device pixel ratio Qt asks the window manager for sizes in steps of
    // the ratio rounded (2 at 1.5), counted from the base size; from Qt's
    // default base the designed 226 x 1.5 = 339 would become 338.
    window->setBaseSize(window->size());
    window->installEventFilter(new PassBaseSizeOnShow(window));
    for (TControl* control : window->findChildren<TControl*>())
        control->Loaded();
}

void askForStandIns(QWidget* window)
{
    QList<QWidget*> widgets = window->findChildren<QWidget*>();
    widgets.prepend(window); // parents before their children
    for (QWidget* widget : widgets) {
        if (!widget->testAttribute(Qt::WA_SetFont))
            continue; // inherits its parent's, stand-ins and all
        QFont font = widget->font();
        const QStringList standIns = QFont::substitutes(font.family());
        if (standIns.isEmpty() || font.families().size() != 1)
            continue;
        font.setFamilies(standIns);
        widget->setFont(font);
    }
}

} // namespace pikora
