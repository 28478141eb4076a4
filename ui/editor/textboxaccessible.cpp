/*
 * Lets a screen reader read, navigate and edit a TextBox through Qt's accessibility interfaces.
 * install() registers a factory that makes a TextBoxAccessible for a box; that object keeps no
 * text of its own and asks the box on each call. Text queries find a half-open range with
 * segmentAt() and hand it back through give(), while edits go to the model. In the other direction
 * the box calls textReplaced() and selectionMoved(), which send events. Positions are qsizetype in
 * the box but int in Qt's interfaces, so toInt() narrows them on the way out.
 */
#include "textboxaccessible.h"

#include "editorguard.h"
#include "textbox.h"

#include <QAccessibleWidget>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <climits>
#include <utility>

namespace {

using Range = std::pair<qsizetype, qsizetype>;
using TextBoxAccessibility::kUnitReach;

int toInt(qsizetype value)
{
    // Cut off, not wrapped round: position 3,000,000,000 is reported as 2,147,483,647 instead of a
    // negative number.
    return int(std::clamp<qsizetype>(value, INT_MIN, INT_MAX));
}

// What a query gives when it fails (a screen reader's call reaches our code from Qt's event
// loop, so it runs under the guard like any other entry).
template <typename Result, typename Query> Result guarded(QObject* sender, Query&& query)
{
    // Value-initialised, so a failed query gives an empty string, an empty rectangle or 0.
    Result result{};
    editor::runGuarded(sender, [&] { result = query(); });
    return result;
}

} // namespace

