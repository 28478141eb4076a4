// TextControl's input methods: the composition shown at the caret, the text committed, and what
// the input method is told of the text around the caret. In a file of its own: it is the part of
// the control that speaks with the platform's input method rather than with keys and the mouse.

#include "textcontrol.h"

#include "editorguard.h"
#include "textbox.h"

#include <QGuiApplication>
#include <QInputMethod>
#include <QInputMethodEvent>

#include <algorithm>

void TextControl::dropComposition()
{
    if (preedit_.isEmpty())
        return;
    preedit_.clear();
    QGuiApplication::inputMethod()->reset();
}

void TextControl::inputMethod(QInputMethodEvent* event)
{
    if (box_.isReadOnly()) {
        event->ignore();
        return;
    }
    event->accept();
    TextModel& model = box_.model();
    // Its positions count from the start of the text it was told (inputMethodQuery).
    const qsizetype told = std::max<qsizetype>(0, model.position() - kSurroundingReach);
    // The input method may take back text before the caret (or after it) with its commit.
    if (!event->commitString().isEmpty() || event->replacementLength() > 0) {
        if (event->replacementLength() > 0 || event->replacementStart() != 0) {
            const qsizetype from = model.position() + event->replacementStart();
            model.setSelection(from, from + event->replacementLength());
        }
        model.replaceSelection(event->commitString(), TextModel::Merge::Typing);
    }
    preedit_ = event->preeditString();
    preeditCursor_ = int(preedit_.size());
    for (const QInputMethodEvent::Attribute& a : event->attributes()) {
        if (a.type == QInputMethodEvent::Cursor)
            preeditCursor_ = a.length > 0 ? std::clamp<int>(a.start, 0, int(preedit_.size())) : -1;
        else if (a.type == QInputMethodEvent::Selection)
            model.setSelection(told + a.start, told + a.start + a.length);
    }
    if (!preedit_.isEmpty())
        box_.scrollToPosition(model.position());
    box_.viewport()->update();
}

QVariant TextControl::inputMethodQuery(Qt::InputMethodQuery query) const
{
    QVariant answer;
    editor::runGuarded(&box_, [&] {
        const TextModel& model = box_.model();
        const qsizetype position = model.position();
        const qsizetype around = std::max<qsizetype>(0, position - kSurroundingReach);
        const qsizetype aroundEnd = std::min(model.size(), position + kSurroundingReach);
        auto inWindow = [&](qsizetype p) { return int(std::clamp(p, around, aroundEnd) - around); };
        auto caretAt = [&](qsizetype p) {
            QRect caret = box_.characterRect(p);
            caret.setWidth(1);
            return caret.translated(box_.viewport()->pos());
        };
        switch (query) {
        case Qt::ImEnabled:
            answer = !box_.isReadOnly();
            break;
        case Qt::ImReadOnly:
            answer = box_.isReadOnly();
            break;
        case Qt::ImHints:
            answer = int(Qt::ImhMultiLine);
            break;
        case Qt::ImCursorRectangle:
            answer = caretAt(position);
            break;
        case Qt::ImAnchorRectangle:
            answer = caretAt(model.anchor());
            break;
        case Qt::ImFont:
            answer = box_.layout().font();
            break;
        case Qt::ImSurroundingText:
            answer = model.text().mid(around, aroundEnd - around);
            break;
        case Qt::ImCursorPosition:
            answer = inWindow(position);
            break;
        case Qt::ImAnchorPosition:
            answer = inWindow(model.anchor());
            break;
        case Qt::ImAbsolutePosition:
            answer = qlonglong(position);
            break;
        case Qt::ImCurrentSelection: {
            // The part of the selection near the caret: a selection of a whole large document
            // is not copied for every question.
            const qsizetype start = std::clamp(model.selectionStart(), around, aroundEnd);
            const qsizetype end = std::clamp(model.selectionEnd(), around, aroundEnd);
            answer = model.text().mid(start, end - start);
            break;
        }
        case Qt::ImTextBeforeCursor:
            answer = model.text().mid(around, position - around);
            break;
        case Qt::ImTextAfterCursor:
            answer = model.text().mid(position, aroundEnd - position);
            break;
        case Qt::ImMaximumTextLength:
            break;
        default:
            answer = box_.QWidget::inputMethodQuery(query);
            break;
        }
    });
    return answer;
}
