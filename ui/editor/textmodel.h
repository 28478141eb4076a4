#pragma once

// What a TextBox edits, without the box: the text as one QString, the caret and the selection,
// undo and redo, stepping by character, word and line, and search. QtCore only, so that all of
// it is tested without a window; the box lays the text out, paints it and turns events into
// calls here.
//
// Positions are offsets in UTF-16 code units of text(), from 0 to size(). The model never splits
// a CR LF line break or a surrogate pair when it steps, but it takes any position it is given.

#include <QString>
#include <QStringView>

#include <limits>
#include <utility>
#include <vector>

class TextModel
{
public:
    // Told of every change after it is made, so that a view can follow it.
    class Listener
    {
    public:
        virtual ~Listener() = default;
        // `removed` at `position` was replaced by `inserted` (either may be empty).
        virtual void textReplaced(qsizetype position, const QString& removed,
                                  const QString& inserted) = 0;
        // The caret or the anchor moved (an edit moves them too: this comes after textReplaced).
        virtual void selectionMoved(qsizetype oldAnchor, qsizetype oldPosition) = 0;
    };

    TextModel() = default;
    TextModel(const TextModel&) = delete;
    TextModel& operator=(const TextModel&) = delete;

    void setListener(Listener* listener) { listener_ = listener; }

    // The whole text, exactly as put in, typed or pasted. Its address never changes.
    const QString& text() const { return text_; }
    qsizetype size() const { return text_.size(); }
    // Replaces the text (moved in, not copied); the caret goes to the start, undo and redo are
    // cleared.
    void setText(QString text);
    // Adds `more` at the end without an undo step; the caret and the selection stay. For a text
    // that arrives in pieces (a read-only box shown while the rest is still being made).
    void append(const QString& more);

    // --- Caret and selection: the selection runs between the anchor and the caret -------------
    qsizetype position() const { return position_; }
    qsizetype anchor() const { return anchor_; }
    bool hasSelection() const { return anchor_ != position_; }
    qsizetype selectionStart() const { return std::min(anchor_, position_); }
    qsizetype selectionEnd() const { return std::max(anchor_, position_); }
    QString selectedText() const;
    // Both ends are clamped to the text.
    void setSelection(qsizetype anchor, qsizetype position);
    // The caret to `position` (clamped); the anchor follows unless `extend`.
    void moveTo(qsizetype position, bool extend = false);
    void selectAll() { setSelection(0, size()); }

    // --- Editing: every edit can be undone, and leaves the caret after what it inserted -------
    enum class Merge {
        Never,
        // Typing: joins the previous edit when that was typing that ended right here, so that
        // letters typed one after another are undone together.
        Typing,
    };
    // The selection (or nothing, at the caret) replaced by `inserted`. Raises std::bad_alloc
    // when the text cannot grow; the model is then unchanged.
    void replaceSelection(const QString& inserted, Merge merge = Merge::Never);
    // The text from `from` to `to` (clamped, either order) replaced by `inserted`.
    void replace(qsizetype from, qsizetype to, const QString& inserted);
    // Backspace (backwards) or Delete: the selection, else the character before or after the
    // caret. Returns whether anything was removed.
    bool removeCharacter(bool backwards);

    bool canUndo() const { return !undo_.empty(); }
    bool canRedo() const { return !redo_.empty(); }
    // The last edit taken back (selecting what it had removed) or made again.
    void undo();
    void redo();

    // --- Stepping -----------------------------------------------------------------------------
    // One character on: a CR LF line break and a surrogate pair are one step.
    qsizetype nextCharacter(qsizetype position) const;
    qsizetype previousCharacter(qsizetype position) const;
    // Words are runs of these: letters, digits and "_".
    static bool isWordCharacter(QChar c);
    // How far a bound is looked for when not told.
    static constexpr qsizetype kNoReach = std::numeric_limits<qsizetype>::max() / 2;
    // Ctrl+Right: the end of the word at or after `position`; Ctrl+Left: the start of the word
    // before it.
    qsizetype nextWordEnd(qsizetype position) const;
    qsizetype previousWordStart(qsizetype position) const;
    // What a double click at `position` selects: the word there, or else the one character. A
    // number takes its separators: "." or "," between digits joins the runs on either side.
    std::pair<qsizetype, qsizetype> wordAt(qsizetype position) const;
    // The run holding `position`: of word characters, or of spaces and tabs; any other
    // character is a run of its own. Looked for at most `reach` units on either side (a line of
    // Base64 has no word breaks). Empty at the end of the text.
    std::pair<qsizetype, qsizetype> runAt(qsizetype position, qsizetype reach = kNoReach) const;

    // Line breaks are LF, CR, and CR LF taken as one.
    static bool isLineBreak(QChar c);
    // The line (between line breaks) holding `position`, its line break excluded; looked for at
    // most `reach` units away, where a longer line is cut.
    qsizetype lineStart(qsizetype position, qsizetype reach = kNoReach) const;
    qsizetype lineEnd(qsizetype position, qsizetype reach = kNoReach) const;
    // What a triple click at `position` selects, and a paragraph for a screen reader: its line
    // with the line break that ends it.
    std::pair<qsizetype, qsizetype> lineAt(qsizetype position, qsizetype reach = kNoReach) const;

    // Characters that are kept in the text but have nothing to draw, and that typing never
    // enters: C0 and C1 controls (tab and the line breaks are drawn as room).
    static bool isInvisible(char16_t u) { return u < 0x20 || (u >= 0x7F && u < 0xA0); }

    // --- Search -------------------------------------------------------------------------------
    enum class Direction { Forward, Backward };
    // Where the next match of `needle` starts: forward, the first that starts at `from` or
    // after; backward, the last that starts before `from`. Wraps around the ends of the text
    // once. -1 when there is none (an empty needle matches nothing).
    qsizetype find(QStringView needle, qsizetype from, Direction direction,
                   Qt::CaseSensitivity cs = Qt::CaseInsensitive) const;

private:
    enum class Kind { Word, Space, Other };
    static Kind kindOf(QChar c);

    struct Edit
    {
        qsizetype position;
        QString removed;
        QString inserted;
        bool typing;
    };

    void apply(const Edit& edit, bool backwards);
    void setSelectionQuietly(qsizetype anchor, qsizetype position);
    void notifySelection(qsizetype oldAnchor, qsizetype oldPosition);

    QString text_;
    qsizetype anchor_ = 0;
    qsizetype position_ = 0;
    std::vector<Edit> undo_;
    std::vector<Edit> redo_;
    Listener* listener_ = nullptr;
};
