// The text box's model without any window: edits and their undo keep the text exact, stepping
// never splits a line break or a character, every change is told, and search wraps around.

#include "ui/editor/textmodel.h"

#include <gtest/gtest.h>

#include <QRandomGenerator>
#include <QStringList>

#include <ostream>

void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace {

// Records what the model tells, one line per call.
struct Recorder : TextModel::Listener
{
    void textReplaced(qsizetype position, const QString& removed, const QString& inserted) override
    {
        seen << QStringLiteral("text %1 -[%2] +[%3]").arg(position).arg(removed, inserted);
    }
    void selectionMoved(qsizetype oldAnchor, qsizetype oldPosition) override
    {
        seen << QStringLiteral("selection %1,%2 -> %3,%4")
                    .arg(oldAnchor)
                    .arg(oldPosition)
                    .arg(model->anchor())
                    .arg(model->position());
    }
    QStringList take() { return std::exchange(seen, {}); }

    const TextModel* model = nullptr;
    QStringList seen;
};

struct Observed
{
    Observed()
    {
        recorder.model = &model;
        model.setListener(&recorder);
    }
    TextModel model;
    Recorder recorder;
};

TEST(TextModel, EditsAndTheirUndoKeepTheTextExact)
{
    Observed o;
    TextModel& m = o.model;
    m.setText(QStringLiteral("<a>\r\n</a>\r"));
    for (QChar c : QStringLiteral("xy"))
        m.replaceSelection(QString(c), TextModel::Merge::Typing);
    m.moveTo(7);
    m.replaceSelection(QStringLiteral("<b/>\r\n"));
    EXPECT_EQ(m.text(), QStringLiteral("xy<a>\r\n<b/>\r\n</a>\r"));
    EXPECT_EQ(m.position(), 13);

    m.undo();
    EXPECT_EQ(m.text(), QStringLiteral("xy<a>\r\n</a>\r"));
    EXPECT_EQ(m.position(), 7);
    // Letters typed one after another go back together, and come back selected.
    m.undo();
    EXPECT_EQ(m.text(), QStringLiteral("<a>\r\n</a>\r"));
    EXPECT_FALSE(m.canUndo());
    m.redo();
    EXPECT_EQ(m.text(), QStringLiteral("xy<a>\r\n</a>\r"));
    EXPECT_EQ(m.selectedText(), QStringLiteral("xy"));

    // A new edit ends what could be redone; undoing a replacement selects what it removed.
    m.replace(2, 5, QStringLiteral("[]"));
    EXPECT_FALSE(m.canRedo());
    EXPECT_EQ(m.text(), QStringLiteral("xy[]\r\n</a>\r"));
    m.undo();
    EXPECT_EQ(m.selectedText(), QStringLiteral("<a>"));

    // Typing after a move starts an edit of its own.
    m.moveTo(0);
    m.replaceSelection(QStringLiteral("1"), TextModel::Merge::Typing);
    m.moveTo(m.size());
    m.replaceSelection(QStringLiteral("2"), TextModel::Merge::Typing);
    m.undo();
    EXPECT_EQ(m.text(), QStringLiteral("1xy<a>\r\n</a>\r"));

    // setText starts over.
    m.setText(QStringLiteral("new"));
    EXPECT_FALSE(m.canUndo());
    EXPECT_FALSE(m.canRedo());
    EXPECT_EQ(m.position(), 0);
}

TEST(TextModel, RemovesWholeCharactersAndLineBreaks)
{
    const QString pair = QStringLiteral("\U0001F600");
    struct Case
    {
        QString text;
        qsizetype caret;
        bool backwards;
        QString expected;
    } cases[] = {
        {QStringLiteral("a\r\nb"), 3, true, QStringLiteral("ab")},
        {QStringLiteral("a\r\nb"), 1, false, QStringLiteral("ab")},
        {QStringLiteral("a\rb"), 2, true, QStringLiteral("ab")},
        {QStringLiteral("a\n\rb"), 3, true, QStringLiteral("a\nb")},
        {QStringLiteral("a") + pair + QStringLiteral("b"), 3, true, QStringLiteral("ab")},
        {QStringLiteral("a") + pair + QStringLiteral("b"), 1, false, QStringLiteral("ab")},
        // A lone surrogate (a stand-in for a byte) is one character.
        {QStringLiteral("a") + QChar(0xDC81) + QStringLiteral("b"), 2, true, QStringLiteral("ab")},
        {QStringLiteral("ab"), 0, true, QStringLiteral("ab")},
        {QStringLiteral("ab"), 2, false, QStringLiteral("ab")},
    };
    for (const Case& c : cases) {
        TextModel m;
        m.setText(c.text);
        m.moveTo(c.caret);
        EXPECT_EQ(m.removeCharacter(c.backwards), c.expected != c.text);
        EXPECT_EQ(m.text(), c.expected) << c.text.toStdString() << " at " << c.caret;
        if (c.expected != c.text) {
            m.undo();
            EXPECT_EQ(m.text(), c.text);
        }
    }
    // With a selection, either key removes just that.
    TextModel m;
    m.setText(QStringLiteral("abcd"));
    m.setSelection(3, 1);
    EXPECT_TRUE(m.removeCharacter(true));
    EXPECT_EQ(m.text(), QStringLiteral("ad"));
}

TEST(TextModel, TellsEveryChangeWithItsTexts)
{
    Observed o;
    TextModel& m = o.model;
    m.setText(QStringLiteral("abc"));
    EXPECT_EQ(o.recorder.take(), QStringList{QStringLiteral("text 0 -[] +[abc]")});
    m.setSelection(1, 3);
    EXPECT_EQ(o.recorder.take(), QStringList{QStringLiteral("selection 0,0 -> 1,3")});
    m.setSelection(1, 3); // no move, nothing told
    EXPECT_TRUE(o.recorder.take().isEmpty());
    m.replaceSelection(QStringLiteral("XY"));
    EXPECT_EQ(o.recorder.take(), (QStringList{QStringLiteral("text 1 -[bc] +[XY]"),
                                              QStringLiteral("selection 1,3 -> 3,3")}));
    m.undo();
    EXPECT_EQ(o.recorder.take(), (QStringList{QStringLiteral("text 1 -[XY] +[bc]"),
                                              QStringLiteral("selection 3,3 -> 1,3")}));
    // Redone, the text is selected again: the same ends, so only the text is told.
    m.redo();
    EXPECT_EQ(o.recorder.take(), QStringList{QStringLiteral("text 1 -[bc] +[XY]")});
    EXPECT_EQ(m.selectedText(), QStringLiteral("XY"));
    m.moveTo(0, true);
    EXPECT_EQ(o.recorder.take(), QStringList{QStringLiteral("selection 1,3 -> 1,0")});
    // Clamped to the text.
    m.setSelection(-5, 99);
    EXPECT_EQ(o.recorder.take(), QStringList{QStringLiteral("selection 1,0 -> 0,3")});
    m.setText(QString());
    EXPECT_EQ(o.recorder.take(), (QStringList{QStringLiteral("text 0 -[aXY] +[]"),
                                              QStringLiteral("selection 0,3 -> 0,0")}));
}

// A text arriving in pieces: appended at the end, told as an insertion there, without moving the
// selection and without an undo step (undo takes back the edit before it).
TEST(TextModel, AppendsWithoutMovingTheSelectionOrTheUndo)
{
    Observed o;
    TextModel& m = o.model;
    m.setText(QStringLiteral("<a>"));
    m.setSelection(1, 2);
    m.replaceSelection(QStringLiteral("b"));
    m.setSelection(0, 1);
    o.recorder.take();
    m.append(QStringLiteral("<c/>"));
    m.append(QString()); // nothing, nothing told
    EXPECT_EQ(o.recorder.take(), QStringList{QStringLiteral("text 3 -[] +[<c/>]")});
    EXPECT_EQ(m.text(), QStringLiteral("<b><c/>"));
    EXPECT_EQ(m.anchor(), 0);
    EXPECT_EQ(m.position(), 1);
    m.undo();
    EXPECT_EQ(m.text(), QStringLiteral("<a><c/>"));
}

// A double click takes a number whole, with its separators, and nothing after it.
TEST(TextModel, ADoubleClickTakesANumberWithItsSeparators)
{
    const struct
    {
        const char* text;
        qsizetype at;
        const char* selected;
    } cases[] = {
        {"<vNF>0.00</vNF>", 5, "0.00"},
        {"<vNF>0.00</vNF>", 9, "0.00"}, // just after it
        {"<vNF>0.00</vNF>", 6, "0.00"}, // on the point
        {"R$ 1.234,56.", 9, "1.234,56"},
        {"R$ 1.234,56.", 3, "1.234,56"},
        {"fim. 10", 2, "fim"},
        {"a.b", 0, "a"},
        {"1. 2", 0, "1"},
        {"1,,2", 0, "1"},
    };
    TextModel m;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        m.setText(QString::fromUtf8(c.text));
        const auto [from, to] = m.wordAt(c.at);
        EXPECT_EQ(m.text().mid(from, to - from), QString::fromUtf8(c.selected));
    }
}

