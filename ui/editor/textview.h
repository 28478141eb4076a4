#pragma once

// Paints a TextBox's text as its WrapLayout lays it out: the selection, the caret, what an input
// method is composing and where a drag would drop. It holds no state of the text and reads the
// model only through the layout's questions and the positions it is given.
//
// Colours come from the palette, and from a styling hook where one is set: it is asked only for
// the lines painted, each time they are painted, and gives a colour per range of the line.
// Colour only: a change of weight or size would move the wraps, which the layout works out
// without it.

#include "wraplayout.h"

#include <QColor>
#include <QPalette>
#include <QString>

#include <functional>
#include <vector>

class QPainter;

// A range of the text, from `start` to `end` (positions in the text), in `color`.
struct StyledRange
{
    qsizetype start;
    qsizetype end;
    QColor color;
};

class TextView
{
public:
    // Adds to `ranges` the styled ranges that meet the shown line running from `start` to `end`,
    // in order and not overlapping; what they leave out is in the palette's text colour. The
    // selection is always drawn in the palette's highlighted-text colour. Called while painting:
    // it must be quick, and must not change the text.
    using Styler =
        std::function<void(qsizetype start, qsizetype end, std::vector<StyledRange>& ranges)>;

    // What is painted over the text, besides it.
    struct Marks
    {
        qsizetype selectionStart = 0;
        qsizetype selectionEnd = 0;
        qsizetype caret = -1;        // -1 for none
        qsizetype dropPosition = -1; // where a drag would drop, -1 for none
        QString preedit;             // what an input method composes at `preeditAt`
        qsizetype preeditAt = 0;
        int preeditCursor = -1; // the caret within it, -1 when hidden
    };

    explicit TextView(const WrapLayout& layout);

    void setStyler(Styler styler) { styler_ = std::move(styler); }
    bool hasStyler() const { return bool(styler_); }

    // Paints the lines from `top` that fill `height` pixels, in `palette`'s colours of `group`.
    void paint(QPainter& painter, const QPalette& palette, QPalette::ColorGroup group,
               qsizetype top, int height, const Marks& marks) const;

private:
    void drawLine(QPainter& painter, const QPalette& palette, QPalette::ColorGroup group,
                  qsizetype line, int y, const Marks& marks) const;
    void drawPreedit(QPainter& painter, const QPalette& palette, qsizetype top,
                     const Marks& marks) const;

    const WrapLayout& layout_;
    Styler styler_;
    mutable std::vector<StyledRange> ranges_; // asked of the styler for one line at a time
};
