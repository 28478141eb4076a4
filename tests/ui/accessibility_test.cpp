// What a screen reader gets through QAccessible: the boxes named by their labels with their roles
// and states, the text by offsets and units, the caret and selection, editing through the model,
// and an event for every change.

#include "ui/editor/textbox.h"
#include "ui/editor/textboxaccessible.h"
#include "ui/uMain.h"

#include "support/gui.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QClipboard>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>
#include <QtGui/private/qguiapplication_p.h>
#include <qpa/qplatformaccessibility.h>
#include <qpa/qplatformintegration.h>

#include <ostream>

// GoogleTest finds this by argument-dependent lookup, so it has to stand in QString's own
// namespace, the global one, and not in the anonymous namespace below. Failed comparisons then
// show the text itself in quotes.
void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace {

// Every accessibility event sent while it lives, one line each. Qt hands events on only while
// a reader is active, which only a platform bridge can say: the spy says it in its place.
class EventSpy
{
public:
    EventSpy()
    {
        // The handler takes the place of the one before it, which is kept so that the destructor
        // can put it back.
        previous_ = QAccessible::installUpdateHandler(&EventSpy::record);
        QGuiApplicationPrivate::platformIntegration()->accessibility()->setActive(true);
    }
    ~EventSpy()
    {
        QGuiApplicationPrivate::platformIntegration()->accessibility()->setActive(false);
        QAccessible::installUpdateHandler(previous_);
    }
    // Empties the list as it returns it, so each check sees what happened since the one before.
    // The list outlives the spy: lines left untaken would turn up in the next spy's first take().
    QStringList take() { return std::exchange(seen(), {}); }

private:
    // The update handler is a plain function pointer with no room for an object, so the lines are
    // kept in a static that `record` can reach.
    static QStringList& seen()
    {
        static QStringList lines;
        return lines;
    }
    static void record(QAccessibleEvent* event)
    {
        const QString name = event->object() ? event->object()->objectName() : QString();
        // The text events handled below all derive from QAccessibleTextCursorEvent, which makes
        // the cast valid. As a lambda it runs in those cases alone and not for events of other
        // types.
        auto cursor = [&] {
            return static_cast<QAccessibleTextCursorEvent*>(event)->cursorPosition();
        };
        switch (event->type()) {
        case QAccessible::TextInserted: {
            auto* e = static_cast<QAccessibleTextInsertEvent*>(event);
            seen() << QStringLiteral("%1 inserted %2 [%3] caret %4")
                          .arg(name)
                          .arg(e->changePosition())
                          .arg(e->textInserted().left(20))
                          .arg(cursor());
            // The line above shows at most 20 characters, so a longer text gets a second line with
            // the length of the text the event carried.
            if (e->textInserted().size() > 20)
                seen() << QStringLiteral("  of %1").arg(e->textInserted().size());
            break;
        }
        case QAccessible::TextRemoved: {
            auto* e = static_cast<QAccessibleTextRemoveEvent*>(event);
            seen() << QStringLiteral("%1 removed %2 [%3] caret %4")
                          .arg(name)
                          .arg(e->changePosition())
                          .arg(e->textRemoved())
                          .arg(cursor());
            break;
        }
        case QAccessible::TextUpdated: {
            auto* e = static_cast<QAccessibleTextUpdateEvent*>(event);
            // Both texts go in with one call to arg(), so a "%" sequence in the removed text is
            // not taken for the place of the inserted one.
            seen() << QStringLiteral("%1 updated %2 [%3] -> [%4] caret %5")
                          .arg(name)
                          .arg(e->changePosition())
                          .arg(e->textRemoved(), e->textInserted())
                          .arg(cursor());
            break;
        }
        case QAccessible::TextCaretMoved:
            seen() << QStringLiteral("%1 caret %2").arg(name).arg(cursor());
            break;
        // A selection that has been dropped also arrives here, with equal ends, as in "selection
        // 1-1".
        case QAccessible::TextSelectionChanged: {
            auto* e = static_cast<QAccessibleTextSelectionEvent*>(event);
            seen() << QStringLiteral("%1 selection %2-%3 caret %4")
                          .arg(name)
                          .arg(e->selectionStart())
                          .arg(e->selectionEnd())
                          .arg(cursor());
            break;
        }
        // Focus, state and other events are left out, so the expected lists in the tests hold text
        // events alone.
        default:
            break;
        }
    }

    QAccessible::UpdateHandler previous_ = nullptr;
};

// A box of its own, wide enough that the short lines of the tests do not wrap.
struct Shown
{
    // The layout hands the box to `window`, which deletes it. The window has to be exposed before
    // the tests ask for lines or rectangles, as those depend on the real layout.
    explicit Shown(const QString& text, int width = 600)
    {
        auto* layout = new QVBoxLayout(&window);
        box = new TextBox;
        box->setObjectName(QStringLiteral("box"));
        layout->addWidget(box);
        box->setFixedSize(width, 200);
        box->setText(text);
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        // The interface belongs to Qt's cache and must not be deleted here. When there is none,
        // text() gives null, which the tests that would otherwise crash on it can assert.
        iface = QAccessible::queryAccessibleInterface(box);
        text_ = iface ? iface->textInterface() : nullptr;
    }
    QAccessibleTextInterface* text() const { return text_; }

    QWidget window;
    TextBox* box;
    QAccessibleInterface* iface = nullptr;

private:
    QAccessibleTextInterface* text_ = nullptr;
};

TEST(Accessibility, LabelsNameTheBoxesAndButtonsTheirCaptions)
{
    TestWindow w;
    // `label` is null for the buttons, which take their name from their own caption and skip the
    // checks on text and relation.
    struct Case
    {
        QWidget* widget;
        QAccessible::Role role;
        QString name;
        QLabel* label;
    } cases[] = {
        {w.texto, QAccessible::EditableText, QStringLiteral("Texto Zip/GZip em base64"), w.Label1},
        {w.resultado, QAccessible::EditableText, QStringLiteral("Resultado"), w.Label2},
        {w.btnConverter, QAccessible::Button, QStringLiteral("Converter"), nullptr},
        {w.btnSalvar, QAccessible::Button, QStringLiteral("Salvar"), nullptr},
    };
    for (const Case& c : cases) {
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(c.widget);
        ASSERT_TRUE(iface);
        EXPECT_EQ(iface->role(), c.role) << c.name.toStdString();
        EXPECT_EQ(iface->text(QAccessible::Name), c.name);
        if (c.label) {
            EXPECT_TRUE(iface->textInterface());
            const auto labelledBy = iface->relations(QAccessible::Label);
            // An assertion that stops the test, because first() below needs a list that is not
            // empty.
            ASSERT_EQ(labelledBy.size(), 1);
            EXPECT_EQ(labelledBy.first().first->object(), c.label);
        }
    }
}

TEST(Accessibility, StatesSayWhatEachBoxTakes)
{
    TestWindow w;
    QAccessibleInterface* texto = QAccessible::queryAccessibleInterface(w.texto);
    QAccessibleInterface* resultado = QAccessible::queryAccessibleInterface(w.resultado);
    // state() gives a copy made at that moment. That is why both boxes are asked again after the
    // focus moves at the end.
    const QAccessible::State t = texto->state();
    EXPECT_TRUE(t.editable);
    EXPECT_FALSE(t.readOnly);
    EXPECT_TRUE(t.multiLine);
    EXPECT_TRUE(t.focusable);
    EXPECT_TRUE(t.focused);
    EXPECT_TRUE(texto->editableTextInterface());

    const QAccessible::State r = resultado->state();
    EXPECT_FALSE(r.editable);
    EXPECT_TRUE(r.readOnly);
    EXPECT_TRUE(r.multiLine);
    EXPECT_TRUE(r.focusable);
    EXPECT_FALSE(r.focused);
    EXPECT_TRUE(r.selectableText);
    EXPECT_FALSE(resultado->editableTextInterface());

    w.resultado->setFocus();
    EXPECT_TRUE(resultado->state().focused);
    EXPECT_FALSE(texto->state().focused);
}

TEST(Accessibility, TextByOffsetsAndUnits)
{
    // "Nota fiscal" 0-10, CR LF 11-12, "<xNome>Padaria Pão</xNome>" 13-38, LF 39, a surrogate
    // pair 40-41, " ok. Segunda frase? Sim." 42-65, CR 66, "fim" 67-69.
    const QString text = QStringLiteral("Nota fiscal\r\n<xNome>Padaria Pão</xNome>\n"
                                        "\U0001F600 ok. Segunda frase? Sim.\rfim");
    Shown shown(text);
    QAccessibleTextInterface* t = shown.text();
    ASSERT_TRUE(t);
    // Offsets count UTF-16 units, so the emoji takes two of the 70 and CR LF another two.
    EXPECT_EQ(t->characterCount(), 70);
    EXPECT_EQ(t->text(11, 13), QStringLiteral("\r\n"));
    // An end of -1 means up to the end of the text: from the question mark at 60 to 70.
    EXPECT_EQ(t->text(60, -1), QStringLiteral("? Sim.\rfim"));

    enum Which { At, Before, After };
    // `start` is included and `end` is not, so `end - start` is the length of `expected`. A unit
    // that does not exist is an empty string with both ends at the edge of the text: 0 and 0
    // before the first word, 70 and 70 after the last character. CR LF and a surrogate pair count
    // as one character, which is why the character after offset 10 spans 11 to 13. Words leave
    // spaces and punctuation as units of their own, while sentences, lines and paragraphs keep the
    // space or break that ends them.
    struct Case
    {
        int offset;
        QAccessible::TextBoundaryType boundary;
        Which which;
        QString expected;
        int start, end;
    } cases[] = {
        {0, QAccessible::CharBoundary, At, QStringLiteral("N"), 0, 1},
        {11, QAccessible::CharBoundary, At, QStringLiteral("\r\n"), 11, 13},
        {40, QAccessible::CharBoundary, At, QStringLiteral("\U0001F600"), 40, 42},
        {70, QAccessible::CharBoundary, At, QString(), 70, 70},
        {13, QAccessible::CharBoundary, Before, QStringLiteral("\r\n"), 11, 13},
        {70, QAccessible::CharBoundary, Before, QStringLiteral("m"), 69, 70},
        {10, QAccessible::CharBoundary, After, QStringLiteral("\r\n"), 11, 13},
        {69, QAccessible::CharBoundary, After, QString(), 70, 70},
        {2, QAccessible::WordBoundary, At, QStringLiteral("Nota"), 0, 4},
        {4, QAccessible::WordBoundary, At, QStringLiteral(" "), 4, 5},
        {13, QAccessible::WordBoundary, At, QStringLiteral("<"), 13, 14},
        {14, QAccessible::WordBoundary, At, QStringLiteral("xNome"), 14, 19},
        {29, QAccessible::WordBoundary, At, QStringLiteral("Pão"), 28, 31},
        {5, QAccessible::WordBoundary, Before, QStringLiteral(" "), 4, 5},
        {0, QAccessible::WordBoundary, After, QStringLiteral(" "), 4, 5},
        {0, QAccessible::WordBoundary, Before, QString(), 0, 0},
        {43, QAccessible::SentenceBoundary, At, QStringLiteral("\U0001F600 ok. "), 40, 47},
        {50, QAccessible::SentenceBoundary, At, QStringLiteral("Segunda frase? "), 47, 62},
        {50, QAccessible::SentenceBoundary, After, QStringLiteral("Sim.\r"), 62, 67},
        {20, QAccessible::ParagraphBoundary, At, QStringLiteral("<xNome>Padaria Pão</xNome>\n"), 13,
         40},
        {12, QAccessible::ParagraphBoundary, At, QStringLiteral("Nota fiscal\r\n"), 0, 13},
        {70, QAccessible::ParagraphBoundary, At, QStringLiteral("fim"), 67, 70},
        {20, QAccessible::ParagraphBoundary, Before, QStringLiteral("Nota fiscal\r\n"), 0, 13},
        {20, QAccessible::ParagraphBoundary, After,
         QStringLiteral("\U0001F600 ok. Segunda frase? Sim.\r"), 40, 67},
        {20, QAccessible::LineBoundary, At, QStringLiteral("<xNome>Padaria Pão</xNome>\n"), 13, 40},
        // At the end, the caret's line: the last one.
        {70, QAccessible::LineBoundary, At, QStringLiteral("fim"), 67, 70},
        {13, QAccessible::LineBoundary, Before, QStringLiteral("Nota fiscal\r\n"), 0, 13},
        {40, QAccessible::LineBoundary, After, QStringLiteral("fim"), 67, 70},
        {5, QAccessible::NoBoundary, At, text, 0, 70},
    };
    for (const Case& c : cases) {
        // No row expects -2, so a call that leaves the two untouched fails the comparison.
        int start = -2, end = -2;
        QString got;
        switch (c.which) {
        case At:
            got = t->textAtOffset(c.offset, c.boundary, &start, &end);
            break;
        case Before:
            got = t->textBeforeOffset(c.offset, c.boundary, &start, &end);
            break;
        case After:
            got = t->textAfterOffset(c.offset, c.boundary, &start, &end);
            break;
        }
        // The rows share the same checks, so the message has to say which one failed; boundary and
        // direction appear as their enum numbers.
        const std::string where = "offset " + std::to_string(c.offset) + " boundary " +
                                  std::to_string(int(c.boundary)) + " which " +
                                  std::to_string(int(c.which));
        EXPECT_EQ(got, c.expected) << where;
        EXPECT_EQ(start, c.start) << where;
        EXPECT_EQ(end, c.end) << where;
    }
}

TEST(Accessibility, LinesAreTheWrappedLinesAndTileTheText)
{
    // 17 characters 30 times make 510 without a line break, then LF and "fim": 514 characters in
    // just two paragraphs. More than five lines can therefore come from wrapping alone.
    const QString text = QStringLiteral("palavra comprida ").repeated(30) + QStringLiteral("\nfim");
    Shown shown(text, 300);
    QAccessibleTextInterface* t = shown.text();
    QString joined;
    int lines = 0;
    int start = 0, end = 0;
    QString line = t->textAtOffset(0, QAccessible::LineBoundary, &start, &end);
    while (!line.isEmpty()) {
        // Each line must begin where the text gathered so far ends, which rules out gaps and
        // overlaps between lines.
        EXPECT_EQ(start, joined.size());
        joined += line;
        ++lines;
        // `start` is passed by value as the offset before the call overwrites it, so the search
        // goes on from the line just read. An empty string after the last line ends the loop.
        line = t->textAfterOffset(start, QAccessible::LineBoundary, &start, &end);
    }
    EXPECT_EQ(joined, text);
    EXPECT_GT(lines, 5); // wrapped at the box's width, not at the line breaks only
}

TEST(Accessibility, NoUnitReachesFurtherThanItsBoundOnOneHugeLine)
{
    // A line of Base64 has no break of any kind: each unit is cut around the offset.
    const QString text(qsizetype(1) << 20, QLatin1Char('A'));
    Shown shown(text);
    // Well inside the 1,048,576 characters, hundreds of thousands from either end, so it is the
    // bound that cuts the unit and not the end of the text.
    const int offset = 600000;
    for (QAccessible::TextBoundaryType type :
         {QAccessible::WordBoundary, QAccessible::SentenceBoundary,
          QAccessible::ParagraphBoundary}) {
        int start = 0, end = 0;
        const QString unit = shown.text()->textAtOffset(offset, type, &start, &end);
        EXPECT_LE(start, offset);
        EXPECT_GT(end, offset);
        // The reach applies on both sides of the offset, hence twice its value.
        EXPECT_LE(end - start, 2 * TextBoxAccessibility::kUnitReach);
        EXPECT_EQ(unit.size(), end - start);
    }
}

TEST(Accessibility, CharacterRectanglesAndPointsMeet)
{
    Shown shown(QStringLiteral("Nota fiscal\r\n<xNome>\U0001F600\tPão</xNome>"));
    QAccessibleTextInterface* t = shown.text();
    // In screen coordinates, as characterRect and offsetAtPoint use them.
    const QRect box(shown.box->mapToGlobal(QPoint(0, 0)), shown.box->size());
    // In order: "N", "f", the "<" that opens the second line, the emoji at 20-21, the tab at 22
    // and the "o" of "Pão". They cover a line start, a surrogate pair and a character of variable
    // width.
    for (int offset : {0, 5, 13, 20, 22, 25}) {
        const QRect r = t->characterRect(offset);
        EXPECT_TRUE(box.contains(r)) << offset;
        // Wider than a caret line: the rectangle has to cover the character, the tab included.
        EXPECT_GT(r.width(), 1) << offset;
        // The way back has to give the character under the point, not the nearest caret position,
        // and for the emoji its first half, 20 and not 21.
        EXPECT_EQ(t->offsetAtPoint(r.center()), offset) << offset;
    }
    // The second line is below the first.
    EXPECT_GT(t->characterRect(13).top(), t->characterRect(0).bottom());
    EXPECT_EQ(t->offsetAtPoint(box.bottomRight() + QPoint(50, 50)), -1);
}

TEST(Accessibility, CaretSelectionAndEditingGoThroughTheModel)
{
    Shown shown(QStringLiteral("Nota fiscal"));
    QAccessibleTextInterface* t = shown.text();
    // The first argument is the number of the selection; the box has one at most, so 0 is used
    // throughout. Offsets 5 to 11 are "fiscal".
    t->setSelection(0, 5, 11);
    EXPECT_EQ(shown.box->selectedText(), QStringLiteral("fiscal"));
    int start = 0, end = 0;
    t->selection(0, &start, &end);
    EXPECT_EQ(start, 5);
    EXPECT_EQ(end, 11);
    EXPECT_EQ(t->selectionCount(), 1);
    t->removeSelection(0);
    EXPECT_EQ(t->selectionCount(), 0);
    t->setCursorPosition(4);
    EXPECT_EQ(shown.box->cursorPosition(), 4);
    EXPECT_EQ(t->cursorPosition(), 4);

    QAccessibleEditableTextInterface* edit = shown.iface->editableTextInterface();
    ASSERT_TRUE(edit);
    // "Nota fiscal" becomes "Nota\r\n fiscal", then "NF-e\r\n fiscal". CR and LF now stand at 4
    // and 5, so deleting 6 to 7 takes the space out.
    edit->insertText(4, QStringLiteral("\r\n"));
    edit->replaceText(0, 4, QStringLiteral("NF-e"));
    edit->deleteText(6, 7);
    EXPECT_EQ(shown.box->text(), QStringLiteral("NF-e\r\nfiscal"));
    // Each edit is undone on its own, as typed ones are.
    for (const char* before : {"NF-e\r\n fiscal", "Nota\r\n fiscal", "Nota fiscal"}) {
        // The states come back in reverse order. Replacing has to be one undo step: done as a
        // removal and an insertion, the second Ctrl+Z would stop halfway between them.
        QTest::keyClick(shown.box, Qt::Key_Z, Qt::ControlModifier);
        EXPECT_EQ(shown.box->text(), QString::fromLatin1(before));
    }

    // A read-only box offers no editing at all.
    shown.box->setReadOnly(true);
    // Asked for again instead of using `edit`, since the answer depends on whether the box is
    // read-only now.
    EXPECT_FALSE(shown.iface->editableTextInterface());
    EXPECT_TRUE(shown.iface->state().readOnly);
}

TEST(Accessibility, EveryChangeIsAnnounced)
{
    TestWindow w;
    // Made after the window, so setting that up leaves no lines, and destroyed before it, so
    // taking it down is not recorded either.
    EventSpy spy;
    QTest::keyClicks(w.texto, QStringLiteral("ab"));
    QTest::keyClick(w.texto, Qt::Key_Left, Qt::ShiftModifier);
    // Typing gives an insertion and then a caret move for each key. Shift+Left moves the caret
    // back to 1 and then reports the selection from 1 to 2.
    EXPECT_EQ(spy.take(), (QStringList{
                              QStringLiteral("texto inserted 0 [a] caret 1"),
                              QStringLiteral("texto caret 1"),
                              QStringLiteral("texto inserted 1 [b] caret 2"),
                              QStringLiteral("texto caret 2"),
                              QStringLiteral("texto caret 1"),
                              QStringLiteral("texto selection 1-2 caret 1"),
                          }));
    QTest::keyClick(w.texto, Qt::Key_Backspace);
    // The caret was already at 1, so there is no caret line, just the removal and the collapsed
    // selection.
    EXPECT_EQ(spy.take(), (QStringList{
                              QStringLiteral("texto removed 1 [b] caret 1"),
                              QStringLiteral("texto selection 1-1 caret 1"),
                          }));
    QTest::keyClick(w.texto, Qt::Key_Z, Qt::ControlModifier);
    // Undo brings back the selection along with the text, but with the caret at its far end, 2,
    // where it had been at 1 before the deletion.
    EXPECT_EQ(spy.take(), (QStringList{
                              QStringLiteral("texto inserted 1 [b] caret 2"),
                              QStringLiteral("texto caret 2"),
                              QStringLiteral("texto selection 1-2 caret 2"),
                          }));

    // A document replacing another in the result box.
    w.resultado->setText(QStringLiteral("<a/>"));
    // Drops the events of the first document, so that the replacement is compared on its own.
    spy.take();
    w.resultado->setText(QStringLiteral("<b/>\r\n"));
    // Replacing a whole document has to arrive as one update holding both texts, not as a removal
    // followed by an insertion.
    EXPECT_EQ(spy.take(),
              QStringList{QStringLiteral("resultado updated 0 [<a/>] -> [<b/>\r\n] caret 0")});

    // A huge paste is announced at its place, its text cut short for the bus.
    const QString huge(TextBoxAccessibility::kEventTextLimit + 5, QLatin1Char('A'));
    QGuiApplication::clipboard()->setText(huge);
    w.texto->setFocus();
    // Undo left "b" selected; moving to the end drops that selection, so the paste lands at 2,
    // after "ab", and replaces nothing. The events of the move are then thrown away.
    QTest::keyClick(w.texto, Qt::Key_End, Qt::ControlModifier);
    spy.take();
    QTest::keyClick(w.texto, Qt::Key_V, Qt::ControlModifier);
    const QStringList seen = spy.take();
    // At least two, because the first two lines are read by index; later ones, such as a caret
    // move, are not checked.
    ASSERT_GE(seen.size(), 2);
    // The caret stands after the whole paste, at its full length plus the 2 characters before it,
    // although the text in the event is cut.
    EXPECT_EQ(
        seen[0],
        QStringLiteral("texto inserted 2 [AAAAAAAAAAAAAAAAAAAA] caret %1").arg(huge.size() + 2));
    // The paste is 5 characters longer than the limit, so a text sent uncut would show a different
    // length here.
    EXPECT_EQ(seen[1], QStringLiteral("  of %1").arg(TextBoxAccessibility::kEventTextLimit));
}

} // namespace
