/*
 * Keeps a text as one string with an anchor and a caret, and edits, steps through and searches it
 * by offsets in UTF-16 units. Edits that can be undone go through replaceSelection(), which
 * records them in undo_ and empties redo_; undo() and redo() pass the records between the two
 * lists and let apply() change the text. A record's offset fits the text only when edits are taken
 * back in reverse order, so the lists work as stacks. A listener is called once text and caret
 * both have their new values, first for the text and then for the selection.
 */
#include "textmodel.h"

#include <algorithm>
#include <array>
#include <optional>

namespace {

// Search in any case: Horspool's skip over case-folded code units. Qt's own search in any case
// folds every unit it passes; this one looks at about one unit in the needle's length, so that
// a document of 64 MB is searched faster than Qt searches it in one case. Units are folded one
// by one: the few letters beyond the first plane match in their own case only.
class FoldedNeedle
{
public:
    // The needle must not be empty, as the searches read its first and last unit; find() turns an
    // empty one away beforehand.
    explicit FoldedNeedle(QStringView needle)
        : size_(needle.size())
    {
        folded_.reserve(size_);
        for (QChar c : needle)
            folded_.push_back(fold(c.unicode()));
        // A unit that is not in the needle lets the search jump its whole length. For "abcd" the
        // forward skips are a 3, b 2, c 1 and 4 for the rest: when the window ends on a b, moving
        // on by 2 brings the needle's own b under it.
        forward_.fill(size_);
        backward_.fill(size_);
        // Tables by the low byte of a unit: units that share one take the smaller skip.
        for (qsizetype i = 0; i + 1 < size_; ++i)
            forward_[folded_[size_t(i)] & 0xFF] = size_ - 1 - i;
        // The mirror image, for the unit at the window's start: "abcd" gives b 1, c 2, d 3 and 4
        // for the rest. Running downwards lets the smallest skip be written last.
        for (qsizetype i = size_ - 1; i > 0; --i)
            backward_[folded_[size_t(i)] & 0xFF] = i;
    }

    // The first match that starts at `from` or after and lies wholly in `text`.
    qsizetype indexIn(QStringView text, qsizetype from) const
    {
        const char16_t* data = text.utf16();
        const char16_t last = folded_.back();
        for (qsizetype pos = from; pos + size_ <= text.size();) {
            // The window is judged by its last unit; the rest is compared only when that one
            // agrees.
            const char16_t c = fold(data[pos + size_ - 1]);
            if (c == last && matchesAt(data + pos))
                return pos;
            // The skip is at least 1, even after a failed comparison, so the loop must end.
            pos += forward_[c & 0xFF];
        }
        return -1;
    }

    // The last match that starts at `from` or before and lies wholly in `text`.
    qsizetype lastIndexIn(QStringView text, qsizetype from) const
    {
        const char16_t* data = text.utf16();
        const char16_t first = folded_.front();
        // A text shorter than the needle gives a negative start, and the loop is not entered.
        for (qsizetype pos = std::min(from, text.size() - size_); pos >= 0;) {
            const char16_t c = fold(data[pos]);
            if (c == first && matchesAt(data + pos))
                return pos;
            pos -= backward_[c & 0xFF];
        }
        return -1;
    }

private:
    static char16_t fold(char16_t u)
    {
        if (u < 0x80)
            return u >= u'A' && u <= u'Z' ? char16_t(u + 32) : u;
        // Folds one unit to one unit, so a match is as long as the needle and offsets stay true.
        // An ß therefore does not match "ss".
        return char16_t(QChar::toCaseFolded(char32_t(u)));
    }

    // Does not check bounds: the caller makes sure that size_ units can be read from `data`.
    bool matchesAt(const char16_t* data) const
    {
        for (qsizetype i = 0; i < size_; ++i) {
            if (fold(data[i]) != folded_[size_t(i)])
                return false;
        }
        return true;
    }

    qsizetype size_;
    std::vector<char16_t> folded_;
    std::array<qsizetype, 256> forward_;
    std::array<qsizetype, 256> backward_;
};

} // namespace

void TextModel::setText(QString text)
{
    const qsizetype oldAnchor = anchor_;
    const qsizetype oldPosition = position_;
    QString old = std::exchange(text_, std::move(text));
    anchor_ = position_ = 0;
    // The records hold offsets into the old text and mean nothing in the new one.
    undo_.clear();
    redo_.clear();
    if (listener_) {
        listener_->textReplaced(0, old, text_);
        // Lets go of the old text before the next call, so that a large document is not held
        // longer than needed.
        old = QString();
        notifySelection(oldAnchor, oldPosition);
    }
}

