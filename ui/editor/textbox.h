#pragma once

// A multi-line text box that stays fast at any size and gives back its text exactly.
//
// Both of the window's boxes are TextBoxes: `texto` editable, `resultado` read-only. Unlike
// QPlainTextEdit it keeps the text as one QString, so CR LF, lone CR and lone LF come back as
// they went in, and it lays out only the lines it shows (see WrapLayout), so a document that is
// one line of many megabytes opens, scrolls and resizes at once. It wraps at its width, shows a
// vertical scroll bar always and never scrolls sideways; Tab moves the focus.
//
// It is an editor in four parts, each with one job, used in one direction:
//   TextModel   (textmodel.h)   the text, caret, selection, undo and the bounds of characters,
//                               words and lines; QtCore only;
//   WrapLayout  (wraplayout.h)  the visual lines, lazily, and const geometry questions;
//   TextView    (textview.h)    paints what the layout says, with a styling hook;
//   TextControl (textcontrol.h) turns keys, mouse, input methods and drops into model calls.
// The box owns them, scrolls, and places a header above the text and footers below it; its
// event() and viewportEvent() hand the control its events in one dispatch.
//
// The editor is a library of its own (verlaxo_editor, Qt Widgets): it shows nothing of its own
// failures and opens no files. Its owner sets what is done with both: a failure inside a box
// goes to the handler of editorguard.h (the program's failure display), and a drop the owner
// takes (a file from a file manager, say) to the box's drop handler (setDropHandler).

#include "textcontrol.h"
#include "textmodel.h"
#include "textview.h"
#include "wraplayout.h"

#include <QAbstractScrollArea>
#include <QBasicTimer>
#include <QPointer>
#include <QString>

#include <functional>
#include <utility>
#include <vector>

class QMimeData;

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
    // How the text is laid out at the box's width and font.
    const WrapLayout& layout() const { return layout_; }

    bool isReadOnly() const { return readOnly_; }
    void setReadOnly(bool readOnly);

    // Caret and selection as positions in text(); the selection runs between the two.
    qsizetype cursorPosition() const { return model_.position(); }
    qsizetype anchorPosition() const { return model_.anchor(); }
    bool hasSelection() const { return model_.hasSelection(); }
    QString selectedText() const { return model_.selectedText(); }
    void setSelection(qsizetype anchor, qsizetype position);

    // --- Room around the text -----------------------------------------------------------------
    // Gives `footer` (a child of the box) a place below the text, as wide as the text, while it
    // is shown; footers stack in the order added, the first nearest the text. The room for the
    // text shrinks, the box keeps its own size and place. A footer deleted leaves its place.
    void addFooter(QWidget* footer);
    // Gives `header` (a child of the box; null for none) a place above the text in the same way,
    // for a line that sums up what the text is.
    void setHeader(QWidget* header);
    // The room the header and the footers shown take, above and below the text.
    QMargins linesRoom() const { return viewportMargins(); }

    // --- Font and colours ---------------------------------------------------------------------
    // The text's size as a percentage of the widget's font (100 unless set); a change lays the
    // text out anew and keeps the caret's line in view. Clamped to 10..1000.
    int zoom() const { return zoom_; }
    void setZoom(int percent);
    // Colours ranges of the lines painted (see TextView::Styler); an empty function for none.
    // Call restyle() when what it gives changes.
    void setStyler(TextView::Styler styler);
    void restyle();

    // --- Drops --------------------------------------------------------------------------------
    // What the box's owner takes of a drop on an editable box, before the box's own rule (text
    // goes where it is dropped). `takes` is asked while a drag is over the box and once more
    // at the drop; `take` is then handed what was dropped and the position in the text where
    // it was. A failure that either raises goes to the failure handler (editorguard.h) and the
    // drop is refused. Neither is asked for a read-only box, nor unless both are set.
    struct DropHandler
    {
        std::function<bool(const QMimeData* mime)> takes;
        std::function<void(const QMimeData* mime, qsizetype position)> take;
    };
    void setDropHandler(DropHandler handler) { dropHandler_ = std::move(handler); }
    const DropHandler& dropHandler() const { return dropHandler_; }

    // --- Geometry, in the viewport's coordinates ----------------------------------------------
    // Visual lines after wrapping everything (wraps the rest if needed).
    qsizetype lineCount() const { return layout_.lineCount(); }
    // The first visual line shown, and scrolling to another.
    qsizetype firstVisibleLine() const;
    void setFirstVisibleLine(qsizetype line);
    // Whole lines that fit in the viewport.
    int visibleLines() const;
    // The caret position nearest to `point`.
    qsizetype positionAt(const QPoint& point) const;
    // Where the character at `position` is drawn (one pixel wide at the end of a line).
    QRect characterRect(qsizetype position) const;
    // The visual line holding `position`: its start and the start of the next one.
    std::pair<qsizetype, qsizetype> visualLineAt(qsizetype position) const;
    // Scrolls as little as needed to show the line holding `position`.
    void scrollToPosition(qsizetype position);

public slots:
    void selectAll();
    void copy() const;
    void cut();
    void paste();
    void undo();
    void redo();

signals:
    void textChanged();
    // What changed, told just before textChanged(): `removed` characters at `position` gave way
    // to `inserted` ones. A text that grows at its end (removed 0, position the old size) keeps
    // everything before it as it was.
    void contentsChanged(qsizetype position, qsizetype removed, qsizetype inserted);

protected:
    bool event(QEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;
    void changeEvent(QEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    void textReplaced(qsizetype position, const QString& removed, const QString& inserted) override;
    void selectionMoved(qsizetype oldAnchor, qsizetype oldPosition) override;

    void paintText();
    void followResize(QResizeEvent* event);
    void followChange(QEvent* event);
    void followScroll();
    void wrapSlice(QTimerEvent* event);
    void applyFont();
    void placeMargins();
    void updateLayoutWidth();
    void updateScrollRange();
    void ensureCaretVisible();
    void wrapInBackground();

    TextModel model_;
    WrapLayout layout_;
    TextView view_{layout_};
    TextControl control_{*this};
    bool readOnly_ = false;
    int zoom_ = 100;
    QBasicTimer wrapTimer_;
    std::vector<QPointer<QWidget>> footers_;
    QPointer<QWidget> header_;
    DropHandler dropHandler_;
};