TEST(TextModel, StepsByCharacterWordAndLine)
{
    TextModel m;
    // Offsets: "one" 0-2, CR LF 3-4, "two_2" 5-9, " (x)" 10-13, CR 14, CR LF 15-16, a
    // surrogate pair 17-18, "z" 19.
    m.setText(QStringLiteral("one\r\ntwo_2 (x)\r\r\n\U0001F600z"));
    struct Step
    {
        qsizetype from;
        qsizetype next, previous;
        qsizetype wordEnd, wordStart;
    } steps[] = {
        {0, 1, 0, 3, 0},      {3, 5, 2, 10, 0},     {5, 6, 3, 10, 0},     {6, 7, 5, 10, 5},
        {9, 10, 8, 10, 5},    {14, 15, 13, 20, 12}, {15, 17, 14, 20, 12}, {17, 19, 15, 20, 12},
        {19, 20, 17, 20, 12}, {20, 20, 19, 20, 19},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.from);
        EXPECT_EQ(m.nextCharacter(s.from), s.next);
        EXPECT_EQ(m.previousCharacter(s.from), s.previous);
        EXPECT_EQ(m.nextWordEnd(s.from), s.wordEnd);
        EXPECT_EQ(m.previousWordStart(s.from), s.wordStart);
    }

    struct Unit
    {
        qsizetype at;
        std::pair<qsizetype, qsizetype> word, line;
        qsizetype lineStart, lineEnd;
    } units[] = {
        {0, {0, 3}, {0, 5}, 0, 3},
        {1, {0, 3}, {0, 5}, 0, 3},
        // Just after a word, at the end of its line: that word.
        {3, {0, 3}, {0, 5}, 0, 3},
        // Between CR and LF belongs to the line before.
        {4, {4, 5}, {0, 5}, 0, 3},
        {5, {5, 10}, {5, 15}, 5, 14},
        {10, {5, 10}, {5, 15}, 5, 14},
        {11, {11, 12}, {5, 15}, 5, 14},
        {12, {12, 13}, {5, 15}, 5, 14},
        {15, {15, 17}, {15, 17}, 15, 15},
        {17, {17, 19}, {17, 20}, 17, 20},
        {19, {19, 20}, {17, 20}, 17, 20},
        {20, {19, 20}, {17, 20}, 17, 20},
    };
    for (const Unit& u : units) {
        SCOPED_TRACE(u.at);
        EXPECT_EQ(m.wordAt(u.at), u.word);
        EXPECT_EQ(m.lineAt(u.at), u.line);
        EXPECT_EQ(m.lineStart(u.at), u.lineStart);
        EXPECT_EQ(m.lineEnd(u.at), u.lineEnd);
    }
}