void TextModel::append(const QString& more)
{
    if (more.isEmpty())
        return;
    // Not recorded for undo. Text added at the end moves nothing before it, so the anchor, the
    // caret and the recorded offsets all stay true.
    const qsizetype at = text_.size();
    text_.append(more);
    if (listener_)
        listener_->textReplaced(at, QString(), more);
}

QString TextModel::selectedText() const
{
    return text_.mid(selectionStart(), selectionEnd() - selectionStart());
}

// Brings each end into the text, so callers may pass offsets that lie outside it. Nobody is told
// here: the caller either notifies afterwards or goes on to an edit that does.
void TextModel::setSelectionQuietly(qsizetype anchor, qsizetype position)
{
    anchor_ = std::clamp<qsizetype>(anchor, 0, text_.size());
    position_ = std::clamp<qsizetype>(position, 0, text_.size());
}

void TextModel::notifySelection(qsizetype oldAnchor, qsizetype oldPosition)
{
    if (listener_ && (oldAnchor != anchor_ || oldPosition != position_))
        listener_->selectionMoved(oldAnchor, oldPosition);
}

void TextModel::setSelection(qsizetype anchor, qsizetype position)
{
    const qsizetype oldAnchor = anchor_;
    const qsizetype oldPosition = position_;
    setSelectionQuietly(anchor, position);
    notifySelection(oldAnchor, oldPosition);
}

void TextModel::moveTo(qsizetype position, bool extend)
{
    setSelection(extend ? anchor_ : position, position);
}

// --- Editing ------------------------------------------------------------------------------------

void TextModel::replaceSelection(const QString& inserted, Merge merge)
{
    const qsizetype from = selectionStart();
    const qsizetype to = selectionEnd();
    const bool typing = merge == Merge::Typing;
    // Typing "a" at 5 records an insertion at 5; "b" then comes at 6, which is 5 + 1, and the
    // record becomes "ab". A caret placed elsewhere, a selection, or a last record that removed
    // something starts a new step.
    const bool joins = typing && from == to && !undo_.empty() && undo_.back().typing &&
                       undo_.back().removed.isEmpty() &&
                       undo_.back().position + undo_.back().inserted.size() == from;
    // Everything that can fail comes before the text changes.
    const QString removed = text_.mid(from, to - from);
    QString joined = joins ? undo_.back().inserted + inserted : QString();
    // Makes room now so that push_back() below needs no memory of its own. If it failed there, the
    // text would hold a change that undo knows nothing of.
    undo_.reserve(undo_.size() + 1);
    text_.replace(from, to - from, inserted);
    // What was undone earlier belongs to a text that no longer exists, so it cannot be redone
    // after a new edit.
    redo_.clear();
    if (joins)
        undo_.back().inserted = std::move(joined);
    else
        undo_.push_back(Edit{from, removed, inserted, typing});
    const qsizetype oldAnchor = anchor_;
    const qsizetype oldPosition = position_;
    anchor_ = position_ = from + inserted.size();
    if (listener_) {
        listener_->textReplaced(from, removed, inserted);
        notifySelection(oldAnchor, oldPosition);
    }
}

void TextModel::replace(qsizetype from, qsizetype to, const QString& inserted)
{
    // The range becomes the selection, so one path does the removing, the recording and the
    // notifying.
    setSelectionQuietly(from, to);
    replaceSelection(inserted);
}

bool TextModel::removeCharacter(bool backwards)
{
    // Without a selection the neighbouring character is selected first and then removed like one.
    // A CR LF pair or a surrogate pair thus goes as a whole.
    if (!hasSelection())
        setSelectionQuietly(backwards ? previousCharacter(position_) : nextCharacter(position_),
                            position_);
    // Still empty at the start of the text for Backspace or at its end for Delete: nothing is
    // changed or recorded.
    if (!hasSelection())
        return false;
    replaceSelection(QString());
    return true;
}

void TextModel::undo()
{
    if (undo_.empty())
        return;
    redo_.reserve(redo_.size() + 1);
    // The record is used in place and moved only afterwards, so a failure to change the text
    // leaves both lists as they were. The listener is called while the record is still in undo_,
    // so it must not edit the model from there.
    apply(undo_.back(), true);
    redo_.push_back(std::move(undo_.back()));
    undo_.pop_back();
}

void TextModel::redo()
{
    if (redo_.empty())
        return;
    undo_.reserve(undo_.size() + 1);
    apply(redo_.back(), false);
    undo_.push_back(std::move(redo_.back()));
    redo_.pop_back();
}

