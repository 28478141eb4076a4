// What a response could do to the reader it cannot: a DTD is refused where it starts, at every
// level, with nothing of it expanded; text outside a docZip is held only up to its bound; markup
// that never ends is refused; a docZip beyond the memory available is that document's failure.

#include "response/distribution.h"
#include "support/fixtures.h"
#include "support/memorylimit.h"
#include "support/responses.h"

#include <gtest/gtest.h>

#include <QBuffer>

#include <vector>

namespace {

struct Collected : DistributionHandler
{
    void status(const DistributionStatus& s) override { seen = s; }
    void document(DocZip&& doc) override { docs.push_back(std::move(doc)); }

    DistributionStatus seen;
    std::vector<DocZip> docs;
};

struct Outcome
{
    Collected got;
    std::string error; // the message of EMalformedResponse
};

Outcome read(QByteArray response)
{
    Outcome o;
    QBuffer device(&response);
    device.open(QIODevice::ReadOnly);
    try {
        readDistributionResponse(device, o.got);
    } catch (const EMalformedResponse& e) {
        o.error = e.message().toStdString();
    }
    return o;
}

TEST(HostileResponse, ADtdIsRefusedAtEveryLevel)
{
    const QByteArray bomb = entityBomb(4000, 1000);
    const QByteArray doc = docZip("9", "resNFe_v1.01.xsd", packed(resNFe(accessKeyFor(9))));
    const QByteArray external =
        "<!DOCTYPE retDistDFeInt SYSTEM \"http://127.0.0.1:9/d.dtd\"><retDistDFeInt/>";
    const struct
    {
        const char* what;
        QByteArray response;
        std::string error;
        size_t documents;
    } cases[] = {
        {"the response", bomb,
         "the response has a DTD (<!DOCTYPE ...>) at line 2, which is not accepted", 0},
        {"an external one", external,
         "the response has a DTD (<!DOCTYPE ...>) at line 1, which is not accepted", 0},
        {"escaped, after a document", "<log>" + doc + "<r>" + escapedText(bomb) + "</r></log>",
         "the response has a DTD (<!DOCTYPE ...>) at line 2 in the escaped text of r at line 1, "
         "which is not accepted",
         1},
        {"escaped twice", "<log>" + escapedText(soapEnvelope(Service::NFe, bomb, true)) + "</log>",
         "the response has a DTD (<!DOCTYPE ...>) at line 2 in the escaped text of "
         "nfeDistDFeInteresseResult at line 5, which is not accepted",
         0},
        {"in a CDATA section", "<log><![CDATA[" + external + "]]></log>",
         "the response has a DTD (<!DOCTYPE ...>) at line 1 in the escaped text of log at line "
         "1, which is not accepted",
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Outcome o = read(c.response);
        EXPECT_EQ(o.error, c.error);
        EXPECT_EQ(o.got.docs.size(), c.documents);
        // Nothing of the DTD was used: no entity reached the status.
        EXPECT_TRUE(o.got.seen.xMotivo.isEmpty());
    }
}

// Without a DTD no entity exists but the five of XML, and a reference to another is a fault.
TEST(HostileResponse, NoEntityButXmlOwn)
{
    const Outcome o = read(retDistDFeInt(Service::NFe, {}, "138", "&amp;&lt;&gt;&quot;&apos;&e;"));
    EXPECT_EQ(o.error, "malformed XML at line 1, column 171: Entity 'e' not defined");
    EXPECT_TRUE(o.got.seen.xMotivo.isEmpty());
}

TEST(HostileResponse, TextOutsideDocZipIsBounded)
{
    const QByteArray big(1 << 20, '7');
    const QByteArray longNsu(200 * 1024, '1');
    const Outcome o = read(retDistDFeInt(
        Service::NFe, docZip(longNsu, "resNFe_v1.01.xsd", packed("<a/>")), big, "x" + big));
    EXPECT_EQ(o.error, "");
    const QString cut = QString(64 * 1024, u'7') + QChar(0x2026);
    EXPECT_EQ(o.got.seen.cStat, cut);
    EXPECT_EQ(o.got.seen.xMotivo, u'x' + cut.sliced(1));
    ASSERT_EQ(o.got.docs.size(), 1u);
    EXPECT_EQ(o.got.docs[0].nsu, QString(64 * 1024, u'1') + QChar(0x2026));
    // A cut NSU is no NSU of digits: the document is named by its position.
    EXPECT_EQ(documentFileName(o.got.docs[0]), u"doc-0001-resNFe.xml");
}

// Markup is parsed whole, so markup that does not end is refused at its bound.
TEST(HostileResponse, EndlessMarkupIsRefused)
{
    const QByteArray two = QByteArray(2 << 20, 'a');
    const struct
    {
        const char* what;
        QByteArray response;
    } cases[] = {
        {"an attribute", "<retDistDFeInt x=\"" + two + "\"/>"},
        {"a comment", "<retDistDFeInt><!--" + two + "--></retDistDFeInt>"},
        {"a processing instruction", "<retDistDFeInt><?pi " + two + "?></retDistDFeInt>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Outcome o = read(c.response);
        EXPECT_TRUE(QByteArray::fromStdString(o.error).startsWith("malformed XML at line 1"))
            << o.error;
        EXPECT_TRUE(QByteArray::fromStdString(o.error).endsWith(
            "markup (a tag, a comment, a reference) longer than 1024 KiB, which is not accepted"))
            << o.error;
    }
}

// A docZip whose bytes outgrow the memory available fails alone: the reader goes on to the next.
TEST(HostileResponse, DocZipBeyondTheMemoryAvailable)
{
    // A gzip header's start: the bytes may still become a document, so they are held.
    QByteArray text = "H4sI" + QByteArray(100 << 20, 'A');
    const QByteArray small = packed(resNFe(accessKeyFor(1)));
    const QByteArray response =
        retDistDFeInt(Service::NFe, docZip("1", "resNFe_v1.01.xsd", text) +
                                        docZip("2", "resNFe_v1.01.xsd", small));
    text.clear();
    Outcome o;
    {
        const MemoryLimit limit(uint64_t(24) << 20);
        o = read(response);
    }
    EXPECT_EQ(o.error, "");
    ASSERT_EQ(o.got.docs.size(), 2u);
    ASSERT_TRUE(o.got.docs[0].failure);
    EXPECT_TRUE(o.got.docs[0].gzip.isEmpty());
    EXPECT_THROW(std::rethrow_exception(o.got.docs[0].failure), EOutOfMemory);
    EXPECT_FALSE(o.got.docs[1].failure);
    EXPECT_EQ(QByteArray(o.got.docs[1].gzip.data(), qsizetype(o.got.docs[1].gzip.size())),
              QByteArray::fromBase64(small));
    EXPECT_EQ(o.got.seen.cStat, u"138");
}

// A docZip whose first bytes are no gzip header is refused there: the rest of its text, far
// beyond the memory available, is never held, and the next document comes as usual.
TEST(HostileResponse, DocZipThatIsNoGzipIsNotHeld)
{
    QByteArray text = QByteArray(100 << 20, 'A');
    const QByteArray small = packed(resNFe(accessKeyFor(1)));
    const QByteArray response =
        retDistDFeInt(Service::NFe, docZip("1", "resNFe_v1.01.xsd", text) +
                                        docZip("2", "resNFe_v1.01.xsd", small));
    text.clear();
    Outcome o;
    {
        const MemoryLimit limit(uint64_t(1) << 20);
        o = read(response);
    }
    EXPECT_EQ(o.error, "");
    ASSERT_EQ(o.got.docs.size(), 2u);
    ASSERT_TRUE(o.got.docs[0].failure);
    EXPECT_TRUE(o.got.docs[0].gzip.isEmpty());
    EXPECT_THROW(std::rethrow_exception(o.got.docs[0].failure), EZDecompressionError);
    EXPECT_FALSE(o.got.docs[1].failure);
    EXPECT_EQ(QByteArray(o.got.docs[1].gzip.data(), qsizetype(o.got.docs[1].gzip.size())),
              QByteArray::fromBase64(small));
}

// Text already in Unicode is read as such: its declaration names an encoding it no longer has.
// Bytes are read in the encoding they declare, at the top level; an escaped level is text.
TEST(HostileResponse, EncodingsOfBytesAndText)
{
    const QByteArray latin1 = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>" +
                              retDistDFeInt(Service::NFe, {}, "137", "N\xe3o h\xe1");
    const Outcome bytes = read(latin1);
    EXPECT_EQ(bytes.error, "");
    EXPECT_EQ(bytes.got.seen.xMotivo, u"Não há");

    const QString text = QStringLiteral("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>") +
                         QString::fromUtf8(retDistDFeInt(Service::NFe, {}, "137", "Não há 😀"));
    for (const QString& t : {text, QChar(QChar::ByteOrderMark) + text}) {
        Collected got;
        EXPECT_EQ(readDistributionResponse(QStringView(t), got), 0);
        EXPECT_EQ(got.seen.xMotivo, u"Não há 😀");
    }

    const Outcome escaped = read("<?xml version=\"1.0\" encoding=\"UTF-8\"?><log>" +
                                 escapedText("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>" +
                                             retDistDFeInt(Service::NFe, {}, "137", "Não há")) +
                                 "</log>");
    EXPECT_EQ(escaped.error, "");
    EXPECT_EQ(escaped.got.seen.xMotivo, u"Não há");
}

} // namespace
