/*
 * Docks aligned child controls to their parent's edges and turns a left-button press and release
 * into a click. A control's alignment change, its showing or hiding, and its own resize all make a
 * parent re-run alignControls. A TControl parent is aligned within its alignMargins; any other
 * parent uses its whole rectangle. The thread-local stack lets alignment nest, since each
 * setGeometry resizes a child that then aligns its own children, but it stops a second pass over
 * the same parent. m_pressed ties each release to an earlier press.
 */
#include "components/Control.h"

#include <QEvent>
#include <QMetaMethod>
#include <QMouseEvent>
#include <iterator>

#include <algorithm>
#include <vector>

namespace pikora {

namespace {

// Nested re-alignment (a child resized by its parent's alignment resizes its
// own children) is fine; re-entry into the same parent is not.
thread_local std::vector<const QWidget*> t_aligning;

void realignParentOf(QWidget* child)
{
    QWidget* parent = child->parentWidget();
    if (!parent)
        return;
    // A TControl parent goes through Realign so that its own alignMargins apply; any other widget
    // gets zero margins.
    if (auto* control = qobject_cast<TControl*>(parent))
        control->Realign();
    else
        alignControls(parent, {}); // a window: its whole client area
}

} // namespace

TControl::TControl(QWidget* parent) : QWidget(parent)
{
}

bool TControl::Clickable() const
{
    // True only while at least one receiver is connected to OnClick.
    return isSignalConnected(QMetaMethod::fromSignal(&TControl::OnClick));
}

void TControl::setAlign(TAlign align)
{
    // Skipping an unchanged value avoids a needless relayout of the parent.
    if (m_align == align)
        return;
    m_align = align;
    realignParentOf(this);
}

bool TControl::event(QEvent* event)
{
    switch (event->type()) {
    case QEvent::ShowToParent:
    case QEvent::HideToParent:
        // Unaligned controls hold no space in the layout, so only aligned ones need their parent
        // re-aligned when they appear or vanish.
        if (m_align != alNone)
            realignParentOf(this);
        break;
    default:
        break;
    }
    return QWidget::event(event);
}

void TControl::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The base handler runs first, so the children are aligned within the new size.
    Realign();
}

void TControl::Realign()
{
    alignControls(this, alignMargins());
}

void TControl::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        m_pressed = true;
    event->accept();
}

void TControl::mouseReleaseEvent(QMouseEvent* event)
{
    event->accept();
    if (event->button() != Qt::LeftButton || !m_pressed)
        return;
    m_pressed = false;
    // A release outside the control ends the press without a click.
    if (rect().contains(event->position().toPoint()))
        emit OnClick();
}

void TControl::mouseDoubleClickEvent(QMouseEvent* event)
{
    // Its release runs nothing: two quick clicks are one click.
    m_pressed = false;
    event->accept();
}

void alignControls(QWidget* parent, const QMargins& margins)
{
    // The parent is already being aligned further up this call chain, so this request returns at
    // once.
    if (std::find(t_aligning.begin(), t_aligning.end(), parent) != t_aligning.end())
        return;
    t_aligning.push_back(parent);

    std::vector<TControl*> controls;
    for (QObject* object : parent->children()) {
        auto* control = qobject_cast<TControl*>(object);
        // isHidden, not isVisible, so children of a parent not yet shown still count.
        if (control && control->Align() != TControl::alNone && !control->isHidden())
            controls.push_back(control);
    }

    // Left, top, right and bottom edges of what is still free; a parent too
    // small for its children leaves them a zero extent, never a negative one.
    int left = margins.left(), top = margins.top();
    int right = parent->width() - margins.right(), bottom = parent->height() - margins.bottom();
    const auto put
        = [](TControl* c, int x, int y, int w, int h) { c->setGeometry(x, y, std::max(0, w), std::max(0, h)); };
    const auto place = [&](TControl::TAlign align, auto before, auto put) {
        std::vector<TControl*> group;
        std::copy_if(controls.begin(), controls.end(), std::back_inserter(group),
            [&](TControl* c) { return c->Align() == align; });
        // Stable, so controls at the same position keep their creation order.
        std::stable_sort(group.begin(), group.end(), before);
        for (TControl* c : group)
            put(c);
    };

    place(
        TControl::alTop, [](auto* a, auto* b) { return a->y() < b->y(); },
        [&](TControl* c) {
            const int h = c->height();
            // With a 200x100 parent and no margins, a 20-high top control goes to (0,0,200,20) and
            // top becomes 20. A 10-high bottom control then sits at y 90, and a client control
            // gets (0,20,200,70).
            put(c, left, top, right - left, h);
            top += h;
        });
    place(
        TControl::alBottom, [](auto* a, auto* b) { return a->y() + a->height() > b->y() + b->height(); },
        [&](TControl* c) {
            const int h = c->height();
            put(c, left, bottom - h, right - left, h);
            bottom -= h;
        });
    place(
        TControl::alLeft, [](auto* a, auto* b) { return a->x() < b->x(); },
        [&](TControl* c) {
            const int w = c->width();
            put(c, left, top, w, bottom - top);
            left += w;
        });
    place(
        TControl::alRight, [](auto* a, auto* b) { return a->x() + a->width() > b->x() + b->width(); },
        [&](TControl* c) {
            const int w = c->width();
            put(c, right - w, top, w, bottom - top);
            right -= w;
        });
    place(
        TControl::alClient, [](auto*, auto*) { return false; },
        [&](TControl* c) { put(c, left, top, right - left, bottom - top); });

    t_aligning.pop_back();
}

} // namespace pikora
