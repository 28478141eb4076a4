// What the push parser reads of libxml2's own state (libxml2internals.cpp): how far the
// document came names a text that ends early, markup that waits too long is refused where it
// waits, and bytesRead() stops before markup that is not whole yet.

#include "xml/saxparser.h"

#include <QByteArray>

#include <gtest/gtest.h>

namespace {

class NoEvents : public SaxEvents
{
public:
    void startElement(QByteArrayView, const XmlAttributes&) override {}
    void endElement() override {}
    void characters(QByteArrayView) override {}
};

TEST(SaxParser, ATextThatEndsEarlyIsNamedByHowFarItCame)
{
    const struct
    {
        const char* text;
        const char* message;
    } cases[] = {
        {"", "Document is empty"},
        {"<?xml version=\"1.0\"?>\n", "Premature end of document"}, // a prolog, no root
        {"<a><b>1</b>", "Premature end of document"},
        {"<a/>\n<b/>", "Extra content at the end of the document"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        NoEvents events;
        SaxParser parser(events, SaxParser::Encoding::Utf8);
        parser.feed(c.text);
        parser.finish();
        ASSERT_TRUE(parser.fault());
        EXPECT_EQ(parser.fault()->kind, SaxFault::Malformed);
        EXPECT_EQ(parser.fault()->message, QString::fromLatin1(c.message));
    }
}

TEST(SaxParser, MarkupWaitingTooLongIsRefusedWhereItWaits)
{
    NoEvents events;
    SaxParser parser(events, SaxParser::Encoding::Utf8);
    const QByteArray before = "<a>\n<b>1</b>\n";
    parser.feed(before + "<c x='");
    // The start tag is not whole: everything before it is read, nothing of it.
    EXPECT_GT(parser.bytesRead(), 0);
    EXPECT_LE(parser.bytesRead(), before.size());
    EXPECT_FALSE(parser.fault());
    parser.feed(QByteArray(kMaxMarkup + 1, 'x'));
    ASSERT_TRUE(parser.fault());
    EXPECT_EQ(parser.fault()->kind, SaxFault::MarkupTooLong);
    EXPECT_EQ(parser.fault()->line, 3);
    EXPECT_TRUE(parser.ended());
}

} // namespace
