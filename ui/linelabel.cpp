#include "linelabel.h"

#include "guard.h"

#include <algorithm>

LineLabel::LineLabel(QWidget* parent)
    : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setTextInteractionFlags(Qt::TextSelectableByMouse);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    setMinimumWidth(1);
}

void LineLabel::setFullText(const QString& text)
{
    full_ = text;
    setToolTip(text);
    setAccessibleDescription(text);
    elide();
}

void LineLabel::resizeEvent(QResizeEvent* event)
{
    QLabel::resizeEvent(event);
    runGuarded(this, [this] { elide(); });
}

void LineLabel::showEvent(QShowEvent* event)
{
    QLabel::showEvent(event);
    // Its width may have been settled while it was hidden, without a resize event.
    runGuarded(this, [this] { elide(); });
}

void LineLabel::elide()
{
    const int room = std::max(0, contentsRect().width());
    setText(fontMetrics().elidedText(full_, Qt::ElideRight, room));
}
