/*
 * Turns the input events of a TextBox into moves, edits and clipboard calls on its model. Events
 * enter by handle(), which passes them to dispatch() under the editor's guard; timer ticks and
 * menu actions come from the event loop by other ways and take the guard themselves. Keys and
 * mouse both move the caret through moveTo(), which forgets the column in desiredX_, so an up or
 * down key writes it back afterwards. A left press sets selecting_, mouse moves and scroll ticks
 * then extend the selection, and the release ends it and offers the text to the middle button.
 */
#include "textcontrol.h"

#include "textbox.h"

#include "editorguard.h"

#include <QApplication>
#include <QClipboard>
#include <QInputMethod>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QStyleHints>

#include <algorithm>

namespace {

// Where a movement key starts from.
struct From
{
    // Both references are borrowed from the box for one key press; a From must not be kept beyond
    // it.
    const TextModel& model;
    const WrapLayout& layout;
    qsizetype position;
    qsizetype line; // the visual line holding `position`
    qreal x;        // the horizontal place that up and down keep
    bool extend;    // Shift: the selection grows
    int page;       // visual lines in a page
};

// Where a movement key goes: `position`, and whether it keeps the horizontal place `x`.
struct To
{
    qsizetype position;
    // Only toLine() sets this. Up on the first line goes to offset 0 without it, so the next Down
    // starts from the left edge and not from the old column.
    bool keepsX = false;
};

To toLine(const From& f, qsizetype target)
{
    f.layout.wrapLines(target + 1);
    target = std::clamp<qsizetype>(target, 0, f.layout.wrappedLines() - 1);
    return {f.layout.positionInLine(target, f.x), true};
}

// One row of the table. The lambdas capture nothing, so that they convert to the plain function
// pointer `to`; whatever a move needs to know has to come through From.
struct KeyMove
{
    QKeySequence::StandardKey move;
    QKeySequence::StandardKey select;
    int scrollPages; // a page key scrolls the box by as many pages first
    To (*to)(const From&);
};

// Every movement key, each once: what it moves and what it selects with Shift.
const KeyMove kKeyMoves[] = {
    {QKeySequence::MoveToNextChar, QKeySequence::SelectNextChar, 0,
     [](const From& f) -> To {
         // Right on a selection goes to its end, as in any text field.
         return {!f.extend && f.model.hasSelection() ? f.model.selectionEnd()
                                                     : f.model.nextCharacter(f.position)};
     }},
    {QKeySequence::MoveToPreviousChar, QKeySequence::SelectPreviousChar, 0,
     [](const From& f) -> To {
         // With 3 to 8 selected, Left puts the caret at 3 and Right at 8, whichever end the caret
         // was on. With Shift held both step on from the caret instead.
         return {!f.extend && f.model.hasSelection() ? f.model.selectionStart()
                                                     : f.model.previousCharacter(f.position)};
     }},
    {QKeySequence::MoveToNextWord, QKeySequence::SelectNextWord, 0,
     [](const From& f) -> To { return {f.model.nextWordEnd(f.position)}; }},
    {QKeySequence::MoveToPreviousWord, QKeySequence::SelectPreviousWord, 0,
     [](const From& f) -> To { return {f.model.previousWordStart(f.position)}; }},
    {QKeySequence::MoveToNextLine, QKeySequence::SelectNextLine, 0,
     [](const From& f) { return toLine(f, f.line + 1); }},
    {QKeySequence::MoveToPreviousLine, QKeySequence::SelectPreviousLine, 0,
     [](const From& f) { return f.line > 0 ? toLine(f, f.line - 1) : To{0}; }},
    {QKeySequence::MoveToNextPage, QKeySequence::SelectNextPage, 1,
     [](const From& f) { return toLine(f, f.line + f.page); }},
    {QKeySequence::MoveToPreviousPage, QKeySequence::SelectPreviousPage, -1,
     [](const From& f) { return toLine(f, std::max<qsizetype>(0, f.line - f.page)); }},
    {QKeySequence::MoveToStartOfLine, QKeySequence::SelectStartOfLine, 0,
     [](const From& f) -> To { return {f.layout.lineStart(f.line)}; }},
    {QKeySequence::MoveToEndOfLine, QKeySequence::SelectEndOfLine, 0,
     [](const From& f) -> To { return {f.layout.lineEnd(f.line)}; }},
    {QKeySequence::MoveToStartOfDocument, QKeySequence::SelectStartOfDocument, 0,
     [](const From&) -> To { return {0}; }},
    {QKeySequence::MoveToEndOfDocument, QKeySequence::SelectEndOfDocument, 0,
     [](const From& f) -> To { return {f.model.size()}; }},
};

} // namespace

