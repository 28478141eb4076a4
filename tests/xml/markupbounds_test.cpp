// The scan for crowded elements counts attributes where a reader would, and only there: quoted
// values, comments, CDATA sections and instructions hold no attributes, and bytes and text agree.

#include "xml/markupbounds.h"

#include <QString>

#include <gtest/gtest.h>

namespace {

TEST(MarkupBounds, CountsAttributesOnlyInTags)
{
    const struct
    {
        const char* what;
        QByteArray text;
        qsizetype crowdedAt;
    } cases[] = {
        {"three attributes", "<a x=\"1\" y='2' z=\"3\"/>", -1},
        {"four", "<r><a w=\"1\" x=\"1\" y='2' z=\"3\"/></r>", 3},
        {"'=' inside values", "<a x=\"a=b=c=d\" y='=='/>", -1},
        {"'>' inside a value", "<a x=\">\" y=\"1\" z=\"2\" w=\"3\"/>", 0},
        {"a comment", "<r><!-- a=1 b=2 c=3 d=4 --></r>", -1},
        {"CDATA", "<r><![CDATA[ <a a=1 b=2 c=3 d=4> ]]></r>", -1},
        {"an instruction", "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?><r/>", -1},
        {"text", "<r>a=b=c=d=e</r>", -1},
        {"a comment never closed", "<r><!-- a=1 b=2 c=3 d=4", -1},
        {"empty", "", -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(firstCrowdedTag(QByteArrayView(c.text), 3), c.crowdedAt);
        EXPECT_EQ(firstCrowdedTag(QStringView(QString::fromUtf8(c.text)), 3), c.crowdedAt);
    }
}

} // namespace
