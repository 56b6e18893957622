#include "components/Design.h"

#include "components/Control.h"

#include <QEvent>
#include <QFont>
#include <QStringList>
#include <QWidget>
#include <QWindow>

namespace pikora {

namespace {

void applyFonts(QWidget* widget)
{
    QFont font = widget->font();
    bool changed = false;
    // A designed family Linux lacks is asked for by its installed stand-ins,
    // as Qt would reach them: Qt matches a missing family only after sorting
    // every installed font, once per script and family. Children that
    // inherit the family inherit its stand-ins with it.
    if (const QStringList standIns = QFont::substitutes(font.family());
        !standIns.isEmpty() && font.families().size() == 1) {
        font.setFamilies(standIns);
        changed = true;
    }
    const QVariant pixels = widget->property("fontPixels");
    if (pixels.isValid()) {
        font.setPixelSize(pixels.toInt());
        changed = true;
    }
    if (changed)
        widget->setFont(font);
    for (QWidget* child : widget->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        applyFonts(child);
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
    applyFonts(window);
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

} // namespace pikora
