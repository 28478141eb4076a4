#pragma once

// The find bar of a TextBox (the window gives `resultado` one): a field, next, previous and
// close. It lives below the text and takes room there only while open, so the window's designed
// layout is untouched while it is closed. Ctrl+F in the box's window opens it; Enter and F3 find
// the next match, Shift+Enter and Shift+F3 the previous one, Esc closes it and gives the focus
// back to the box. A match is selected in the box, which scrolls to it; the search runs over the
// box's text itself in any case, wraps around its ends, and follows the typing from the match
// found so far. Beside the field, "n of m": the matches are counted on a zero timer a few
// milliseconds at a time, so a large document shows "1000+" until the count is done.

#include "editor/textmodel.h"

#include <QBasicTimer>
#include <QWidget>

class QLabel;
class QLineEdit;
class QToolButton;
class TextBox;

class FindBar : public QWidget
{
    Q_OBJECT

public:
    explicit FindBar(TextBox* box);

    QLineEdit* field() const { return field_; }
    // Whether the last search found nothing ("Not found" is shown).
    bool notFound() const;

    // Shows the bar with the field focused and its text selected.
    void open();
    // Hides the bar; the focus goes back to the box, the match stays selected.
    void dismiss();
    void findNext();
    void findPrevious();
    // What the count shows ("3 of 12"; empty while nothing is searched).
    QString countText() const;

protected:
    void timerEvent(QTimerEvent* event) override;

private:
    // The buttons, the field and the shortcuts, each under the failure guard.
    void connectControls(TextBox* box);
    void find(TextModel::Direction direction, qsizetype from);
    void showNotFound(bool notFound);
    void startCount(const QString& needle, qsizetype match);
    void countSome();
    void showCount();

    TextBox* box_;
    QLineEdit* field_;
    QToolButton* previous_;
    QToolButton* next_;
    QLabel* status_;
    QToolButton* close_;
    QLabel* count_;
    QBasicTimer typed_; // one search for the keys typed since the last one

    // The count of the matches of `countedNeedle_` in the box's text, and of those before the
    // match shown (at `countedMatch_`); `counted_` up to where the count has read.
    QBasicTimer counting_;
    QString countedNeedle_;
    qsizetype countedMatch_ = -1;
    qsizetype counted_ = 0;
    qsizetype total_ = 0;
    qsizetype before_ = 0;
    bool countingOn_ = false; // the count goes on into text added at the end
};
