#pragma once

// A multi-line text box that stays fast at any size and gives back its text exactly.
//
// Both of the window's boxes are TextBoxes: `texto` editable, `resultado` read-only. Unlike
// QPlainTextEdit it keeps the text as one QString, so CR LF, lone CR and lone LF come back as
// they went in, and it lays out only the lines it shows (see WrapLayout), so a document that is
// one line of many megabytes opens, scrolls and resizes at once. It wraps at its width, shows a
// vertical scroll bar always and never scrolls sideways; Tab moves the focus.
//
// Input methods compose at the caret (the composition is painted there, underlined, and only
// its commit enters the text) and are told a window of the text around the caret, never all of
// it. It keeps the habits of Linux text fields: a double click selects a word and a triple click a
// line; what the mouse selects becomes the primary selection, which the middle button pastes
// where it clicks. An editable box takes dragged text where it is dropped, and a dropped file's
// text (read by readTextFile) in place of its own; a file that cannot be read reaches the
// failure box.
//
// The text, caret, selection and undo live in its TextModel; the box lays them out, paints them
// and turns events into the model's calls.

#include "textmodel.h"
#include "wraplayout.h"

#include <QAbstractScrollArea>
#include <QBasicTimer>
#include <QPointer>
#include <QString>

class TextBox : public QAbstractScrollArea, private TextModel::Listener
{
    Q_OBJECT

public:
    explicit TextBox(QWidget* parent = nullptr);
    ~TextBox() override;

    // The whole text, exactly as put in, typed or pasted.
    const QString& text() const { return model_.text(); }
    // Replaces the text (moved in, not copied); the caret goes to the start, undo is cleared.
    void setText(QString text);
    void clear();

    // What the box edits: its text, caret, selection and undo. Changes made there show at once.
    TextModel& model() { return model_; }
    const TextModel& model() const { return model_; }

    bool isReadOnly() const { return readOnly_; }
    void setReadOnly(bool readOnly);

    // Caret and selection as positions in text(); the selection runs between the two.
    qsizetype cursorPosition() const { return model_.position(); }
    qsizetype anchorPosition() const { return model_.anchor(); }
    bool hasSelection() const { return model_.hasSelection(); }
    QString selectedText() const { return model_.selectedText(); }
    void setSelection(qsizetype anchor, qsizetype position);

    // Gives `footer` (a child of the box) a place below the text, as wide as the text, while it
    // is shown: the room for the text shrinks, the box keeps its own size and place.
    void setFooter(QWidget* footer);

    // Visual lines after wrapping everything (wraps the rest if needed).
    qsizetype lineCount();
    // The first visual line shown.
    qsizetype firstVisibleLine() const;

public slots:
    void selectAll();
    void copy() const;
    void cut();
    void paste();
    void undo();
    void redo();

signals:
    void textChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void changeEvent(QEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    void textReplaced(qsizetype position, const QString& removed, const QString& inserted) override;
    void selectionMoved(qsizetype oldAnchor, qsizetype oldPosition) override;

    friend class TextBoxAccessible;

    void applyFont();
    void handleKey(QKeyEvent* event);
    bool moveByKey(QKeyEvent* event);
    void moveTo(qsizetype position, bool extend);
    qsizetype positionAt(const QPoint& point);
    void offerPrimarySelection();
    void placeFooter();
    void drawPreedit(QPainter& painter);
    // Tells the input method that the caret, the selection or the text around them changed.
    void tellInputMethod();
    void pastePrimarySelection(const QPoint& point);
    // Where the character at `position` is drawn, in the viewport's coordinates (one pixel wide
    // at the end of a line).
    QRect characterRect(qsizetype position);
    QRect caretRect();
    // The visual line holding `position`: its start and the start of the next one.
    std::pair<qsizetype, qsizetype> visualLineAt(qsizetype position);
    // Scrolls as little as needed to show the line holding `position`.
    void scrollToPosition(qsizetype position);

    int visibleLines() const;
    void updateLayoutWidth();
    void updateScrollRange();
    void ensureCaretVisible();
    void wrapInBackground();
    void drawLine(QPainter& painter, qsizetype line, int y);

    TextModel model_;
    WrapLayout layout_;
    bool readOnly_ = false;
    qreal desiredX_ = -1; // kept while moving up and down
    bool selecting_ = false;
    QBasicTimer wrapTimer_;
    QBasicTimer autoScrollTimer_;
    QPoint lastMousePoint_;
    QBasicTimer tripleClickTimer_; // runs for a double click's time after one
    QPoint tripleClickPoint_;
    qsizetype dropPosition_ = -1; // where a drag over the box would drop, while it is there
    QPointer<QWidget> footer_;
    QString preedit_;       // what the input method is composing, shown at the caret
    int preeditCursor_ = 0; // the caret within it, -1 when hidden
};