// Keeps a reference only, so the box must outlive its control.
TextControl::TextControl(TextBox& box)
    : box_(box)
{
}

void TextControl::handle(QEvent* event)
{
    editor::runGuarded(&box_, [&] { dispatch(event); });
}

void TextControl::dispatch(QEvent* event)
{
    // Each cast relies on the class that Qt sends with that event type, so a new case must name
    // the right one. DragEnter can share dragMove() because QDragEnterEvent derives from
    // QDragMoveEvent.
    switch (event->type()) {
    case QEvent::KeyPress:
        return keyPress(static_cast<QKeyEvent*>(event));
    case QEvent::MouseButtonPress:
        return mousePress(static_cast<QMouseEvent*>(event));
    case QEvent::MouseMove:
        return mouseMove(static_cast<QMouseEvent*>(event));
    case QEvent::MouseButtonRelease:
        return mouseRelease(static_cast<QMouseEvent*>(event));
    case QEvent::MouseButtonDblClick:
        return mouseDoubleClick(static_cast<QMouseEvent*>(event));
    case QEvent::DragEnter:
    case QEvent::DragMove:
        return dragMove(static_cast<QDragMoveEvent*>(event));
    case QEvent::DragLeave:
        return dragLeave();
    case QEvent::Drop:
        return drop(static_cast<QDropEvent*>(event));
    case QEvent::ContextMenu:
        return contextMenu(static_cast<QContextMenuEvent*>(event));
    case QEvent::InputMethod:
        return inputMethod(static_cast<QInputMethodEvent*>(event));
    default:
        return;
    }
}

// --- Keyboard -----------------------------------------------------------------------------------

void TextControl::keyPress(QKeyEvent* event)
{
    // The order of the tests carries the rules. Select all, copy and movement come before the
    // read-only test and so work in any box; what follows it changes the text. moveByKey() does
    // its work while it is being tested, which is why its branch is empty.
    TextModel& model = box_.model();
    if (event == QKeySequence::SelectAll) {
        box_.selectAll();
    } else if (event == QKeySequence::Copy) {
        box_.copy();
    } else if (moveByKey(event)) {
    } else if (box_.isReadOnly()) {
        event->ignore();
    } else if (event == QKeySequence::Cut) {
        box_.cut();
    } else if (event == QKeySequence::Paste) {
        box_.paste();
    } else if (event == QKeySequence::Undo) {
        box_.undo();
    } else if (event == QKeySequence::Redo) {
        box_.redo();
    } else if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        model.replaceSelection(QStringLiteral("\n"));
    } else if (event->key() == Qt::Key_Backspace || event == QKeySequence::Delete) {
        // The key code gives the direction as well: true for Backspace removes before the caret,
        // false for Delete after it.
        model.removeCharacter(event->key() == Qt::Key_Backspace);
    } else if (const QString typed = event->text();
               !typed.isEmpty() && !TextModel::isInvisible(typed.front().unicode()) &&
               !(event->modifiers() & (Qt::ControlModifier | Qt::MetaModifier))) {
        // Merge::Typing lets the model join successive keys into one undo step. Keys held with
        // Ctrl or Meta are kept out by the test above, since they are commands even when they
        // carry text.
        model.replaceSelection(typed, TextModel::Merge::Typing);
    } else {
        event->ignore();
    }
    // A selection made with the keyboard is offered to the middle button too, as the mouse's is.
    if (box_.hasSelection() &&
        (event == QKeySequence::SelectAll || (event->modifiers() & Qt::ShiftModifier)))
        offerPrimarySelection();
}