void TextModel::apply(const Edit& edit, bool backwards)
{
    // For an edit that put "dog" in place of "cat" at 10, backwards takes out "dog" and puts in
    // "cat"; forwards does the opposite.
    const QString& out = backwards ? edit.inserted : edit.removed;
    const QString& in = backwards ? edit.removed : edit.inserted;
    text_.replace(edit.position, out.size(), in);
    const qsizetype oldAnchor = anchor_;
    const qsizetype oldPosition = position_;
    // Leaves the text that came back selected: in that example the anchor is 10 and the caret 13.
    // If nothing came back, this is a plain caret.
    anchor_ = edit.position;
    position_ = edit.position + in.size();
    if (listener_) {
        listener_->textReplaced(edit.position, out, in);
        notifySelection(oldAnchor, oldPosition);
    }
}

// --- Stepping -----------------------------------------------------------------------------------

qsizetype TextModel::nextCharacter(qsizetype position) const
{
    if (position >= text_.size())
        return text_.size();
    const QChar c = text_[position];
    // CR LF and a surrogate pair count as one step, which keeps the caret from landing inside
    // them. A combining mark is a step of its own. `position` must not be negative.
    if (position + 1 < text_.size() &&
        ((c == u'\r' && text_[position + 1] == u'\n') ||
         (c.isHighSurrogate() && text_[position + 1].isLowSurrogate())))
        return position + 2;
    return position + 1;
}

qsizetype TextModel::previousCharacter(qsizetype position) const
{
    if (position <= 0)
        return 0;
    position = std::min(position, text_.size());
    const QChar c = text_[position - 1];
    if (position >= 2 && ((c == u'\n' && text_[position - 2] == u'\r') ||
                          (c.isLowSurrogate() && text_[position - 2].isHighSurrogate())))
        return position - 2;
    return position - 1;
}

bool TextModel::isWordCharacter(QChar c)
{
    // Looks at a single unit, and half of a surrogate pair is no letter, so letters beyond the
    // first plane do not count as word characters.
    return c.isLetterOrNumber() || c == u'_';
}

qsizetype TextModel::nextWordEnd(qsizetype position) const
{
    qsizetype p = std::clamp<qsizetype>(position, 0, text_.size());
    // In "one, two" a start at 1 gives 3, and a start at 3 skips the comma and the space and gives
    // 8. Line breaks are skipped in the same way.
    while (p < text_.size() && !isWordCharacter(text_[p]))
        ++p;
    while (p < text_.size() && isWordCharacter(text_[p]))
        ++p;
    return p;
}

qsizetype TextModel::previousWordStart(qsizetype position) const
{
    qsizetype p = std::clamp<qsizetype>(position, 0, text_.size());
    // Skips back over what is not a word first: in "one, two", 7 gives 5, and 5 gives 0.
    while (p > 0 && !isWordCharacter(text_[p - 1]))
        --p;
    while (p > 0 && isWordCharacter(text_[p - 1]))
        --p;
    return p;
}

TextModel::Kind TextModel::kindOf(QChar c)
{
    if (isWordCharacter(c))
        return Kind::Word;
    // Line breaks fall under Other, so a run of spaces does not go on into the next line.
    return c == u' ' || c == u'\t' ? Kind::Space : Kind::Other;
}

std::pair<qsizetype, qsizetype> TextModel::runAt(qsizetype position, qsizetype reach) const
{
    const qsizetype p = std::clamp<qsizetype>(position, 0, text_.size());
    if (p >= text_.size())
        return {p, p};
    const Kind kind = kindOf(text_[p]);
    if (kind == Kind::Other)
        return {p, nextCharacter(p)};
    // The search goes at most `reach` units each way; a longer run is cut there.
    const qsizetype low = std::max<qsizetype>(0, p - reach);
    const qsizetype high = std::min(text_.size(), p + reach);
    qsizetype start = p;
    while (start > low && kindOf(text_[start - 1]) == kind)
        --start;
    qsizetype end = p + 1;
    while (end < high && kindOf(text_[end]) == kind)
        ++end;
    return {start, end};
}

std::pair<qsizetype, qsizetype> TextModel::wordAt(qsizetype position) const
{
    const qsizetype p = std::clamp<qsizetype>(position, 0, text_.size());
    std::pair<qsizetype, qsizetype> word;
    if (p < text_.size() && isWordCharacter(text_[p]))
        word = runAt(p);
    // Just after a word (a click beyond the end of a line) takes that word.
    else if (p > 0 && isWordCharacter(text_[p - 1]))
        word = runAt(p - 1);
    else
        return {p, nextCharacter(p)};
    // A number keeps its decimal and thousands separators: "0.00", "1.234,56".
    const auto joins = [this](qsizetype at) {
        return at > 0 && at + 1 < text_.size() && (text_[at] == u'.' || text_[at] == u',') &&
               text_[at - 1].isDigit() && text_[at + 1].isDigit();
    };
    // With "1.234,56" and a click on the 2, the run is 2 to 5. The comma at 5 stands between
    // digits, so the end moves on to 8; below, the point at 1 takes the start back to 0.
    while (joins(word.second))
        word.second = runAt(word.second + 1).second;
    while (joins(word.first - 1))
        word.first = runAt(word.first - 2).first;
    return word;
}

