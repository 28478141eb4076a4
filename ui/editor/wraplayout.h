#pragma once

// Line wrapping for TextBox that costs only what is seen.
//
// A large document is often one line of XML many megabytes long. Qt's text document lays out a
// whole paragraph at once, so it freezes on such a line; here the text is broken into visual
// lines lazily, from the start, only as far as asked for, with character advances looked up in
// a table. The scroll range of what lies beyond is estimated until the wrapping gets there.
//
// Every question is const: the lines wrapped so far and the measured advances are a cache
// (`mutable`), filled in as far as a question needs. Geometry is in the coordinates of the area
// the text is painted in: a margin of margin() pixels around it, and line `top` at its top.
//
// What it does not shape, and why: each character is measured alone and drawn where the sum of
// the advances before it puts it, so combining marks, ligatures and kerning are not applied to
// positions (the glyphs are still drawn by Qt in runs, so marks do combine on screen), and text
// is laid out left to right only (right-to-left scripts are shown in logical order). Shaping a
// whole paragraph is what makes QTextLayout freeze on a line of 64 MB; the tool's documents are
// XML whose markup is ASCII and whose text is Portuguese.

#include <QFont>
#include <QFontMetricsF>
#include <QHash>
#include <QRect>
#include <QString>
#include <QStringView>

#include <utility>
#include <vector>

class WrapLayout
{
public:
    WrapLayout();

    // The text to wrap; it must outlive the layout or be replaced. Everything is wrapped anew.
    void setText(const QString* text);
    // The text laid out (empty before setText).
    QStringView text() const { return text_ ? QStringView(*text_) : QStringView(); }
    void setFont(const QFont& font);
    const QFont& font() const { return font_; }
    // The room for a line, in pixels. A change wraps everything anew.
    void setWidth(int width);
    int width() const { return width_; }

    // The text changed from `position` on: lines before the one holding it stay as they are.
    void invalidateFrom(qsizetype position);

    // Lines wrapped so far, and whether that is all of them.
    qsizetype wrappedLines() const { return qsizetype(starts_.size()); }
    bool isComplete() const { return complete_; }
    // Wraps until `lines` lines exist (or the text ends).
    void wrapLines(qsizetype lines) const;
    // Wraps until the line holding `position` exists.
    void wrapToPosition(qsizetype position) const;
    // Wraps at most about `characters` more characters; returns whether the wrap is complete.
    bool wrapSome(qsizetype characters) const;
    // All lines, wrapping the rest if needed.
    qsizetype lineCount() const;
    // All lines when complete; otherwise the lines so far plus an estimate of the rest.
    qsizetype estimatedLines() const;

    // Line `line` (which must be wrapped) runs from lineStart to lineEnd, its line break excluded;
    // the next line begins at nextLineStart.
    qsizetype lineStart(qsizetype line) const { return starts_[size_t(line)]; }
    qsizetype lineEnd(qsizetype line) const;
    qsizetype nextLineStart(qsizetype line) const;
    // The line holding `position`, wrapping as far as needed.
    qsizetype lineOf(qsizetype position) const;

    // Horizontal offset, in pixels, of `position` within its line `line`.
    qreal horizontalOffset(qsizetype line, qsizetype position) const;
    // The position in line `line` nearest to the horizontal offset `x`.
    qsizetype positionInLine(qsizetype line, qreal x) const;

    // --- Geometry, with line `top` at the top of the area -------------------------------------
    // Room left around the text inside the area, in pixels.
    static constexpr int kMargin = 3;
    // The caret position nearest to `point` (the start above the text, the end below it).
    qsizetype positionAt(const QPoint& point, qsizetype top) const;
    // Where the character at `position` (clamped) is drawn: one pixel wide at the end of a line.
    QRect characterRect(qsizetype position, qsizetype top) const;
    // The visual line holding `position` (clamped): its start and the start of the next one.
    std::pair<qsizetype, qsizetype> visualLineAt(qsizetype position) const;
    // Whole lines that fit in an area `height` pixels high (at least one).
    int linesIn(int height) const;

    // The advance of the character at `position` when it starts at horizontal offset `x`
    // (tabs reach the next tab stop), in 1/64 pixel; `length` gets its code units (1 or 2).
    int advanceAt(qsizetype position, int x, int* length) const;
    int lineHeight() const { return lineHeight_; }
    int ascent() const { return ascent_; }

private:
    // Wraps one more line.
    void wrapLine() const;
    int advanceOf(char16_t unit) const;

    const QString* text_ = nullptr;
    QFont font_;
    QFontMetricsF metrics_;
    int width_ = 0;      // pixels
    int widthFixed_ = 0; // 1/64 pixel
    int tabStop_ = 0;    // 1/64 pixel
    int lineHeight_ = 1;
    int ascent_ = 0;

    // The wrapping so far: a cache that const questions extend.
    mutable std::vector<qsizetype> starts_;
    mutable qsizetype next_ = 0; // where the next line begins
    mutable bool complete_ = false;

    mutable std::vector<int> advances_;         // per UTF-16 unit, -1 until measured
    mutable QHash<char32_t, int> pairAdvances_; // characters beyond the first plane
};