TEST(TextModel, FindsForwardAndBackwardAndWrapsAround)
{
    TextModel m;
    // Matches of "nfe" in either case start at 1, 8, 13 and 20.
    m.setText(QStringLiteral("<nfe>x</nfe><NFe>y</NFe>"));
    using D = TextModel::Direction;
    struct Case
    {
        const char* needle;
        qsizetype from;
        D direction;
        Qt::CaseSensitivity cs;
        qsizetype expected;
    } cases[] = {
        {"nfe", 0, D::Forward, Qt::CaseInsensitive, 1},
        {"nfe", 1, D::Forward, Qt::CaseInsensitive, 1},
        {"nfe", 2, D::Forward, Qt::CaseInsensitive, 8},
        {"nfe", 2, D::Forward, Qt::CaseSensitive, 8},
        {"nfe", 9, D::Forward, Qt::CaseSensitive, 1}, // round the end
        {"NFe", 0, D::Forward, Qt::CaseSensitive, 13},
        {"NFe>", 20, D::Forward, Qt::CaseSensitive, 20}, // ends at the very end
        {"nfe", 24, D::Forward, Qt::CaseInsensitive, 1},
        {"nfe", 21, D::Backward, Qt::CaseInsensitive, 20},
        {"nfe", 20, D::Backward, Qt::CaseInsensitive, 13},
        {"nfe", 1, D::Backward, Qt::CaseInsensitive, 20}, // round the start
        {"nfe", 0, D::Backward, Qt::CaseInsensitive, 20},
        {"nfe", 1, D::Backward, Qt::CaseSensitive, 8},
        {"x</", 6, D::Forward, Qt::CaseSensitive, 5}, // starts before `from`: found on the round
        {"zzz", 3, D::Forward, Qt::CaseInsensitive, -1},
        {"zzz", 3, D::Backward, Qt::CaseInsensitive, -1},
        {"", 3, D::Forward, Qt::CaseInsensitive, -1},
        {"<nfe>x</nfe><NFe>y</NFe>!", 0, D::Forward, Qt::CaseInsensitive, -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(m.find(QString::fromLatin1(c.needle), c.from, c.direction, c.cs), c.expected)
            << c.needle << " from " << c.from;
    }
    // Letters beyond ASCII match in either case.
    m.setText(QStringLiteral("Ação e AÇÃO"));
    EXPECT_EQ(m.find(QStringLiteral("ação"), 1, D::Forward), 7);
}

// The search skips ahead by tables; every match it skips over would be a fault. Compared with
// a plain scan over random texts made of few letters, so that near-matches abound.
TEST(TextModel, SearchAgreesWithAPlainScan)
{
    const QString letters = QStringLiteral("aAbBçÇ<>\n\u0107\u0207");
    const quint32 seed = 20261216;
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    QRandomGenerator rng(seed);
    auto randomText = [&](int size) {
        QString out;
        for (int i = 0; i < size; ++i)
            out += letters[rng.bounded(int(letters.size()))];
        return out;
    };
    auto matchesAt = [](const QString& text, const QString& needle, qsizetype at,
                        Qt::CaseSensitivity cs) {
        return QStringView(text).mid(at, needle.size()).compare(needle, cs) == 0 &&
               at + needle.size() <= text.size();
    };
    TextModel m;
    for (int round = 0; round < 3000; ++round) {
        const QString text = randomText(rng.bounded(0, 60));
        const QString needle = randomText(rng.bounded(1, 5));
        const qsizetype from = rng.bounded(int(text.size()) + 1);
        const auto cs = rng.bounded(2) ? Qt::CaseSensitive : Qt::CaseInsensitive;
        m.setText(text);
        qsizetype forward = -1;
        for (qsizetype i = 0; i < text.size() && forward < 0; ++i) {
            const qsizetype at = (from + i) % text.size();
            if (matchesAt(text, needle, at, cs))
                forward = at;
        }
        qsizetype backward = -1;
        for (qsizetype i = 1; i <= text.size() && backward < 0; ++i) {
            const qsizetype at = (from - i + text.size()) % text.size();
            if (matchesAt(text, needle, at, cs))
                backward = at;
        }
        const std::string what =
            needle.toStdString() + " in " + text.toStdString() + " from " + std::to_string(from);
        ASSERT_EQ(m.find(needle, from, TextModel::Direction::Forward, cs), forward) << what;
        ASSERT_EQ(m.find(needle, from, TextModel::Direction::Backward, cs), backward) << what;
    }
}

} // namespace
