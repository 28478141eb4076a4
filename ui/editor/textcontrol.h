#pragma once

// What a TextBox does with its input: keys, the mouse, input methods, drags and drops and the
// context menu become calls on its TextModel. The box hands each such event to handle()
// unchanged; every entry runs under the editor's guard (editorguard.h).
//
// Keys: one table maps each standard key sequence of movement to where it moves the caret (and,
// with Shift, the selection's end); up and down keep the horizontal place they started from.
// The mouse keeps the habits of Linux text fields: a double click selects a word and a triple
// click a line; what the mouse selects becomes the primary selection, which the middle button
// pastes where it clicks. An editable box offers a drop to its owner's hook first
// (TextBox::setDropHandler: a file from a file manager, say) and takes dragged text itself,
// where it is dropped. Input methods compose at the caret and are told a window of
// kSurroundingReach characters around it, never the whole text.

#include <QBasicTimer>
#include <QObject>
#include <QPoint>
#include <QString>
#include <QVariant>

class QContextMenuEvent;
class QDragMoveEvent;
class QDropEvent;
class QEvent;
class QInputMethodEvent;
class QKeyEvent;
class QMimeData;
class QMouseEvent;
class QTimerEvent;
class TextBox;

class TextControl : public QObject
{
public:
    // Input methods are told this much of the text on either side of the caret.
    static constexpr qsizetype kSurroundingReach = 1024;

    explicit TextControl(TextBox& box);

    // Acts on `event`: a key press, a mouse button or move, a drag or drop, a request for the
    // context menu or an input method's event; accepts or ignores it as Qt's handlers do.
    void handle(QEvent* event);
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const;

    // The text or the caret moved otherwise than by up and down: they start afresh.
    void forgetColumn() { desiredX_ = -1; }
    // Ends a composition without committing it (the text was replaced).
    void dropComposition();

    // What the view paints besides the text.
    const QString& preedit() const { return preedit_; }
    int preeditCursor() const { return preeditCursor_; }
    qsizetype dropPosition() const { return dropPosition_; }

protected:
    void timerEvent(QTimerEvent* event) override;

private:
    void dispatch(QEvent* event);
    void keyPress(QKeyEvent* event);
    bool moveByKey(QKeyEvent* event);
    void moveTo(qsizetype position, bool extend);
    void offerPrimarySelection() const;
    void pastePrimarySelection(const QPoint& point);
    void mousePress(QMouseEvent* event);
    void mouseMove(QMouseEvent* event);
    void mouseRelease(QMouseEvent* event);
    void mouseDoubleClick(QMouseEvent* event);
    bool ownerTakes(const QMimeData* mime) const;
    bool takesDrop(const QMimeData* mime) const;
    void dragMove(QDragMoveEvent* event);
    void dragLeave();
    void drop(QDropEvent* event);
    void contextMenu(QContextMenuEvent* event);
    void inputMethod(QInputMethodEvent* event);

    TextBox& box_;
    qreal desiredX_ = -1; // kept while moving up and down
    bool selecting_ = false;
    QBasicTimer autoScrollTimer_;
    QPoint lastMousePoint_;
    QBasicTimer tripleClickTimer_; // runs for a double click's time after one
    QPoint tripleClickPoint_;
    qsizetype dropPosition_ = -1; // where a drag over the box would drop, while it is there
    QString preedit_;             // what the input method is composing, shown at the caret
    int preeditCursor_ = 0;       // the caret within it, -1 when hidden
};