bool TextModel::isLineBreak(QChar c)
{
    return c == u'\n' || c == u'\r';
}

qsizetype TextModel::lineStart(qsizetype position, qsizetype reach) const
{
    qsizetype p = std::clamp<qsizetype>(position, 0, text_.size());
    // Between the CR and the LF of a pair is the end of the line before.
    if (p > 0 && p < text_.size() && text_[p - 1] == u'\r' && text_[p] == u'\n')
        --p;
    const qsizetype low = std::max<qsizetype>(0, p - reach);
    const QStringView before = QStringView(text_).sliced(low, p - low);
    const qsizetype lf = before.lastIndexOf(u'\n');
    const qsizetype cr = before.lastIndexOf(u'\r');
    // A break that was not found counts as -1, so with neither found the result is `low`: the
    // start of the text, or the place where `reach` cut the line. In "ab\ncd" offset 4 gives 3.
    return low + std::max(lf, cr) + 1;
}

qsizetype TextModel::lineEnd(qsizetype position, qsizetype reach) const
{
    qsizetype p = std::clamp<qsizetype>(position, 0, text_.size());
    if (p > 0 && p < text_.size() && text_[p - 1] == u'\r' && text_[p] == u'\n')
        return p - 1;
    // Compares `reach` with what is left of the text, so that even the largest value cannot
    // overflow the sum.
    const qsizetype high = p + std::min(reach, text_.size() - p);
    // Two fast scans beat one of every character for either break.
    const QStringView after = QStringView(text_).sliced(p, high - p);
    // The CR is looked for only before the LF found here, so the earlier break wins and a CR LF
    // pair ends the line at its CR.
    qsizetype end = after.indexOf(u'\n');
    const QStringView untilLf = end < 0 ? after : after.first(end);
    if (const qsizetype cr = untilLf.indexOf(u'\r'); cr >= 0)
        end = cr;
    return end < 0 ? high : p + end;
}

std::pair<qsizetype, qsizetype> TextModel::lineAt(qsizetype position, qsizetype reach) const
{
    const qsizetype end = lineEnd(position, reach);
    // False at the end of the text and where `reach` cut the line, as there is no break to take
    // in. In "ab\r\ncd" offset 1 gives 0 to 4, with both units of the break.
    const bool broken = end < text_.size() && isLineBreak(text_[end]);
    return {lineStart(position, reach), broken ? nextCharacter(end) : end};
}

// --- Search -------------------------------------------------------------------------------------

qsizetype TextModel::find(QStringView needle, qsizetype from, Direction direction,
                          Qt::CaseSensitivity cs) const
{
    if (needle.isEmpty() || needle.size() > text_.size())
        return -1;
    const QStringView all(text_);
    from = std::clamp<qsizetype>(from, 0, text_.size());
    // Built only for a search in any case; otherwise the lambdas below use Qt's own search.
    std::optional<FoldedNeedle> folded;
    if (cs == Qt::CaseInsensitive)
        folded.emplace(needle);
    auto first = [&](QStringView in, qsizetype start) {
        return folded ? folded->indexIn(in, start) : in.indexOf(needle, start);
    };
    auto last = [&](QStringView in, qsizetype start) {
        return folded ? folded->lastIndexIn(in, start) : in.lastIndexOf(needle, start);
    };
    if (direction == Direction::Forward) {
        if (const qsizetype at = first(all, from); at >= 0)
            return at;
        // Round from the start, as far as a match that starts before `from` can reach.
        const qsizetype reach = std::min(text_.size(), from + needle.size() - 1);
        // With `from` at 5 and a needle of 3, the first 7 units are searched, so the last possible
        // match starts at 4 and nothing is tried twice.
        return first(all.first(reach), 0);
    }
    // Backwards means a start before `from`, so repeating the search from a match finds the one
    // before it. At 0 there is none, and Qt would take a start of -1 as the end of the text.
    if (from > 0) {
        if (const qsizetype at = last(all, from - 1); at >= 0)
            return at;
    }
    // Round from the end, as far back as `from`.
    const QStringView tail = all.sliced(from);
    const qsizetype at = last(tail, tail.size());
    // The match was counted from the start of `tail`, so `from` is added to give an offset in the
    // whole text.
    return at < 0 ? -1 : from + at;
}
