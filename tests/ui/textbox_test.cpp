// TextBox, driven through real key and mouse events: the exact text, wrapping at the width,
// selection, copying, editing, scrolling and focus.

#include "ui/editor/textbox.h"

#include "support/gui.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

namespace {

// A box shown in a window of its own, with a line edit after it to take the focus.
struct Shown
{
    // addWidget() makes the box and the line edit children of `window`, so they are deleted with
    // it and the raw pointers are good only while this struct lives. The size is fixed so that the
    // layout can't stretch the box: the wrapping and scrolling checks depend on its width and
    // height.
    explicit Shown(bool readOnly = false, QSize size = QSize(300, 120))
    {
        auto* layout = new QVBoxLayout(&window);
        box = new TextBox;
        box->setReadOnly(readOnly);
        next = new QLineEdit;
        layout->addWidget(box);
        layout->addWidget(next);
        box->setFixedSize(size);
        window.show();
        window.activateWindow();
        box->setFocus();
        // Key, focus and paint checks need a window that is really on screen. A failure here is
        // recorded, but the test goes on.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    QWidget window;
    TextBox* box;
    QLineEdit* next;
};

// A point `x` pixels into shown line `line`, in the viewport, where the box says that line is.
QPoint pointOf(TextBox* box, int x, int line)
{
    const QRect first = box->characterRect(box->visualLineAt(0).first);
    const int height = box->layout().lineHeight();
    return QPoint(first.left() + x, first.top() + line * height + height / 2);
}

// How many pixels of `image` are clearly `color` (text is drawn anti-aliased).
int pixelsOf(const QImage& image, const QColor& color)
{
    // Each channel must differ by less than 60. For (230, 0, 0) that means red of at least 171
    // with green and blue of at most 59, so the paler edge pixels of a red letter on white are not
    // counted.
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (std::abs(c.red() - color.red()) < 60 && std::abs(c.green() - color.green()) < 60 &&
                std::abs(c.blue() - color.blue()) < 60)
                ++count;
        }
    }
    return count;
}

TEST(TextBox, GivesBackItsTextExactly)
{
    Shown shown(true);
    // Mixed line breaks, a lone surrogate, a tab, a no-break space, a surrogate pair and a NUL in
    // the middle. QStringLiteral takes its length from the array, so the text goes on after the
    // NUL.
    const QString texts[] = {
        QStringLiteral("<a>\r\n<b/>\r\n</a>"),
        QStringLiteral("<a>\n<b/>\r</a>\r\n\n\r\r"),
        QStringLiteral("x") + QChar(0xDC81) + QStringLiteral("\t\u00a0\U0001F600 \0end"),
        QString(),
    };
    for (const QString& text : texts) {
        shown.box->setText(text);
        EXPECT_EQ(shown.box->text(), text);
        shown.box->selectAll();
        EXPECT_EQ(shown.box->selectedText(), text);
    }
}

TEST(TextBox, WrapsAtItsWidthAndNeverScrollsSideways)
{
    Shown shown(true);
    // The bar is there even with no text, so the width left for wrapping does not change when a
    // text outgrows the view.
    EXPECT_TRUE(shown.box->verticalScrollBar()->isVisible());

    // One long line of words, and one long word with no place to break.
    const QString words = QStringLiteral("alpha beta gamma delta ").repeated(40);
    // Both texts are 23 * 40 = 920 characters long; this one has to be broken inside the word.
    const QString word = QStringLiteral("H4sIAAAAAAAAA51WzXKjRhC").repeated(40);
    for (const QString& text : {words, word}) {
        shown.box->setText(text);
        const qsizetype narrow = shown.box->lineCount();
        EXPECT_GT(narrow, 5);
        shown.box->setFixedWidth(600);
        // Lets pending layout and resize events be handled before the lines are counted again.
        QTest::qWait(0);
        const qsizetype wide = shown.box->lineCount();
        EXPECT_LT(wide, narrow);
        // Twice the width should give about half the lines. The scroll bar takes the same room at
        // either width, so the text gains slightly more than double, and the bound is a third: 24
        // narrow lines allow 9 to 23 wide ones.
        EXPECT_GT(wide, narrow / 3);
        shown.box->setFixedWidth(300);
        QTest::qWait(0);
        // The count depends on the width alone, not on the widths the box had before.
        EXPECT_EQ(shown.box->lineCount(), narrow);
    }
    // Every line break of each kind starts a line; CR LF is one break.
    shown.box->setText(QStringLiteral("a\r\nb\nc\rd\r\n\r\n"));
    // Five breaks make six lines, the last one empty. Taking CR and LF apart would make nine.
    EXPECT_EQ(shown.box->lineCount(), 6);
}

