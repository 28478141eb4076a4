// Input methods on the real boxes: a composition shows at the caret and only its commit enters
// the text (replacing what the method takes back), and the questions a method asks are answered
// from a window around the caret.

#include "ui/editor/textbox.h"

#include <gtest/gtest.h>

#include <QInputMethodEvent>
#include <QTest>
#include <QVBoxLayout>

namespace {

struct Shown
{
    explicit Shown(bool readOnly = false)
    {
        auto* layout = new QVBoxLayout(&window);
        box = new TextBox;
        box->setReadOnly(readOnly);
        layout->addWidget(box);
        box->setFixedSize(400, 120);
        window.show();
        box->setFocus();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    // As the input method asks: through the event Qt sends.
    QVariant ask(Qt::InputMethodQuery query) const
    {
        QInputMethodQueryEvent event(query);
        QApplication::sendEvent(box, &event);
        return event.value(query);
    }
    void compose(const QString& preedit)
    {
        QInputMethodEvent event(preedit,
                                {{QInputMethodEvent::Cursor, int(preedit.size()), 1, QVariant()}});
        QApplication::sendEvent(box, &event);
    }
    void commit(const QString& text, int replaceFrom = 0, int replaceLength = 0)
    {
        QInputMethodEvent event;
        event.setCommitString(text, replaceFrom, replaceLength);
        QApplication::sendEvent(box, &event);
    }
    QImage shot() const { return box->viewport()->grab().toImage(); }

    QWidget window;
    TextBox* box;
};

// Whether the pixels of `a` and `b` differ anywhere in `area`.
bool differ(const QImage& a, const QImage& b, const QRect& area)
{
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (a.pixel(x, y) != b.pixel(x, y))
                return true;
    return false;
}

TEST(InputMethod, CompositionShowsAtTheCaretAndOnlyTheCommitEntersTheText)
{
    Shown shown;
    QTest::keyClicks(shown.box, QStringLiteral("nota "));
    const QRect caret = shown.ask(Qt::ImCursorRectangle).toRect();
    const QImage before = shown.shot();
    // Right of the caret, on its line: where the composition shows.
    const QRect after(caret.right() - shown.box->viewport()->x() + 2, caret.top(), 30,
                      caret.height());

    shown.compose(QStringLiteral("a\u0303"));
    EXPECT_EQ(shown.box->text(), QStringLiteral("nota "));
    EXPECT_TRUE(differ(before, shown.shot(), after));

    shown.commit(QStringLiteral("\u00e3"));
    EXPECT_EQ(shown.box->text(), QStringLiteral("nota \u00e3"));
    EXPECT_EQ(shown.box->cursorPosition(), 6);
    // The composition is gone: past the committed letter the box is as it was.
    QTest::qWait(0);
    const QRect beyond = after.adjusted(12, 0, 0, 0);
    EXPECT_FALSE(differ(before, shown.shot(), beyond));
    EXPECT_GT(shown.ask(Qt::ImCursorRectangle).toRect().x(), caret.x());

    // A method that corrects the word before the caret takes it back with its commit.
    shown.commit(QStringLiteral("NF-e"), -6, 4);
    EXPECT_EQ(shown.box->text(), QStringLiteral("NF-e \u00e3"));
    EXPECT_EQ(shown.box->cursorPosition(), 4);
    // Undone as typing is.
    QTest::keyClick(shown.box, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(shown.box->text(), QStringLiteral("nota \u00e3"));
}

TEST(InputMethod, AReadOnlyBoxTakesNothing)
{
    Shown shown(true);
    shown.box->setText(QStringLiteral("<a/>"));
    EXPECT_FALSE(shown.ask(Qt::ImEnabled).toBool());
    EXPECT_TRUE(shown.ask(Qt::ImReadOnly).toBool());
    shown.commit(QStringLiteral("x"));
    EXPECT_EQ(shown.box->text(), QStringLiteral("<a/>"));
}

TEST(InputMethod, QuestionsAreAnsweredFromAWindowAroundTheCaret)
{
    Shown shown;
    EXPECT_TRUE(shown.ask(Qt::ImEnabled).toBool());
    EXPECT_TRUE(shown.ask(Qt::ImHints).toInt() & Qt::ImhMultiLine);

    QString text;
    for (int i = 0; i < 20000; ++i)
        text += QChar(u'a' + i % 26);
    shown.box->setText(text);
    shown.box->setSelection(9995, 10003); // a little selection in the middle
    const QString around = shown.ask(Qt::ImSurroundingText).toString();
    const int cursor = shown.ask(Qt::ImCursorPosition).toInt();
    const int anchor = shown.ask(Qt::ImAnchorPosition).toInt();
    EXPECT_LT(around.size(), 4096);
    EXPECT_EQ(around.mid(cursor - 20, 40), text.mid(10003 - 20, 40));
    EXPECT_EQ(cursor - anchor, 8);
    EXPECT_EQ(shown.ask(Qt::ImCurrentSelection).toString(), text.mid(9995, 8));
    EXPECT_EQ(shown.ask(Qt::ImAbsolutePosition).toLongLong(), 10003);

    // At the very start the window starts with the text.
    shown.box->setSelection(0, 2);
    EXPECT_EQ(shown.ask(Qt::ImCursorPosition).toInt(), 2);
    EXPECT_EQ(shown.ask(Qt::ImAnchorPosition).toInt(), 0);
    EXPECT_TRUE(text.startsWith(shown.ask(Qt::ImSurroundingText).toString()));

    // A selection of everything is not handed over whole.
    shown.box->selectAll();
    EXPECT_LT(shown.ask(Qt::ImCurrentSelection).toString().size(), 4096);
    const QRect caret = shown.ask(Qt::ImCursorRectangle).toRect();
    EXPECT_TRUE(shown.box->rect().contains(caret.center()));
}

} // namespace
