// The formatted view: one element per line with the source's own characters, mixed content and
// the other constructs as written, a fault that leaves the rest exactly as it was, the same text
// whatever the steps, and positions mapped both ways.

#include "reading/xmlformatter.h"
#include "reading/xmllexer.h"

#include <gtest/gtest.h>

#include <QXmlStreamReader>

namespace {

QString formatted(const QString& source, qsizetype budget = 1 << 30)
{
    XmlFormatter formatter(source);
    while (formatter.step(budget)) {
    }
    EXPECT_TRUE(formatter.isDone());
    return formatter.text();
}

TEST(XmlFormatter, OneElementPerLineWithTheSourcesCharacters)
{
    const struct
    {
        const char* what;
        const char* source;
        const char* formatted;
    } cases[] = {
        {"one line",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?><a><b x=\"1\" y='&lt;2'>t &amp; &#233;</b>"
         "<c/></a>",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<a>\n  <b x=\"1\" y='&lt;2'>t &amp; "
         "&#233;</b>\n  <c/>\n</a>"},
        {"whitespace between markup becomes the indentation",
         "<a>\r\n\t<b>1</b>\r\n   <c>\n<d>2</d></c>\r\n</a>\r\n",
         "<a>\n  <b>1</b>\n  <c>\n    <d>2</d>\n  </c>\n</a>"},
        {"a tag written over lines stays as written", "<a\r\n   x = \"1\"\r\n/>",
         "<a\r\n   x = \"1\"\r\n/>"},
        {"text with line breaks and blanks around it", "<a><b>  l1\n l2 </b></a>",
         "<a>\n  <b>  l1\n l2 </b>\n</a>"},
        {"empty and blank elements", "<a><b></b><c> </c></a>", "<a>\n  <b></b>\n  <c> </c>\n</a>"},
        {"mixed content as written", "<a><p>Ola <i>x</i>\n  mundo</p><q>1</q></a>",
         "<a>\n  <p>Ola <i>x</i>\n  mundo</p>\n  <q>1</q>\n</a>"},
        {"comments, CDATA and PIs whole",
         "<a><!-- c\n  d --><![CDATA[<x>  y]]><?pi  z?></a><!--fim-->",
         "<a>\n  <!-- c\n  d -->\n  <![CDATA[<x>  y]]>\n  <?pi  z?>\n</a>\n<!--fim-->"},
        {"namespaces and prefixes",
         "<nfeProc xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"4.00\"><NFe><infNFe "
         "Id=\"NFe1\"/></NFe></nfeProc>",
         "<nfeProc xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"4.00\">\n  <NFe>\n    "
         "<infNFe Id=\"NFe1\"/>\n  </NFe>\n</nfeProc>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        XmlFormatter formatter(QString::fromUtf8(c.source));
        formatter.step(1 << 30);
        EXPECT_EQ(formatter.text(), QString::fromUtf8(c.formatted));
        EXPECT_FALSE(formatter.fault());
    }
}

// Indentation stops growing at kDeepestIndent levels, so that a hostile nesting cannot make the
// formatted text grow with the square of its depth.
TEST(XmlFormatter, DeepNestingIsIndentedNoDeeperThanTheBound)
{
    constexpr int depth = 200;
    QString source;
    for (int i = 0; i < depth; ++i)
        source += QStringLiteral("<a>");
    for (int i = 0; i < depth; ++i)
        source += QStringLiteral("</a>");
    XmlFormatter formatter(source);
    formatter.step(1 << 30);
    ASSERT_FALSE(formatter.fault());
    // One line per element, the innermost one empty on its own line ("<a></a>").
    const QStringList lines = formatter.text().split(u'\n');
    ASSERT_EQ(lines.size(), 2 * depth - 1);
    const auto indented = [](int levels) { return QString(2 * levels, u' '); };
    constexpr int bound = XmlFormatter::kDeepestIndent;
    EXPECT_EQ(lines[bound - 1], indented(bound - 1) + QStringLiteral("<a>"));
    EXPECT_EQ(lines[bound], indented(bound) + QStringLiteral("<a>"));
    EXPECT_EQ(lines[bound + 1], indented(bound) + QStringLiteral("<a>"));
    EXPECT_EQ(lines[depth - 1], indented(bound) + QStringLiteral("<a></a>"));
    EXPECT_EQ(lines[depth], indented(bound) + QStringLiteral("</a>"));
    EXPECT_EQ(lines.last(), QStringLiteral("</a>"));
}

TEST(XmlFormatter, TheRestIsShownAsWrittenFromAFault)
{
    const struct
    {
        const char* what;
        const char* source;
        const char* formatted;
        qsizetype line;
        qsizetype column;
    } cases[] = {
        {"a wrong end tag", "<a>\n<b>1</b>\n<c>2</d>  <e/></a>",
         "<a>\n  <b>1</b>\n  <c>2\n</d>  <e/></a>", 3, 8},
        {"cut short", "<a><b>1</b><c x=\"", "<a>\n  <b>1</b>\n<c x=\"", 1, 17},
        {"an undeclared entity", "<a><b>1</b><c>&nbsp;</c></a>",
         "<a>\n  <b>1</b>\n  <c>\n&nbsp;</c></a>", 1, 20},
        {"a DTD is not read", "<!DOCTYPE a [<!ENTITY x 'y'>]><a>&x;</a>",
         "<!DOCTYPE a [<!ENTITY x 'y'>]><a>&x;</a>", 1, 30},
        {"two roots", "<a/>\n<b/>", "<a/>\n\n<b/>", 2, 4},
        {"another version", "<?xml version=\"1.1\"?><a><b/></a>",
         "<?xml version=\"1.1\"?><a><b/></a>", 1, 21},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString source = QString::fromUtf8(c.source);
        XmlFormatter formatter(source);
        formatter.step(1 << 30);
        EXPECT_TRUE(formatter.isDone());
        EXPECT_EQ(formatter.text(), QString::fromUtf8(c.formatted));
        ASSERT_TRUE(formatter.fault());
        EXPECT_EQ(formatter.fault()->line, c.line);
        EXPECT_EQ(formatter.fault()->column, c.column);
        EXPECT_FALSE(formatter.fault()->message.isEmpty());
        // The rest, exactly as written, ends the text.
        EXPECT_TRUE(formatter.text().endsWith(source.mid(formatter.fault()->source)));
        EXPECT_TRUE(XmlFormatter::faultText(*formatter.fault())
                        .contains(QStringLiteral("linha %1, coluna %2").arg(c.line).arg(c.column)));
    }
}

// A document of many elements, larger than the check's parts, in steps of any size.
QString invoice(int items)
{
    QString xml = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<nfeProc><NFe>"
                                 "<infNFe Id=\"NFe1\">");
    for (int i = 1; i <= items; ++i)
        xml += QStringLiteral("<det nItem=\"%1\"><prod><cProd>%1</cProd><xProd>Alumínio &amp; "
                              "cobre %1</xProd><vProd>10.00</vProd></prod></det>\r\n")
                   .arg(i);
    return xml + QStringLiteral("</infNFe></NFe></nfeProc>");
}

TEST(XmlFormatter, StepsOfAnySizeGiveTheSameText)
{
    const QString source = invoice(4000); // about 450 000 characters
    const QString whole = formatted(source);
    // Four lines before the items, seven for each, three after them.
    EXPECT_EQ(whole.count(u'\n') + 1, 4 + 4000 * 7 + 3);
    for (const qsizetype budget : {1, 997, 64 * 1024}) {
        SCOPED_TRACE(budget);
        XmlFormatter formatter(source);
        EXPECT_TRUE(formatter.step(budget));
        // The first screen is there at once, the start of what the whole gives.
        EXPECT_FALSE(formatter.text().isEmpty());
        EXPECT_TRUE(whole.startsWith(formatter.text()));
        EXPECT_LT(formatter.sourceDone(), source.size());
        for (int steps = 1; formatter.step(budget); ++steps) {
            if (steps % 4096 == 0) {
                ASSERT_TRUE(whole.startsWith(formatter.text()));
            }
        }
        EXPECT_EQ(formatter.text(), whole);
        EXPECT_EQ(formatter.sourceDone(), source.size());
    }
}

// A fault far into a long text, after the quick check has let much of it be formatted: the
// fault, its line and column are QXmlStreamReader's, the text before it is formatted as for a
// good text, and all of it is the same whatever the steps.
TEST(XmlFormatter, AFaultFarInIsJudgedAsQXmlStreamReaderDoes)
{
    const QString good = invoice(4000);
    QString source = good;
    source.replace(QStringLiteral("</infNFe>"), QStringLiteral("</infNFx>"));
    QXmlStreamReader reader(source);
    while (!reader.atEnd())
        reader.readNext();
    ASSERT_TRUE(reader.hasError());

    const QString whole = formatted(source);
    const QString goodWhole = formatted(good);
    for (const qsizetype budget : {qsizetype(1) << 30, qsizetype(997), qsizetype(1)}) {
        SCOPED_TRACE(budget);
        XmlFormatter formatter(source);
        while (formatter.step(budget)) {
        }
        ASSERT_TRUE(formatter.fault());
        EXPECT_EQ(formatter.fault()->line, reader.lineNumber());
        EXPECT_EQ(formatter.fault()->column, reader.columnNumber());
        EXPECT_EQ(formatter.text(), whole);
        const qsizetype from = formatter.fault()->source;
        EXPECT_GT(from, source.size() - 100);
        EXPECT_TRUE(formatter.text().endsWith(source.mid(from)));
        // Up to the last item, as the good text gives it.
        const qsizetype lastItem = goodWhole.lastIndexOf(QStringLiteral("</det>")) + 6;
        EXPECT_EQ(formatter.text().first(lastItem), goodWhole.first(lastItem));
    }
}

// Every source character that is shown maps to its place and back; whitespace that gave way to
// indentation maps to the next construct.
TEST(XmlFormatter, PositionsMapBothWays)
{
    for (const QString& source :
         {invoice(20), QStringLiteral("<a>\n <p>x <i>y</i>\n z</p>\n<b>1</c></a>")}) {
        XmlFormatter formatter(source);
        formatter.step(1 << 30);
        const QString& text = formatter.text();
        for (qsizetype s = 0; s < source.size(); ++s) {
            const qsizetype f = formatter.toFormatted(s);
            ASSERT_LT(f, text.size());
            if (text[f] == source[s] && formatter.toSource(f) == s)
                continue;
            // Dropped: whitespace, and the construct after it is where it maps.
            ASSERT_TRUE(source[s].isSpace()) << s;
            ASSERT_EQ(text[f], u'<') << s;
            ASSERT_GT(formatter.toSource(f), s);
        }
        // Indentation maps to the construct that it indents.
        for (qsizetype f = 0; f < text.size(); ++f) {
            const qsizetype s = formatter.toSource(f);
            ASSERT_TRUE(text[f] == source[s] || (text[f].isSpace() && source[s] == u'<')) << f;
        }
    }
}

// The window colours the formatted text from the lexer states at the formatter's construct
// starts (constructBefore, then XmlCheckpoints::skipTo): each must be a place where the lexer,
// reading the formatted text from its start, is in text, whatever the source holds, or the
// colours after it would differ from a whole reading's.
TEST(XmlFormatter, ConstructStartsAreWhereTheLexerIsInText)
{
    const char* const sources[] = {
        "<r><a b=\"x>y\" c='/>'>t</a><b x='1'\r\n/></r>",
        "<r><![CDATA[a]]]]><![CDATA[]]><![CDATA[<x>]]></r>",
        "<r><!-- a - b --><!----><?pi a=\"?>\r\n<e/></r>\r\n<!-- after -->",
        "<?xml version=\"1.0\"?>\r\n<r>\r\n  <a>1</a>\r\n</r>\r\n",
        "<r><!-- a -- b --><c/></r>",
        "<!DOCTYPE r [<!ENTITY e 'x>'>]><r>&e;</r>",
        "<r><a>1</a><!-- never closed",
        "<r><a>1</a><b c=\"never closed>",
        "<r><a>1</a><![CDATA[x]]",
        "<r><a>1</a><?pi",
        "<r><a>1</a></r",
        "<r><a>1 < 2</a></r>",
    };
    for (const char* source : sources) {
        SCOPED_TRACE(source);
        XmlFormatter formatter(QString::fromUtf8(source));
        while (formatter.step(7)) {
        }
        const QString& text = formatter.text();
        for (qsizetype f = 0; f <= text.size(); ++f) {
            const qsizetype start = formatter.constructBefore(f);
            ASSERT_LE(start, f);
            ASSERT_EQ(XmlLexer::advance(text, 0, start, XmlLexer::State::Text),
                      XmlLexer::State::Text)
                << "a construct starts at " << start << " of " << text.toStdString();
        }
    }
}

} // namespace