TEST(TextBox, SelectsAndCopiesWithKeysAndMouse)
{
    Shown shown(true);
    const QString text = QStringLiteral("first line\r\nsecond words here\nthird");
    shown.box->setText(text);

    QTest::keyClick(shown.box, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(shown.box, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), text);

    // Drops the selection and puts the caret at 0, so the Shift steps below extend from there.
    QTest::keyClick(shown.box, Qt::Key_Home, Qt::ControlModifier);
    for (int i = 0; i < 5; ++i)
        QTest::keyClick(shown.box, Qt::Key_Right, Qt::ShiftModifier);
    EXPECT_EQ(shown.box->selectedText(), QStringLiteral("first"));
    // End stops at 10, before the CR LF; Right goes to 12, the start of the second line; Down
    // keeps to the left edge and reaches 30, the start of "third".
    QTest::keyClick(shown.box, Qt::Key_End, Qt::ShiftModifier);
    QTest::keyClick(shown.box, Qt::Key_Right, Qt::ShiftModifier); // CR LF as one step
    QTest::keyClick(shown.box, Qt::Key_Down, Qt::ShiftModifier);
    EXPECT_EQ(shown.box->selectedText(), QStringLiteral("first line\r\nsecond words here\n"));
    QTest::keyClick(shown.box, Qt::Key_Insert, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), shown.box->selectedText());

    // Drag from the start of the second line into the third.
    QWidget* view = shown.box->viewport();
    QTest::mousePress(view, Qt::LeftButton, {}, pointOf(shown.box, 0, 1));
    // A move changes no button, hence NoButton, but it must report the left one as held for the
    // box to see a drag.
    QMouseEvent move(QEvent::MouseMove, pointOf(shown.box, 200, 2),
                     view->mapToGlobal(pointOf(shown.box, 200, 2)), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(view, &move);
    // 200 pixels is past the end of "third", so the selection stops at the end of that line.
    QTest::mouseRelease(view, Qt::LeftButton, {}, pointOf(shown.box, 200, 2));
    EXPECT_EQ(shown.box->selectedText(), QStringLiteral("second words here\nthird"));

    // A double click takes a word.
    QTest::mouseDClick(view, Qt::LeftButton, {}, pointOf(shown.box, 70, 1));
    EXPECT_EQ(shown.box->selectedText(), QStringLiteral("words"));
}

