// The lexical classes of XML text, and the resumption from any recorded state that lets a long
// line be coloured from a checkpoint near what is painted.

#include "reading/xmllexer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <utility>
#include <vector>

#include <QRandomGenerator>
#include <QString>

namespace {

// One letter per character: Text, Markup, Name (attribute), Value, Comment, Data (CDATA),
// Processing instruction, declaration (X).
QString letters(qsizetype size, const std::vector<XmlSpan>& spans, qsizetype from = 0)
{
    static const char kLetters[] = "TMNVCDPX";
    QString out(size - from, QLatin1Char('?'));
    for (const XmlSpan& s : spans)
        for (qsizetype i = s.start; i < s.start + s.length; ++i)
            out[i - from] = QLatin1Char(kLetters[int(s.kind)]);
    return out;
}

QString classified(QStringView text)
{
    std::vector<XmlSpan> spans;
    XmlLexer::classify(text, 0, text.size(), XmlLexer::State::Text, spans);
    return letters(text.size(), spans);
}

struct Case
{
    const char* text;
    const char* classes;
};

const Case kCases[] = {
    {"<a x=\"1\">t</a>", "MMMNMVVVMTMMMM"},
    {"<a  x = '1' y=\"2\"/>", "MMMMNMMMVVVMNMVVVMM"},
    {"t &amp; u<b/>", "TTTTTTTTTMMMM"},
    {"<!-- a-b -->x", "CCCCCCCCCCCCT"},
    {"<![CDATA[<a>]]>x", "DDDDDDDDDDDDDDDT"},
    {"<?xml version=\"1.0\"?><r/>", "PPPPPPPPPPPPPPPPPPPPPMMMM"},
    {"<!DOCTYPE r [<!ENTITY e 'x>'>]><r/>", "XXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXMMMM"},
    {"<a b=\"x>y\">", "MMMNMVVVVVM"},
    {"<a\r\n b='1'>", "MMMMMNMVVVM"},
    {"a < b", "TTMTT"}, // a lone "<" is markup, what follows it text
    {"<a b=\"unterminated", "MMMNMVVVVVVVVVVVVV"},
};

TEST(XmlLexer, ClassifiesEachCharacter)
{
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(classified(QString::fromUtf8(c.text)), QString::fromLatin1(c.classes));
    }
}

// Resumed at any position from the state that advance() gives there, the rest is classified as
// in one pass: what painting from a checkpoint relies on.
TEST(XmlLexer, ResumesAnywhereFromTheStateReached)
{
    QString all;
    for (const Case& c : kCases)
        all += QString::fromUtf8(c.text).remove(QStringLiteral("unterminated"));
    const QString whole = classified(all);
    for (qsizetype k = 0; k <= all.size(); ++k) {
        const XmlLexer::State at = XmlLexer::advance(all, 0, k, XmlLexer::State::Text);
        std::vector<XmlSpan> first;
        EXPECT_EQ(XmlLexer::classify(all, 0, k, XmlLexer::State::Text, first), at);
        std::vector<XmlSpan> rest;
        XmlLexer::classify(all, k, all.size(), at, rest);
        ASSERT_EQ(letters(all.size(), rest, k), whole.mid(k)) << "resumed at " << k;
        ASSERT_TRUE(rest.empty() || rest.front().start == k);
    }
}

// Constructs as the formatter takes them: each ends where the machine is in text again (what
// the colours of the formatted text rely on), never before, and an unterminated one runs to the
// end. Each case is its constructs in order, with their kind: Text, Start tag, eMpty tag, End
// tag, Other; a small letter for the one that the text ends inside.
TEST(XmlLexer, ConstructsEndWhereTheMachineIsInTextAgain)
{
    const std::vector<std::pair<const char*, char>> cases[] = {
        {{"<a b=\"x>y\" c='/'>", 'S'}, {"t", 'T'}, {"</a>", 'E'}},
        {{"<a\r\n b='1'\r\n/>", 'M'}, {"\r\n", 'T'}, {"</a\r\n>", 'E'}},
        {{"<![CDATA[a]]]>", 'O'}, {"b", 'T'}, {"<![CDATA[]]>", 'O'}, {"<![CDATA[x]]", 'o'}},
        {{"<!-- a -- b -->", 'O'}, {"<!---->", 'O'}, {"<!-->-->", 'O'}, {"<!-- open -", 'o'}},
        {{"<?pi a=\"?>", 'O'},
         {"\"?>", 'T'},
         {"<?"
          "?>",
          'O'},
         {"<?pi", 'o'}},
        {{"<?xml version=\"1.0\"?>", 'O'}, {"\r\n", 'T'}, {"<r/>", 'M'}},
        {{"<!DOCTYPE r [<!ENTITY e 'x>'>]>", 'O'}, {"<r a='1'/>", 'M'}},
        {{"a ", 'T'}, {"< ", 'O'}, {"b", 'T'}, {"<>", 'O'}, {"<a b=\"", 's'}},
        {{"</a", 'e'}},
        {{"<", 's'}},
    };
    const std::map<char, XmlConstruct::Kind> kinds = {
        {'T', XmlConstruct::Text},   {'S', XmlConstruct::StartTag}, {'M', XmlConstruct::EmptyTag},
        {'E', XmlConstruct::EndTag}, {'O', XmlConstruct::Other},
    };
    for (const auto& c : cases) {
        QString text;
        std::vector<XmlConstruct> expected;
        for (const auto& [part, kind] : c) {
            text += QString::fromUtf8(part);
            const bool complete = QChar::fromLatin1(kind).isUpper();
            expected.push_back(
                {text.size(), kinds.at(QChar::fromLatin1(kind).toUpper().toLatin1()), complete});
        }
        SCOPED_TRACE(text.toStdString());
        std::vector<XmlConstruct> found;
        for (qsizetype at = 0; at < text.size(); at = found.back().end)
            found.push_back(XmlLexer::construct(text, at));
        EXPECT_EQ(found, expected);
        // Inside a construct other than text the machine is never in text; at its end it is.
        qsizetype start = 0;
        for (const XmlConstruct& construct : found) {
            const bool inText = construct.kind == XmlConstruct::Text;
            for (qsizetype i = start + 1; i < construct.end && !inText; ++i) {
                ASSERT_NE(XmlLexer::advance(text, 0, i, XmlLexer::State::Text),
                          XmlLexer::State::Text)
                    << i;
            }
            if (construct.complete) {
                EXPECT_EQ(XmlLexer::advance(text, 0, construct.end, XmlLexer::State::Text),
                          XmlLexer::State::Text)
                    << construct.end;
            }
            start = construct.end;
        }
    }
}