bool TextControl::moveByKey(QKeyEvent* event)
{
    // The first row that matches wins, and the result tells keyPress() whether the key was used
    // up. In each row the sequence with Shift is tried first, and that alone decides `extend`.
    for (const KeyMove& m : kKeyMoves) {
        const bool extend = event->matches(m.select);
        if (!extend && !event->matches(m.move))
            continue;
        const TextModel& model = box_.model();
        const WrapLayout& layout = box_.layout();
        const qsizetype position = model.position();
        const qsizetype line = layout.lineOf(position);
        const qreal x = desiredX_ >= 0 ? desiredX_ : layout.horizontalOffset(line, position);
        const int page = box_.visibleLines();
        // The view scrolls by as many lines as the caret moves below: with 30 lines visible, both
        // go on by 30, so the caret keeps its height in the box except near the ends of the text.
        if (m.scrollPages != 0)
            box_.setFirstVisibleLine(box_.firstVisibleLine() + m.scrollPages * page);
        const To to = m.to(From{model, layout, position, line, x, extend, page});
        // Has to come before desiredX_ is set again, because moveTo() resets it.
        moveTo(to.position, extend);
        if (to.keepsX)
            desiredX_ = x;
        return true;
    }
    return false;
}

void TextControl::moveTo(qsizetype position, bool extend)
{
    box_.model().moveTo(position, extend);
    desiredX_ = -1;
}

// --- Mouse --------------------------------------------------------------------------------------

void TextControl::mousePress(QMouseEvent* event)
{
    // A click ends a composition: what was composed goes in first.
    if (!preedit_.isEmpty())
        QGuiApplication::inputMethod()->commit();
    // No click position is worked out before the commit above: the committed text can shift what
    // follows it, and an offset taken earlier would then point to the wrong place.
    const QPoint point = event->position().toPoint();
    if (event->button() == Qt::MiddleButton) {
        pastePrimarySelection(point);
        return;
    }
    // Other buttons leave the selection alone, so a right click still finds it there for Cut and
    // Copy in the menu.
    if (event->button() != Qt::LeftButton)
        return;
    // A third click soon after a double click, where it was: the whole line.
    if (tripleClickTimer_.isActive() &&
        (point - tripleClickPoint_).manhattanLength() < QApplication::startDragDistance()) {
        // Stopping the timer makes a fourth click an ordinary one. selecting_ stays false here, so
        // moving with the button down does not disturb the selected line; the release then does
        // nothing, and the selection is offered at once.
        tripleClickTimer_.stop();
        const auto [start, end] = box_.model().lineAt(box_.positionAt(point));
        box_.model().setSelection(start, end);
        offerPrimarySelection();
        return;
    }
    // With Shift the old anchor stays and the selection reaches to the click. Nothing is offered
    // to the middle button until the release.
    selecting_ = true;
    moveTo(box_.positionAt(point), event->modifiers() & Qt::ShiftModifier);
}

void TextControl::mouseMove(QMouseEvent* event)
{
    if (!selecting_)
        return;
    // Kept for the timer: a mouse resting outside the box sends no more moves, and the ticks go on
    // from this point.
    lastMousePoint_ = event->position().toPoint();
    const int height = box_.viewport()->height();
    // The timer is started only when it is not running, as a restart at each move would put off
    // its tick while the mouse keeps moving. One line per tick of 50 ms makes at most 20 lines a
    // second.
    const bool outside = lastMousePoint_.y() < 0 || lastMousePoint_.y() > height;
    if (outside && !autoScrollTimer_.isActive())
        autoScrollTimer_.start(50, this);
    else if (!outside)
        autoScrollTimer_.stop();
    moveTo(box_.positionAt(lastMousePoint_), true);
}

