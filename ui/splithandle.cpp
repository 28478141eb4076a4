/*
 * A thin bar that turns a mouse drag into positions for its parent to act on; it never moves
 * itself.
 */
#include "splithandle.h"

#include "guard.h"

#include <QMouseEvent>
#include <QStyleOption>
#include <QStylePainter>

SplitHandle::SplitHandle(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("listSplitHandle"));
    setCursor(Qt::SplitVCursor);
    setAttribute(Qt::WA_Hover);
    setFocusPolicy(Qt::NoFocus);
}

void SplitHandle::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        grab_ = event->position().toPoint().y();
}

void SplitHandle::mouseMoveEvent(QMouseEvent* event)
{
    if (grab_ < 0)
        return;
    // Subtracting the grab point keeps the bar from jumping under the pointer. Taken at 3 with its
    // top at 200, and the pointer now at 13 inside it, the parent's 213 gives 210 as the new top.
    runGuarded(this, [&] { emit dragged(mapToParent(event->position().toPoint()).y() - grab_); });
}

void SplitHandle::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || grab_ < 0)
        return;
    // Ended before the signal, so receivers find no drag under way.
    grab_ = -1;
    runGuarded(this, [this] { emit released(); });
}

void SplitHandle::paintEvent(QPaintEvent*)
{
    // As the style draws a splitter's handle.
    QStylePainter painter(this);
    QStyleOption option;
    option.initFrom(this);
    option.state &= ~QStyle::State_Horizontal; // the handle of widgets stacked vertically
    if (grab_ >= 0)
        option.state |= QStyle::State_Sunken;
    painter.drawControl(QStyle::CE_Splitter, option);
}
