#include "linelabel.h"

#include "guard.h"

#include <QTextDocument>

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
    setPlainToolTip(text);
    setAccessibleDescription(text);
    elide();
}

void LineLabel::setPlainToolTip(const QString& text)
{
    // Qt takes a tooltip that looks like markup for rich text: escaped, it never is.
    setToolTip(text.isEmpty() ? QString() : Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal));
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