TEST(XmlCheckpoints, ColourAnyRangeOfALongLineFromANearbyState)
{
    // One line of many elements, with comments and values that hold markup characters.
    QString line;
    for (int i = 0; i < 3000; ++i)
        line += QStringLiteral("<det nItem=\"%1\"><x a='<%1>'>v&lt;%1</x><!-- <c> -->"
                               "<![CDATA[<d>]]></det>")
                    .arg(i);
    const QString whole = classified(line);

    XmlCheckpoints checkpoints(1000);
    // Before the pass: near the start is known, far on is not.
    EXPECT_TRUE(checkpoints.knows(900));
    EXPECT_FALSE(checkpoints.knows(50000));
    int steps = 0;
    while (checkpoints.step(line, 7777))
        ++steps;
    EXPECT_EQ(checkpoints.recordedUpTo(), line.size());
    EXPECT_GT(steps, 10);

    const quint32 seed = QRandomGenerator::global()->generate();
    SCOPED_TRACE(seed);
    QRandomGenerator random(seed);
    for (int i = 0; i < 300; ++i) {
        const qsizetype from = random.bounded(int(line.size()));
        const qsizetype to = std::min(line.size(), from + random.bounded(400));
        EXPECT_TRUE(checkpoints.knows(from));
        ASSERT_EQ(letters(to, checkpoints.spans(line, from, to), from), whole.mid(from, to - from))
            << from;
    }
    // A new text starts again from nothing.
    checkpoints.reset();
    EXPECT_EQ(checkpoints.recordedUpTo(), 0);
    EXPECT_EQ(letters(3, checkpoints.spans(u"<a>", 0, 3)), QStringLiteral("MMM"));
}

// A pass told where constructs start (as the formatter knows them) reads only from the last one
// before each mark, and colours every range as a pass that read everything.
TEST(XmlCheckpoints, SkippingToConstructStartsGivesTheSameColours)
{
    QString line;
    std::vector<qsizetype> starts; // where each element starts: the lexer is in text there
    for (int i = 0; i < 2000; ++i) {
        starts.push_back(line.size());
        line += QStringLiteral("<det n=\"%1\"><x a='<%1>'>v&lt;%1</x><!-- <c> --></det>").arg(i);
    }
    const QString whole = classified(line);

    XmlCheckpoints checkpoints(1000);
    qsizetype read = 0;
    while (checkpoints.recordedUpTo() < line.size()) {
        const qsizetype mark = std::min(checkpoints.nextMark(), line.size());
        const auto start = std::upper_bound(starts.begin(), starts.end(), mark) - 1;
        const qsizetype before = checkpoints.recordedUpTo();
        checkpoints.skipTo(*start, XmlLexer::State::Text);
        read += mark - checkpoints.recordedUpTo();
        checkpoints.step(line, std::max<qsizetype>(mark - before, 1));
    }
    // Far less than the whole was read.
    EXPECT_LT(read, line.size() / 4);
    for (qsizetype from = 0; from < line.size(); from += 613) {
        const qsizetype to = std::min(line.size(), from + 300);
        ASSERT_EQ(letters(to, checkpoints.spans(line, from, to), from), whole.mid(from, to - from))
            << from;
    }
    // A place outside (before what is known, or past the next mark) is ignored.
    XmlCheckpoints other(1000);
    other.skipTo(5000, XmlLexer::State::Text);
    EXPECT_EQ(other.recordedUpTo(), 0);
}

} // namespace
