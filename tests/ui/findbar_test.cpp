// The find bar in `resultado`: it moves nothing of the window while closed, opens with Ctrl+F,
// finds with Enter, F3 and Shift+F3 in any case and round the ends, shows the match in view
// above it, says when there is none, and closes with Esc.

#include "ui/editor/textbox.h"
#include "ui/findbar.h"
#include "ui/uMain.h"

#include "support/gui.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

namespace {

struct Window : TestWindow
{
    Window() { bar = resultado->findChild<FindBar*>(); }
    QList<QRect> designedGeometries() const
    {
        return {texto->geometry(),     resultado->geometry(), btnConverter->geometry(),
                btnSalvar->geometry(), Label1->geometry(),    Label2->geometry()};
    }
    FindBar* bar = nullptr;
};

// Where the box shows its caret, on the screen.
QRect caretOnScreen(TextBox* box)
{
    QAccessibleTextInterface* text = QAccessible::queryAccessibleInterface(box)->textInterface();
    return text->characterRect(text->cursorPosition());
}

TEST(FindBar, TakesRoomOnlyWhileOpen)
{
    Window w;
    ASSERT_TRUE(w.bar);
    EXPECT_FALSE(w.bar->isVisible());
    const QList<QRect> designed = w.designedGeometries();
    const int textHeight = w.resultado->viewport()->height();

    // Ctrl+F from anywhere in the window, here from `texto`.
    QTest::keyClick(w.texto, Qt::Key_F, Qt::ControlModifier);
    ASSERT_TRUE(w.bar->isVisible());
    EXPECT_TRUE(w.bar->field()->hasFocus());
    EXPECT_EQ(w.designedGeometries(), designed);
    // Below the text, inside the box.
    const QRect bar(w.bar->mapTo(&w, QPoint(0, 0)), w.bar->size());
    EXPECT_TRUE(w.resultado->geometry().contains(bar));
    EXPECT_EQ(w.resultado->viewport()->height(), textHeight - w.bar->height());
    EXPECT_GT(w.bar->height(), 10);

    QTest::keyClick(w.bar->field(), Qt::Key_Escape);
    EXPECT_FALSE(w.bar->isVisible());
    EXPECT_TRUE(w.resultado->hasFocus());
    EXPECT_EQ(w.resultado->viewport()->height(), textHeight);
    EXPECT_EQ(w.designedGeometries(), designed);
}

TEST(FindBar, FindsInAnyCaseAndRoundTheEnds)
{
    Window w;
    // "nfe>" in any case starts at 1, 8, 18 and 26.
    w.resultado->setText(QStringLiteral("<nfe>\r\n<NFe>ação</NFe>\r\n</nfe>"));
    w.resultado->setFocus();
    QTest::keyClick(w.resultado, Qt::Key_F, Qt::ControlModifier);
    QLineEdit* field = w.bar->field();
    // Found as typed, growing from the match found so far.
    QTest::keyClicks(field, QStringLiteral("NF"));
    QTRY_COMPARE(w.resultado->selectedText(), QStringLiteral("nf"));
    EXPECT_EQ(w.resultado->anchorPosition(), 1);
    QTest::keyClicks(field, QStringLiteral("e>"));
    QTRY_COMPARE(w.resultado->selectedText(), QStringLiteral("nfe>"));
    EXPECT_EQ(w.resultado->anchorPosition(), 1);

    struct Step
    {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        qsizetype at;
    } steps[] = {
        {Qt::Key_Return, {}, 8},
        {Qt::Key_F3, {}, 18},
        {Qt::Key_F3, {}, 26},
        {Qt::Key_F3, {}, 1},                 // round the end
        {Qt::Key_F3, Qt::ShiftModifier, 26}, // round the start
        {Qt::Key_Return, Qt::ShiftModifier, 18},
        {Qt::Key_Enter, {}, 26},
    };
    for (const Step& s : steps) {
        QTest::keyClick(field, s.key, s.modifiers);
        EXPECT_EQ(w.resultado->anchorPosition(), s.at) << int(s.key);
        EXPECT_EQ(w.resultado->selectedText().toLower(), QStringLiteral("nfe>"));
        EXPECT_FALSE(w.bar->notFound());
    }
    // F3 also works from the box itself, and accents match in any case.
    field->setText(QStringLiteral("AÇÃO"));
    w.resultado->setFocus();
    QTest::keyClick(w.resultado, Qt::Key_F3);
    EXPECT_EQ(w.resultado->selectedText(), QStringLiteral("ação"));

    // Nothing found: said, and nothing stays highlighted; the caret stays where the match was.
    const qsizetype matchStart = w.resultado->model().selectionStart();
    QTest::keyClick(w.resultado, Qt::Key_F, Qt::ControlModifier);
    QTest::keyClicks(field, QStringLiteral("cte"));
    QTRY_VERIFY(w.bar->notFound());
    EXPECT_TRUE(w.bar->findChild<QLabel*>(QStringLiteral("findStatus"))->isVisible());
    EXPECT_FALSE(w.resultado->hasSelection());
    EXPECT_EQ(w.resultado->cursorPosition(), matchStart);
    QTest::keyClick(field, Qt::Key_Backspace);
    QTest::keyClick(field, Qt::Key_Backspace);
    QTest::keyClick(field, Qt::Key_Backspace);
    QTRY_VERIFY(!w.bar->notFound());
    EXPECT_EQ(w.resultado->text(), QStringLiteral("<nfe>\r\n<NFe>ação</NFe>\r\n</nfe>"));
}

// "n of m" beside the field, counted again as the match moves; nothing found clears the highlight
// and the count. A long document is counted in the background to the same figure.
TEST(FindBar, CountsTheMatchesAndClearsTheHighlightWhenNoneIs)
{
    Window w;
    w.resultado->setText(QStringLiteral("<v>0.00</v><v>1.00</v><v>0.00</v>"));
    w.resultado->setFocus();
    QTest::keyClick(w.resultado, Qt::Key_F, Qt::ControlModifier);
    QLineEdit* field = w.bar->field();
    QTest::keyClicks(field, QStringLiteral(".00"));
    QTRY_COMPARE(w.bar->countText(), w.bar->tr("%1 of %2").arg(1).arg(3));
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(w.bar->countText(), w.bar->tr("%1 of %2").arg(2).arg(3));
    QTest::keyClick(field, Qt::Key_Return, Qt::ShiftModifier);
    QTest::keyClick(field, Qt::Key_Return, Qt::ShiftModifier);
    EXPECT_EQ(w.bar->countText(), w.bar->tr("%1 of %2").arg(3).arg(3));

    QTest::keyClicks(field, QStringLiteral("x"));
    QTRY_VERIFY(w.bar->notFound());
    EXPECT_FALSE(w.resultado->hasSelection());
    EXPECT_TRUE(w.bar->countText().isEmpty());

    QString longText;
    for (int i = 0; i < 200000; ++i)
        longText += QStringLiteral("<vProd>10.00</vProd>");
    w.resultado->setText(longText);
    field->clear();
    QTest::keyClicks(field, QStringLiteral("vprod>1"));
    QTRY_COMPARE(w.bar->countText(), w.bar->tr("%1 of %2").arg(1).arg(200000));
}

TEST(FindBar, TheMatchIsScrolledIntoViewAboveTheBar)
{
    Window w;
    QString text;
    for (int i = 0; i < 400; ++i)
        text += QStringLiteral("<det nItem=\"%1\"><xProd>P\u00e3o</xProd></det>\r\n").arg(i);
    w.resultado->setText(text);
    w.resultado->setFocus();
    QTest::keyClick(w.resultado, Qt::Key_F, Qt::ControlModifier);
    QTest::keyClicks(w.bar->field(), QStringLiteral("nItem=\"397\""));
    QTRY_COMPARE(w.resultado->selectedText(), QStringLiteral("nItem=\"397\""));
    EXPECT_GT(w.resultado->firstVisibleLine(), 380);
    QWidget* view = w.resultado->viewport();
    const QRect shown(view->mapToGlobal(QPoint(0, 0)), view->size());
    EXPECT_TRUE(shown.contains(caretOnScreen(w.resultado)));
    // The last line, right above the bar, is not hidden by it.
    w.bar->field()->setText(QStringLiteral("nItem=\"399\""));
    QTest::keyClick(w.bar->field(), Qt::Key_Return);
    EXPECT_EQ(w.resultado->selectedText(), QStringLiteral("nItem=\"399\""));
    EXPECT_TRUE(shown.contains(caretOnScreen(w.resultado)));
}

} // namespace