void TextControl::mouseRelease(QMouseEvent* event)
{
    // After a double or triple click selecting_ is already false; those have offered their
    // selection themselves.
    if (event->button() != Qt::LeftButton || !selecting_)
        return;
    selecting_ = false;
    autoScrollTimer_.stop();
    offerPrimarySelection();
}

void TextControl::mouseDoubleClick(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const QPoint point = event->position().toPoint();
    const auto [start, end] = box_.model().wordAt(box_.positionAt(point));
    box_.model().setSelection(start, end);
    // Moving the mouse before the button is let go must not shrink the word to a plain drag
    // selection.
    selecting_ = false;
    offerPrimarySelection();
    // Arms the triple click: mousePress() takes the whole line if the next left press comes before
    // the timer ends and nearer to this point than the drag distance.
    tripleClickPoint_ = point;
    tripleClickTimer_.start(QGuiApplication::styleHints()->mouseDoubleClickInterval(), this);
}

void TextControl::timerEvent(QTimerEvent* event)
{
    editor::runGuarded(&box_, [&] {
        if (event->timerId() == tripleClickTimer_.timerId()) {
            // A QBasicTimer repeats until it is stopped, so the first tick ends it: no third click
            // came in time.
            tripleClickTimer_.stop();
        } else if (event->timerId() == autoScrollTimer_.timerId()) {
            // Dragging a selection beyond the box scrolls it.
            const int y = lastMousePoint_.y();
            if (y < 0)
                box_.setFirstVisibleLine(box_.firstVisibleLine() - 1);
            else if (y > box_.viewport()->height())
                box_.setFirstVisibleLine(box_.firstVisibleLine() + 1);
            // Comes after the scroll, so that the same mouse point now falls on a newly shown line
            // and the selection grows with each tick.
            moveTo(box_.positionAt(lastMousePoint_), true);
        }
    });
}

void TextControl::offerPrimarySelection() const
{
    // What the mouse selects is what the middle button pastes, as elsewhere on Linux.
    QClipboard* clipboard = QGuiApplication::clipboard();
    // An empty selection is not offered: it would wipe out what another program has put there.
    if (box_.hasSelection() && clipboard->supportsSelection())
        clipboard->setText(box_.selectedText(), QClipboard::Selection);
}

void TextControl::pastePrimarySelection(const QPoint& point)
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (box_.isReadOnly() || !clipboard->supportsSelection())
        return;
    const QString selection = clipboard->text(QClipboard::Selection);
    if (selection.isEmpty())
        return;
    // The text goes in at the click and not at the caret. As both ends are the same offset nothing
    // is removed, and text that was selected in the box stays in the document.
    const qsizetype at = box_.positionAt(point);
    box_.model().replace(at, at, selection);
}

// --- Drag and drop ------------------------------------------------------------------------------

bool TextControl::ownerTakes(const QMimeData* mime) const
{
    const TextBox::DropHandler& owner = box_.dropHandler();
    // Both hooks must be set before the first is asked, because drop() calls `take` on the
    // strength of this answer alone.
    return owner.takes && owner.take && owner.takes(mime);
}

bool TextControl::takesDrop(const QMimeData* mime) const
{
    // `mime` is tested before the owner's hook gets it, so the hook is not called with null.
    return !box_.isReadOnly() && mime && (ownerTakes(mime) || mime->hasText());
}

void TextControl::dragMove(QDragMoveEvent* event)
{
    if (!takesDrop(event->mimeData())) {
        event->ignore();
        return;
    }
    // Always a copy, even when the source proposes a move, so that the source is not told to
    // remove its text. accept() keeps this action, whereas acceptProposedAction() would put the
    // proposed one back.
    event->setDropAction(Qt::CopyAction);
    event->accept();
    dropPosition_ = box_.positionAt(event->position().toPoint());
    box_.viewport()->update();
}