class TextBoxAccessible : public QAccessibleWidget,
                          public QAccessibleTextInterface,
                          public QAccessibleEditableTextInterface
{
public:
    explicit TextBoxAccessible(TextBox* box)
        : QAccessibleWidget(box, QAccessible::EditableText)
    {
    }

    TextBox* box() const { return static_cast<TextBox*>(widget()); }
    const TextModel& model() const { return box()->model(); }

    void* interface_cast(QAccessible::InterfaceType type) override
    {
        // Each base sits at its own address inside the object, so the cast to the exact interface
        // must come before the conversion to void*.
        if (type == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface*>(this);
        if (type == QAccessible::EditableTextInterface && !box()->isReadOnly())
            return static_cast<QAccessibleEditableTextInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        state.multiLine = true;
        state.selectableText = true;
        state.readOnly = box()->isReadOnly();
        state.editable = !box()->isReadOnly();
        return state;
    }

    // --- Selection and caret ------------------------------------------------------------------

    void selection(int index, int* startOffset, int* endOffset) const override
    {
        const bool one = index == 0 && model().hasSelection();
        *startOffset = one ? toInt(model().selectionStart()) : 0;
        *endOffset = one ? toInt(model().selectionEnd()) : 0;
    }
    int selectionCount() const override { return model().hasSelection() ? 1 : 0; }
    void addSelection(int startOffset, int endOffset) override
    {
        setSelection(0, startOffset, endOffset);
    }
    void removeSelection(int index) override
    {
        // Moving the caret to where it already is drops the selection and leaves the text alone.
        if (index == 0)
            change([&] { box()->model().moveTo(model().position()); });
    }
    void setSelection(int index, int startOffset, int endOffset) override
    {
        if (index == 0)
            change([&] { box()->model().setSelection(startOffset, endOffset); });
    }
    int cursorPosition() const override { return toInt(model().position()); }
    void setCursorPosition(int position) override
    {
        change([&] { box()->model().moveTo(position); });
    }

    // --- Text ---------------------------------------------------------------------------------

    int characterCount() const override { return toInt(model().size()); }

    QString text(int startOffset, int endOffset) const override
    {
        return guarded<QString>(box(), [&] {
            const qsizetype size = model().size();
            // -1 for the end, as AT-SPI asks for "everything".
            const qsizetype end = endOffset < 0 ? size : std::min<qsizetype>(endOffset, size);
            // Clamped to the end found above, so a reversed request such as 8 to 3 gives an empty
            // string; in a text of 10, 4 to -1 gives the last 6 characters.
            const qsizetype start = std::clamp<qsizetype>(startOffset, 0, end);
            return model().text().mid(start, end - start);
        });
    }

    QString textAtOffset(int offset, QAccessible::TextBoundaryType type, int* startOffset,
                         int* endOffset) const override
    {
        return guarded<QString>(
            box(), [&] { return give(segmentAt(offset, type), startOffset, endOffset); });
    }

    QString textBeforeOffset(int offset, QAccessible::TextBoundaryType type, int* startOffset,
                             int* endOffset) const override
    {
        return guarded<QString>(box(), [&] {
            const qsizetype size = model().size();
            const Range at = segmentAt(offset, type);
            // At the very end nothing is "at" the offset: the one before ends there.
            const qsizetype start = at.first == at.second ? at.second : at.first;
            if (start <= 0 || type == QAccessible::NoBoundary)
                return give({0, 0}, startOffset, endOffset);
            // One character back from the start lies in the unit before: in "ab cd", offset 3 is
            // in the word 3..5, so position 2 gives the space, 2..3.
            return give(segmentAt(model().previousCharacter(std::min(start, size)), type),
                        startOffset, endOffset);
        });
    }

    QString textAfterOffset(int offset, QAccessible::TextBoundaryType type, int* startOffset,
                            int* endOffset) const override
    {
        return guarded<QString>(box(), [&] {
            const qsizetype size = model().size();
            const Range at = segmentAt(offset, type);
            if (at.second >= size || at.first == at.second || type == QAccessible::NoBoundary)
                return give({size, size}, startOffset, endOffset);
            return give(segmentAt(at.second, type), startOffset, endOffset);
        });
    }

    QString attributes(int, int* startOffset, int* endOffset) const override
    {
        // One run without attributes: the box has one font and one colour.
        *startOffset = 0;
        *endOffset = characterCount();
        return QString();
    }

    // --- Geometry -----------------------------------------------------------------------------

    QRect characterRect(int offset) const override
    {
        return guarded<QRect>(box(), [&] {
            // The box answers in the viewport's coordinates, which a header shifts against the
            // box's own, so the mapping to the screen starts from the viewport.
            const QRect r = box()->characterRect(offset);
            return QRect(box()->viewport()->mapToGlobal(r.topLeft()), r.size());
        });
    }

    int offsetAtPoint(const QPoint& point) const override
    {
        return guarded<int>(box(), [&] {
            QWidget* view = box()->viewport();
            const QPoint local = view->mapFromGlobal(point);
            if (!view->rect().contains(local))
                return -1;
            // positionAt gives the nearest caret position; the character under the point may
            // be the one before it.
            qsizetype at = box()->positionAt(local);
            if (at > 0) {
                // On the right half of the b in "abc" the nearest caret position is 2; the
                // rectangle of character 1 holds the point, so the answer is 1.
                const qsizetype before = model().previousCharacter(at);
                if (box()->characterRect(before).contains(local))
                    at = before;
            }
            return toInt(at);
        });
    }

    void scrollToSubstring(int startIndex, int) override
    {
        change([&] { box()->scrollToPosition(startIndex); });
    }

    // --- Editing (never offered for a read-only box) ------------------------------------------

    void deleteText(int startOffset, int endOffset) override
    {
        // Deleting and inserting are replacements with one side empty, so all three meet the same
        // read-only check in replaceText().
        replaceText(startOffset, endOffset, QString());
    }
    void insertText(int offset, const QString& text) override { replaceText(offset, offset, text); }
    void replaceText(int startOffset, int endOffset, const QString& text) override
    {
        // An interface pointer fetched while the box was editable can still be called after it
        // turned read-only, so interface_cast() alone is not enough.
        if (!box()->isReadOnly())
            change([&] { box()->model().replace(startOffset, endOffset, text); });
    }

private:
    // Runs a change to the box under the guard. Const because the box is changed, not this object;
    // the event for a new text or selection is sent by the box when its model reports back.
    template <typename Change> void change(Change&& change) const
    {
        editor::runGuarded(box(), std::forward<Change>(change));
    }

    // Both offset pointers must be non-null, as they are written unconditionally, and the range
    // must lie within the text.
    QString give(const Range& range, int* startOffset, int* endOffset) const
    {
        *startOffset = toInt(range.first);
        *endOffset = toInt(range.second);
        return model().text().mid(range.first, range.second - range.first);
    }

    // The unit of `type` that holds `offset`. At the end of the text (or beyond) that is
    // nothing, except for a line or a paragraph: the last one, where the caret stands.
    Range segmentAt(qsizetype offset, QAccessible::TextBoundaryType type) const
    {
        const TextModel& m = model();
        const qsizetype size = m.size();
        offset = std::clamp<qsizetype>(offset, 0, size);
        switch (type) {
        case QAccessible::NoBoundary:
            return {0, size};
        case QAccessible::LineBoundary:
            return box()->visualLineAt(offset);
        case QAccessible::ParagraphBoundary:
            return paragraphAt(offset);
        default:
            break;
        }
        if (offset >= size)
            return {size, size};
        switch (type) {
        case QAccessible::WordBoundary:
            return wordAt(offset);
        case QAccessible::SentenceBoundary:
            return sentenceAt(offset);
        default:
            // The end comes from the model's bounds, not from offset + 1, as a character can take
            // two QChars.
            return {offset, m.nextCharacter(offset)};
        }
    }

    // A run of word characters, or of spaces and tabs; anything else is a unit of its own.
    Range wordAt(qsizetype offset) const { return model().runAt(offset, kUnitReach); }

    // The line between line breaks, with the break that ends it.
    Range paragraphAt(qsizetype offset) const { return model().lineAt(offset, kUnitReach); }

    Range sentenceAt(qsizetype offset) const
    {
        // The search stays within one paragraph, so its cost does not grow with the whole
        // document; positions given to the finder count from the paragraph's start.
        const Range paragraph = paragraphAt(offset);
        const QChar* data = model().text().constData() + paragraph.first;
        const qsizetype length = paragraph.second - paragraph.first;
        // The finder reads the text where it is, without a copy.
        QTextBoundaryFinder finder(QTextBoundaryFinder::Sentence, data, length);
        const qsizetype inside = offset - paragraph.first;
        finder.setPosition(inside);
        // An offset that already begins a sentence is kept, since toPreviousBoundary() would step
        // into the one before. In "Hi. Go." starting at 100, offset 105 is inside 5, the
        // boundaries are 4 and 7, and the result is 104..107.
        qsizetype start = finder.isAtBoundary() ? inside : finder.toPreviousBoundary();
        finder.setPosition(inside);
        qsizetype end = finder.toNextBoundary();
        // The finder gives -1 when it has no boundary on that side; the paragraph's edge is taken
        // then.
        if (start < 0)
            start = 0;
        if (end < 0)
            end = length;
        return {paragraph.first + start, paragraph.first + end};
    }
};

namespace {

QAccessibleInterface* textBoxFactory(const QString& className, QObject* object)
{
    // Qt tries the class names up the inheritance chain, so a class derived from TextBox gets here
    // too. Null lets other factories answer.
    if (className == QLatin1String("TextBox"))
        if (auto* box = qobject_cast<TextBox*>(object))
            return new TextBoxAccessible(box);
    return nullptr;
}

QString forEvent(const QString& text)
{
    return text.size() > TextBoxAccessibility::kEventTextLimit
               ? text.first(TextBoxAccessibility::kEventTextLimit)
               : text;
}

} // namespace

namespace TextBoxAccessibility {

void install()
{
    // The initialiser of a local static runs once in the process, so each new box can call this.
    static const bool installed = [] {
        QAccessible::installFactory(textBoxFactory);
        return true;
    }();
    (void)installed;
}

void textReplaced(TextBox* box, qsizetype position, const QString& removed, const QString& inserted)
{
    // Qt drops every event while no assistive technology listens; the event's copy of up to
    // kEventTextLimit characters (fresh pages, some milliseconds for a large document) is then
    // not made at all.
    if (!QAccessible::isActive() || (removed.isEmpty() && inserted.isEmpty()))
        return;
    const int at = toInt(position);
    const int caret = toInt(box->cursorPosition());
    if (removed.isEmpty()) {
        QAccessibleTextInsertEvent event(box, at, forEvent(inserted));
        // The event's constructor places the caret right after the inserted text; the real one may
        // be elsewhere, for instance before text appended at the end.
        event.setCursorPosition(caret);
        QAccessible::updateAccessibility(&event);
    } else if (inserted.isEmpty()) {
        QAccessibleTextRemoveEvent event(box, at, forEvent(removed));
        event.setCursorPosition(caret);
        QAccessible::updateAccessibility(&event);
    } else {
        QAccessibleTextUpdateEvent event(box, at, forEvent(removed), forEvent(inserted));
        event.setCursorPosition(caret);
        QAccessible::updateAccessibility(&event);
    }
}

void selectionMoved(TextBox* box, qsizetype oldAnchor, qsizetype oldPosition)
{
    const TextModel& model = box->model();
    const int caret = toInt(model.position());
    // A selection can change without the caret moving, as when only the anchor does; then no
    // cursor event is sent.
    if (model.position() != oldPosition) {
        QAccessibleTextCursorEvent event(box, caret);
        QAccessible::updateAccessibility(&event);
    }
    // The old values make the loss of a selection known too: from 3..8 to a bare caret at 8 the
    // caret stays, and an empty selection 8..8 is told.
    if (oldAnchor != oldPosition || model.hasSelection()) {
        QAccessibleTextSelectionEvent event(box, toInt(model.selectionStart()),
                                            toInt(model.selectionEnd()));
        event.setCursorPosition(caret);
        QAccessible::updateAccessibility(&event);
    }
}

} // namespace TextBoxAccessibility