TEST(TextBox, ReadOnlyTakesNoEdits)
{
    Shown shown(true);
    shown.box->setText(QStringLiteral("kept"));
    // Gives Ctrl+V something to insert; with an empty clipboard the paste below would prove
    // nothing.
    QGuiApplication::clipboard()->setText(QStringLiteral("pasted"));
    QTest::keyClicks(shown.box, QStringLiteral("typed"));
    QTest::keyClick(shown.box, Qt::Key_Return);
    QTest::keyClick(shown.box, Qt::Key_Backspace);
    QTest::keyClick(shown.box, Qt::Key_Delete);
    QTest::keyClick(shown.box, Qt::Key_V, Qt::ControlModifier);
    // Selects the text first, so that the cut has something it could remove.
    QTest::keyClick(shown.box, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(shown.box, Qt::Key_X, Qt::ControlModifier);
    EXPECT_EQ(shown.box->text(), QStringLiteral("kept"));
}

TEST(TextBox, EditsLikeATextBox)
{
    Shown shown(false);
    QTest::keyClicks(shown.box, QStringLiteral("abc"));
    QTest::keyClick(shown.box, Qt::Key_Return);
    QTest::keyClick(shown.box, Qt::Key_Enter);
    QTest::keyClicks(shown.box, QStringLiteral("d"));
    // An event with no key code, only text: the box has to insert what the event's text says.
    QKeyEvent cedilla(QEvent::KeyPress, 0, Qt::NoModifier, QStringLiteral("\u00e7"));
    QApplication::sendEvent(shown.box, &cedilla);
    EXPECT_EQ(shown.box->text(), QStringLiteral("abc\n\nd\u00e7"));

    QTest::keyClick(shown.box, Qt::Key_Backspace);
    QTest::keyClick(shown.box, Qt::Key_Home, Qt::ControlModifier);
    QTest::keyClick(shown.box, Qt::Key_Delete);
    EXPECT_EQ(shown.box->text(), QStringLiteral("bc\n\nd"));

    // The pasted CR LF stays as it is beside the plain LF that Return and Enter typed.
    QGuiApplication::clipboard()->setText(QStringLiteral("H4sI\r\nAAAA"));
    QTest::keyClick(shown.box, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(shown.box->text(), QStringLiteral("H4sI\r\nAAAAbc\n\nd"));

    // The paste goes back as one step, and the deletions before it stay done.
    QTest::keyClick(shown.box, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(shown.box->text(), QStringLiteral("bc\n\nd"));
    QTest::keyClick(shown.box, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(shown.box->text(), QStringLiteral("H4sI\r\nAAAAbc\n\nd"));

    QTest::keyClick(shown.box, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(shown.box, Qt::Key_X, Qt::ControlModifier);
    EXPECT_EQ(shown.box->text(), QString());
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("H4sI\r\nAAAAbc\n\nd"));
}

TEST(TextBox, TabMovesTheFocusAndIsNeverInserted)
{
    for (bool readOnly : {false, true}) {
        Shown shown(readOnly);
        shown.box->setText(QStringLiteral("x"));
        // Stops here if the focus is missing, as the Tab checks would then say nothing about the
        // box.
        ASSERT_TRUE(shown.box->hasFocus());
        QTest::keyClick(shown.box, Qt::Key_Tab);
        EXPECT_TRUE(shown.next->hasFocus());
        // Shift+Tab arrives as Key_Backtab, not as Key_Tab.
        QTest::keyClick(shown.next, Qt::Key_Backtab, Qt::ShiftModifier);
        EXPECT_TRUE(shown.box->hasFocus());
        EXPECT_EQ(shown.box->text(), QStringLiteral("x"));
    }
}

TEST(TextBox, ScrollsToWhatTheCaretReaches)
{
    Shown shown(true);
    QString text;
    for (int i = 0; i < 500; ++i)
        text += QStringLiteral("line %1\n").arg(i);
    shown.box->setText(text);
    EXPECT_EQ(shown.box->firstVisibleLine(), 0);
    QTest::keyClick(shown.box, Qt::Key_End, Qt::ControlModifier);
    EXPECT_EQ(shown.box->cursorPosition(), text.size());
    EXPECT_GT(shown.box->firstVisibleLine(), 480);
    EXPECT_EQ(shown.box->verticalScrollBar()->value(), shown.box->verticalScrollBar()->maximum());
    const qsizetype bottom = shown.box->firstVisibleLine();
    QTest::keyClick(shown.box, Qt::Key_PageUp);
    EXPECT_LT(shown.box->firstVisibleLine(), bottom);
    EXPECT_LT(shown.box->cursorPosition(), text.size() - 3 * 9);
    QTest::keyClick(shown.box, Qt::Key_Home, Qt::ControlModifier);
    EXPECT_EQ(shown.box->firstVisibleLine(), 0);
}

TEST(TextBox, ResizingKeepsTheTopOfTheViewInPlace)
{
    Shown shown(true);
    const QString text = QStringLiteral("word ").repeated(20000);
    shown.box->setText(text);
    shown.box->verticalScrollBar()->setValue(300);
    const qsizetype before = shown.box->firstVisibleLine();
    // Worked out once, before the resize, so that both clicks hit the same spot of the viewport.
    // Each click serves to read which character lies there.
    const QPoint topLeft = pointOf(shown.box, 0, 0);
    QTest::mouseClick(shown.box->viewport(), Qt::LeftButton, {}, topLeft);
    const qsizetype topCharacter = shown.box->cursorPosition();
    shown.box->setFixedWidth(400);
    QTest::qWait(0);
    // Wider lines hold more characters, so the same character now has a smaller line number.
    EXPECT_LT(shown.box->firstVisibleLine(), before);
    QTest::mouseClick(shown.box->viewport(), Qt::LeftButton, {}, topLeft);
    // The character that was at the top is on the top line still.
    EXPECT_LE(std::abs(shown.box->cursorPosition() - topCharacter), 90);
}

TEST(TextBox, PastedMegabytesOfOneLineAreTakenAtOnce)
{
    Shown shown(false);
    // 48 * 100000 = 4.8 million characters with no line break, so every further line comes from
    // wrapping.
    const QString big =
        QStringLiteral("H4sIAAAAAAAAA51WzXKjRhC+5ykoX1MWMyAssTWeiozQhpSF").repeated(100000);
    QGuiApplication::clipboard()->setText(big);
    QTest::keyClick(shown.box, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(shown.box->text(), big);
    EXPECT_EQ(shown.box->cursorPosition(), big.size());
    // The end of the text is in view.
    EXPECT_EQ(shown.box->verticalScrollBar()->value(), shown.box->verticalScrollBar()->maximum());
    EXPECT_GT(shown.box->firstVisibleLine(), 1000);
}

TEST(TextBox, StylerColoursOnlyThePaintedLinesAndNeverTheSelection)
{
    Shown shown(true);
    QString text;
    for (int i = 0; i < 500; ++i)
        text += QStringLiteral("line %1 <tag>\n").arg(i);
    shown.box->setText(text);
    const QColor red(230, 0, 0);
    std::vector<std::pair<qsizetype, qsizetype>> asked;
    // Takes a stretch from `start` up to but not including `end`, and adds the ranges to colour
    // within it. `text` and `asked` are held by reference and must outlive the styler's use.
    shown.box->setStyler([&](qsizetype start, qsizetype end, std::vector<StyledRange>& ranges) {
        asked.emplace_back(start, end);
        const qsizetype tag = text.indexOf(u'<', start);
        // indexOf() searches on past this line, so a tag found at or after `end` belongs to a
        // later one. min() cuts the five characters of "<tag>" at the line's end.
        if (tag >= 0 && tag < end)
            ranges.push_back({tag, std::min(end, tag + 5), red});
    });
    shown.box->setFirstVisibleLine(200);
    // Forgets what was asked by earlier paints; grab() then paints once, at the new position.
    asked.clear();
    const QImage styled = shown.box->viewport()->grab().toImage();
    // Asked for the lines shown, each once, and for nothing before or after them.
    ASSERT_FALSE(asked.empty());
    // Leaves room for one line more than visibleLines(), such as one cut off by the lower edge.
    EXPECT_LE(qsizetype(asked.size()), shown.box->visibleLines() + 1);
    const qsizetype firstShown = text.indexOf(QStringLiteral("line 200 "));
    const qsizetype afterShown = text.indexOf(QStringLiteral("line %1 ").arg(200 + asked.size()));
    for (const auto& [start, end] : asked) {
        EXPECT_GE(start, firstShown);
        EXPECT_LE(end, afterShown);
    }
    EXPECT_GT(pixelsOf(styled, red), 20);

    // The selection is drawn in the palette's colours, over any style.
    shown.box->selectAll();
    EXPECT_EQ(pixelsOf(shown.box->viewport()->grab().toImage(), red), 0);
    shown.box->setSelection(0, 0);
    // Taken away before the locals it refers to: `shown` is declared first and so outlives them.
    // With no selection left either, any red would have to come from somewhere else.
    shown.box->setStyler({});
    EXPECT_EQ(pixelsOf(shown.box->viewport()->grab().toImage(), red), 0);
}

TEST(TextBox, FootersStackBelowTheTextAndTheHeaderSitsAbove)
{
    Shown shown(true, QSize(300, 200));
    // The height with nothing stacked, which the sums and the hiding below are measured against.
    const int fullHeight = shown.box->viewport()->height();
    auto* first = new QLabel(QStringLiteral("first"), shown.box);
    auto* second = new QLabel(QStringLiteral("second"), shown.box);
    auto* header = new QLabel(QStringLiteral("header"), shown.box);
    shown.box->addFooter(first);
    shown.box->addFooter(second);
    shown.box->setHeader(header);
    // A child added to a parent already on screen stays hidden until it is shown.
    for (QLabel* label : {first, second, header})
        label->show();
    const QRect text = shown.box->viewport()->geometry();
    // QRect's bottom() is the last row inside, so the next widget starts one below it. All these
    // geometries are in the box's coordinates and can be compared directly.
    EXPECT_EQ(header->geometry().bottom() + 1, text.top());
    EXPECT_EQ(first->geometry().top(), text.bottom() + 1);
    EXPECT_EQ(second->geometry().top(), first->geometry().bottom() + 1);
    EXPECT_EQ(first->width(), text.width());
    EXPECT_EQ(text.height(), fullHeight - header->height() - first->height() - second->height());
    EXPECT_EQ(shown.box->height(), 200);

    // A hidden footer gives its room back, and the next one moves up to the text.
    first->hide();
    // Runs the event loop until the values agree or time runs out, as the new layout may come with
    // a later event.
    QTRY_COMPARE(second->geometry().top(), shown.box->viewport()->geometry().bottom() + 1);
    second->hide();
    header->hide();
    QTRY_COMPARE(shown.box->viewport()->height(), fullHeight);
    // A footer shown again gets its place back, here with the other one still hidden.
    first->show();
    QTRY_COMPARE(first->geometry().top(), shown.box->viewport()->geometry().bottom() + 1);
}

// A footer of wrapped lines takes the height of its lines at the text's width: no more (a size
// hint assumes a narrower width, and the footer's rows then stand apart), no less.
TEST(TextBox, AWrappedFooterIsAsTallAsItsLinesAtTheTextsWidth)
{
    Shown shown(true, QSize(700, 400));
    auto* footer =
        new QLabel(QStringLiteral("uma linha de relatório bem comprida; ").repeated(12), shown.box);
    footer->setWordWrap(true);
    shown.box->addFooter(footer);
    footer->show();
    const int width = shown.box->viewport()->width();
    QTRY_COMPARE(footer->height(), footer->heightForWidth(width));
    // Makes sure the case tells the two apart: at this width the hint must be taller than the
    // lines need.
    EXPECT_LT(footer->height(), footer->sizeHint().height());
    EXPECT_EQ(footer->width(), width);
}

TEST(TextBox, ZoomLaysTheTextOutAnewAndKeepsTheCaretInView)
{
    Shown shown(true);
    const QString text = QStringLiteral("alpha beta gamma delta ").repeated(200);
    shown.box->setText(text);
    QTest::keyClick(shown.box, Qt::Key_End, Qt::ControlModifier);
    const int height = shown.box->layout().lineHeight();
    const qsizetype lines = shown.box->lineCount();
    shown.box->setZoom(200);
    EXPECT_EQ(shown.box->zoom(), 200);
    // Font heights are rounded, so a height of 16 may become anything from 30 to 34.
    EXPECT_NEAR(shown.box->layout().lineHeight(), 2 * height, 2);
    // Letters twice as wide halve what fits on a line, giving about double the lines; half as many
    // again is asked, so 40 lines must become more than 60.
    EXPECT_GT(shown.box->lineCount(), lines * 3 / 2);
    const qsizetype caretLine = shown.box->layout().lineOf(shown.box->cursorPosition());
    EXPECT_GE(caretLine, shown.box->firstVisibleLine());
    // The line after the last visible one is already out of view, hence the strict comparison.
    EXPECT_LT(caretLine, shown.box->firstVisibleLine() + shown.box->visibleLines());
    shown.box->setZoom(100);
    // Back at 100 the height and the line count must match exactly, so no rounding may be left
    // over from the larger size.
    EXPECT_EQ(shown.box->layout().lineHeight(), height);
    EXPECT_EQ(shown.box->lineCount(), lines);
}

} // namespace
