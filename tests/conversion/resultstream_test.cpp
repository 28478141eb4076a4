// The result stream reads the document's bytes as they come: any cut into pieces gives the text
// of the whole, and the inflater's pieces reach it unchanged.

#include "conversion/decoding.h"
#include "conversion/resultstream.h"

#include "support/fixtures.h"
#include "support/pieces.h"

#include <gtest/gtest.h>

#include <QRandomGenerator>

namespace {

// The text of `bytes` handed over in pieces of `piece` bytes, each taken as the inflater expects.
QString inPieces(const CodePage& cp, const QByteArray& bytes, qsizetype piece)
{
    bool kept = true;
    const QString text = textInPieces(cp, bytes, piece, kept);
    EXPECT_TRUE(kept);
    return text;
}

TEST(ResultStream, AnyCutGivesTheTextOfTheWhole)
{
    const quint32 seed = 7;
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    QRandomGenerator rng(seed);
    QByteArray bytes = "<a>\xc3\xa7\xe2\x82\xac\xf0\x9f\x98\x80\xed\xa0\x80\xc0\xaf\xe0\x80\xf4\x90"
                       "\x80\x80\xff\xc3<b/>\xe2\x82";
    for (int i = 0; i < 300; ++i)
        bytes.append(char(rng.bounded(256)));
    for (const char* name : {"UTF-8", "CP1252", "EUC-JP"}) {
        const CodePage cp(name);
        const QString whole = cp.decode(bytes.constData(), size_t(bytes.size()));
        for (qsizetype piece = 1; piece <= 9; ++piece)
            ASSERT_EQ(inPieces(cp, bytes, piece), whole) << name << " piece " << piece;
        EXPECT_EQ(cp.encode(whole), bytes) << name;
    }
}

TEST(ResultStream, TakesTheInflatersOutput)
{
    // Larger than one piece of the inflater, with characters across the piece boundaries.
    QByteArray document;
    while (document.size() < 700000)
        document += "<det>P\xc3\xa3o franc\xc3\xaas \xe2\x82\xac 9,60 \xf0\x9f\x98\x80</det>";
    document += "\xc3"; // a character cut at the very end stands for itself
    const CodePage utf8("UTF-8");
    ResultStream stream(utf8);
    EXPECT_EQ(decodeBase64Gzip(QStringView(base64Text(gzipMember(document))), stream),
              Ending::Whole);
    EXPECT_EQ(stream.size(), size_t(document.size()));
    const QString text = stream.DataString();
    EXPECT_EQ(utf8.encode(text), document);
    EXPECT_TRUE(stream.isEmpty());
    EXPECT_EQ(stream.DataString(), QString());
}

} // namespace