void TextControl::dragLeave()
{
    dropPosition_ = -1;
    box_.viewport()->update();
}

void TextControl::drop(QDropEvent* event)
{
    // Cleared before any return or failure below: Qt sends no DragLeave after a drop, and the drop
    // mark would otherwise stay.
    dropPosition_ = -1;
    box_.viewport()->update();
    const QMimeData* mime = event->mimeData();
    if (box_.isReadOnly() || !mime) {
        event->ignore();
        return;
    }
    // What the owner takes is the owner's; any other text goes where it is dropped. A failure
    // of the owner's leaves the drop refused.
    const qsizetype at = box_.positionAt(event->position().toPoint());
    if (ownerTakes(mime)) {
        box_.dropHandler().take(mime, at);
    } else if (mime->hasText()) {
        box_.model().replace(at, at, mime->text());
    } else {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
    box_.setFocus(Qt::MouseFocusReason);
}

// --- The context menu ---------------------------------------------------------------------------

void TextControl::contextMenu(QContextMenuEvent* event)
{
    QMenu menu(&box_);
    // The menu's actions run from its own event loop: each under the guard too.
    auto add = [&](const char* text, QKeySequence::StandardKey key, bool enabled, auto&& action) {
        // `action` is copied into the slot, since the parameter ends with this call while the slot
        // runs later. The box is the connection's context, so Qt drops the connection if the box
        // goes.
        QAction* item = menu.addAction(QCoreApplication::translate("TextBox", text), &box_,
                                       [this, action] { editor::runGuarded(&box_, action); });
        if (key != QKeySequence::UnknownKey)
            item->setShortcut(key);
        item->setEnabled(enabled);
    };
    TextBox& box = box_;
    const bool editable = !box.isReadOnly();
    if (editable) {
        add(QT_TRANSLATE_NOOP("TextBox", "&Undo"), QKeySequence::Undo, box.model().canUndo(),
            [&box] { box.undo(); });
        add(QT_TRANSLATE_NOOP("TextBox", "&Redo"), QKeySequence::Redo, box.model().canRedo(),
            [&box] { box.redo(); });
        menu.addSeparator();
        add(QT_TRANSLATE_NOOP("TextBox", "Cu&t"), QKeySequence::Cut, box.hasSelection(),
            [&box] { box.cut(); });
    }
    add(QT_TRANSLATE_NOOP("TextBox", "&Copy"), QKeySequence::Copy, box.hasSelection(),
        [&box] { box.copy(); });
    if (editable) {
        add(QT_TRANSLATE_NOOP("TextBox", "&Paste"), QKeySequence::Paste,
            !QGuiApplication::clipboard()->text().isEmpty(), [&box] { box.paste(); });
        // Has no standard key to show, hence UnknownKey. Replacing the selection with nothing goes
        // through the model, so undo brings the text back.
        add(QT_TRANSLATE_NOOP("TextBox", "Delete"), QKeySequence::UnknownKey, box.hasSelection(),
            [&box] { box.model().replaceSelection(QString()); });
    }
    menu.addSeparator();
    add(QT_TRANSLATE_NOOP("TextBox", "Select All"), QKeySequence::SelectAll, !box.text().isEmpty(),
        [&box] { box.selectAll(); });
    // What the box's owner adds (QWidget::addAction) comes last.
    if (!box.actions().isEmpty()) {
        menu.addSeparator();
        // The menu only shows these actions; they still belong to whoever created them and outlive
        // it.
        menu.addActions(box.actions());
    }
    // Blocks until the menu closes, which keeps the menu and the local references its actions use
    // alive while one of them runs.
    menu.exec(event->globalPos());
}
