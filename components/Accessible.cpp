#include "components/Accessible.h"

#include "components/DialogForm.h"
#include "components/Dispatch.h"
#include "components/Image.h"
#include "components/Label.h"
#include "components/Panel.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QPointer>

namespace pikora {

namespace {

// A panel or label: a button or link when something answers its click,
// otherwise a plain panel or a piece of static text.
class ControlAccessible : public QAccessibleWidget {
public:
    explicit ControlAccessible(TControl* control) : QAccessibleWidget(control) { }

    TControl* control() const { return static_cast<TControl*>(widget()); }

    QAccessible::Role role() const override
    {
        // Asked anew: the handlers are connected after the control is made.
        if (auto* panel = qobject_cast<TPanel*>(control()))
            return panel->Clickable() ? QAccessible::Button : QAccessible::Pane;
        return control()->Clickable() ? QAccessible::Link : QAccessible::StaticText;
    }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name) {
            if (auto* panel = qobject_cast<TPanel*>(control()))
                return panel->Caption();
            if (auto* label = qobject_cast<TLabel*>(control()))
                return label->Caption();
        }
        return QAccessibleWidget::text(t);
    }

    QStringList actionNames() const override
    {
        QStringList names = QAccessibleWidget::actionNames();
        if (control()->Clickable())
            names.prepend(pressAction());
        return names;
    }

    void doAction(const QString& actionName) override
    {
        if (actionName != pressAction() || !control()->Clickable()) {
            QAccessibleWidget::doAction(actionName);
            return;
        }
        // Later, from the event loop, as a click would run: the handler may
        // open a modal window, and the screen reader's call must not wait
        // for that window to close.
        QPointer<TControl> target = control();
        QMetaObject::invokeMethod(
            target,
            [target] {
                dispatch([&] {
                    // As for a click: not while a modal window covers its own.
                    const QWidget* modal = QApplication::activeModalWidget();
                    if (target && target->isVisible() && target->isEnabled() && (!modal || modal == target->window()))
                        target->Click();
                });
            },
            Qt::QueuedConnection);
    }

    QStringList keyBindingsForAction(const QString& actionName) const override
    {
        if (actionName == pressAction()) {
            // A link's key is given by its window ("accessKey"); a button's is
            // Space, once Tab has brought the focus to it.
            const QVariant key = control()->property("accessKey");
            if (key.isValid())
                return {key.toString()};
            if (control()->focusPolicy() != Qt::NoFocus)
                return {QStringLiteral("Space")};
        }
        return QAccessibleWidget::keyBindingsForAction(actionName);
    }
};

class ImageAccessible : public QAccessibleWidget, public QAccessibleImageInterface {
public:
    explicit ImageAccessible(TImage* image) : QAccessibleWidget(image, QAccessible::Graphic) { }

    TImage* image() const { return static_cast<TImage*>(widget()); }

    void* interface_cast(QAccessible::InterfaceType t) override
    {
        if (t == QAccessible::ImageInterface)
            return static_cast<QAccessibleImageInterface*>(this);
        return QAccessibleWidget::interface_cast(t);
    }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name || t == QAccessible::Description)
            return image()->Picture().isNull() ? QString() : image()->Description();
        return QAccessibleWidget::text(t);
    }

    QString imageDescription() const override { return text(QAccessible::Description); }
    QSize imageSize() const override { return image()->Picture().size(); }
    QPoint imagePosition() const override { return rect().topLeft(); }
};

// A top-level window: a dialog for the dialog windows, a frame for the rest.
class WindowAccessible : public QAccessibleWidget {
public:
    explicit WindowAccessible(QWidget* window)
        : QAccessibleWidget(window, qobject_cast<TDialogForm*>(window) ? QAccessible::Dialog : QAccessible::Window)
    {
    }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name)
            return widget()->windowTitle();
        return QAccessibleWidget::text(t);
    }
};

QAccessibleInterface* factory(const QString&, QObject* object)
{
    if (!object || !object->isWidgetType())
        return nullptr;
    if (auto* image = qobject_cast<TImage*>(object))
        return new ImageAccessible(image);
    if (auto* panel = qobject_cast<TPanel*>(object))
        return new ControlAccessible(panel);
    if (auto* label = qobject_cast<TLabel*>(object))
        return new ControlAccessible(label);
    auto* widget = static_cast<QWidget*>(object);
    // The program's own windows only: message boxes keep Qt's interface.
    if (qobject_cast<TDialogForm*>(widget) || (widget->windowType() == Qt::Window && !qobject_cast<QDialog*>(widget)))
        return new WindowAccessible(widget);
    return nullptr;
}

} // namespace

void installAccessibility()
{
    QAccessible::installFactory(factory);
}

} // namespace pikora
