// The distribution response reader finds every docZip however the response is wrapped or cut
// into pieces, hands over the bytes of each text as the road decodes them, reports the
// response's status, and stops at the first fault of the XML after handing over the documents
// before it; names come from the attributes.

#include "response/distribution.h"
#include "support/fixtures.h"
#include "support/responses.h"

#include "conversion/decoding.h"
#include "conversion/gzipinflate.h"
#include "response/accesskey.h"

#include <gtest/gtest.h>

#include <QIODevice>

#include <vector>

namespace {

// Each test builds a synthetic response with the fixture helpers, runs readDistributionResponse
// over it and compares what came back with what went in. The response goes through Trickle, which
// limits how many bytes one read returns. The reader then calls back into Collected, which keeps
// the status, the documents and the order of the calls. read() ties these together in an Outcome,
// where the message of a malformed response stands beside whatever was delivered before the fault.
// expectDocuments then inflates each gzip member and compares bytes, names and access keys.
// Failing reuses Trickle's first read to break off at a chosen offset.
struct Collected : DistributionHandler
{
    void status(const DistributionStatus& s) override
    {
        seen = s;
        // Both callbacks append to the same string, so one comparison checks number and order
        // together: "SDD" means one status and then two documents, and a repeated or late status
        // would show.
        order += 'S';
    }
    void document(DocZip&& doc) override
    {
        docs.push_back(std::move(doc));
        order += 'D';
    }

    DistributionStatus seen;
    std::vector<DocZip> docs;
    QString order; // S for the status, D for each document
};

// A device that gives at most `piece` bytes a read, as a pipe does.
class Trickle : public QIODevice
{
public:
    Trickle(QByteArray data, qint64 piece)
        : data_(std::move(data))
        , piece_(piece)
    {
        // Unbuffered keeps QIODevice from putting its own read buffer in between, so the reader's
        // requests reach readData directly and the limit of piece_ decides where the data is cut.
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }
    // A sequential device has no position to seek to, so the reader has to take the bytes in one
    // forward pass, and the device keeps its own offset in at_.
    bool isSequential() const override { return true; }
    // Counts calls of readData, the ones at the end that return 0 included. Failing looks at it to
    // know whether the first piece has gone out.
    int reads = 0;

protected:
    qint64 readData(char* out, qint64 max) override
    {
        // The smallest of what is asked for, the piece and what is left. Ten bytes with a piece of
        // 4 come as 4, 4 and 2, then 0. The end is thus 0 and not -1, which Failing uses for an
        // error. Since n is at most what is left, at_ cannot pass the end of data_.
        const qint64 n = std::min({max, piece_, qint64(data_.size()) - at_});
        std::copy_n(data_.constData() + at_, n, out);
        at_ += n;
        ++reads;
        return n;
    }
    // QIODevice declares this pure virtual, so it has to exist for the class to be instantiated;
    // -1 refuses the write.
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QByteArray data_;
    qint64 piece_;
    qint64 at_ = 0;
};

struct Outcome
{
    Collected got;
    // Stays -1 when the reader throws, because the assignment of its result is then skipped. A
    // response read to its end without documents gives 0 instead.
    int count = -1;
    std::string error; // the message of EMalformedResponse
};

// The default piece of 1 GiB is larger than the responses built here, so the device then gives as
// many bytes as the reader asks for.
Outcome read(const QByteArray& response, qint64 piece = 1 << 30)
{
    Outcome o;
    Trickle device(response, piece);
    // The handler is o.got itself, filled while the reader runs, so the documents delivered before
    // a throw survive it. Only EMalformedResponse is turned into a message; another exception
    // leaves this function and fails the test.
    try {
        o.count = readDistributionResponse(device, o.got);
    } catch (const EMalformedResponse& e) {
        o.error = e.message().toStdString();
    }
    return o;
}

QByteArray gzipBytes(const DocZip& doc)
{
    return QByteArray(doc.gzip.data(), qsizetype(doc.gzip.size()));
}

// The document that the docZip's bytes inflate to.
QByteArray bytes(const DocZip& doc)
{
    const Inflated out = inflateFirstMember(doc.gzip.data(), doc.gzip.size());
    // EXPECT and not ASSERT, because ASSERT returns without a value and does not compile in a
    // function that returns one. A member that is cut or damaged fails the test here, and the
    // bytes that did come out are still compared.
    EXPECT_EQ(out.ending, Ending::Whole);
    return QByteArray(out.document.data(), qsizetype(out.document.size()));
}

struct Expected
{
    QByteArray nsu;
    QByteArray schema;
    QByteArray document;
    QString name;
    QByteArray key;
};

// ASSERT leaves this function but not the test that called it, so the caller's later checks still
// run after a wrong number of documents.
void expectDocuments(const Outcome& o, const std::vector<Expected>& expected)
{
    // Has to stop here on a mismatch: the loop indexes docs by the size of expected and would read
    // past its end.
    ASSERT_EQ(o.got.docs.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        const DocZip& doc = o.got.docs[i];
        // Positions count from 1 in the order of the response, so docs[0] has position 1.
        EXPECT_EQ(doc.position, int(i) + 1);
        EXPECT_EQ(doc.nsu, QString::fromLatin1(expected[i].nsu));
        EXPECT_EQ(doc.schema, QString::fromLatin1(expected[i].schema));
        EXPECT_FALSE(doc.failure);
        EXPECT_EQ(bytes(doc), expected[i].document);
        EXPECT_EQ(documentFileName(doc), expected[i].name);
        // The key is taken from the inflated document, while the file name above comes from the
        // attributes, so the two checks cover separate sources.
        EXPECT_EQ(accessKey(bytes(doc)), QString::fromLatin1(expected[i].key));
    }
}

TEST(Distribution, DocumentsOfEveryService)
{
    const QByteArray nfe = accessKeyFor(1), cte = accessKeyFor(2, "57"),
                     mdfe = accessKeyFor(3, "58");
    const struct
    {
        const char* what;
        Service service;
        std::vector<Expected> docs;
    } cases[] = {
        {"NF-e",
         Service::NFe,
         {{"000000000016215", "resNFe_v1.01.xsd", resNFe(nfe), "000000000016215-resNFe.xml", nfe},
          {"000000000016216", "procNFe_v4.00.xsd", procNFe(nfe), "000000000016216-procNFe.xml",
           nfe},
          {"000000000016217", "procEventoNFe_v1.00.xsd", procEventoNFe(nfe),
           "000000000016217-procEventoNFe.xml", nfe}}},
        {"CT-e",
         Service::CTe,
         {{"000000000000101", "procCTe_v4.00.xsd", procCTe(cte), "000000000000101-procCTe.xml",
           cte}}},
        {"MDF-e",
         Service::MDFe,
         {{"000000000000007", "procMDFe_v3.00.xsd", procMDFe(mdfe), "000000000000007-procMDFe.xml",
           mdfe}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QByteArray zips;
        for (const Expected& e : c.docs)
            zips += docZip(e.nsu, e.schema, packed(e.document)) + "\n";
        const Outcome o = read(retDistDFeInt(c.service, zips));
        EXPECT_EQ(o.error, "");
        EXPECT_EQ(o.count, int(c.docs.size()));
        expectDocuments(o, c.docs);
        // For the three NF-e documents this is "SDDD": one status, before the first document.
        EXPECT_EQ(o.got.order, u'S' + QString(qsizetype(c.docs.size()), u'D'));
        EXPECT_EQ(o.got.seen.cStat, u"138");
        EXPECT_EQ(o.got.seen.xMotivo, u"Documento(s) localizado(s)");
        // The value comes from the fixture's defaults, as the test passes only the service and the
        // docZips. It is higher than the last document's NSU, 000000000016217, so a reader that
        // derived it from the documents would fail here.
        EXPECT_EQ(o.got.seen.ultNSU, u"000000000016235");
        EXPECT_EQ(o.got.seen.maxNSU, u"000000000016240");
    }
}

TEST(Distribution, FoundHoweverTheResponseIsWrapped)
{
    const QByteArray key = accessKeyFor(5);
    const QByteArray doc1 = resNFe(key), doc2 = procNFe(key);
    const QByteArray zips = docZip("000000000000001", "resNFe_v1.01.xsd", packed(doc1)) +
                            docZip("000000000000002", "procNFe_v4.00.xsd", packed(doc2));
    const QByteArray bare = retDistDFeInt(Service::NFe, zips);
    // The same response with a prefix on every element, docZip's included.
    QByteArray prefixed = retDistDFeInt(
        Service::NFe, docZip("000000000000001", "resNFe_v1.01.xsd", packed(doc1), "n:") +
                          docZip("000000000000002", "procNFe_v4.00.xsd", packed(doc2), "n:"));
    // Turns the default namespace declaration into one for the prefix n. Without it the n: names
    // would be undeclared, which the parser reports as a fault.
    prefixed.replace("<retDistDFeInt versao=\"1.01\" xmlns=",
                     "<n:retDistDFeInt versao=\"1.01\" xmlns:n=");
    prefixed.replace("</retDistDFeInt>", "</n:retDistDFeInt>");
    for (const char* name : {"tpAmb", "verAplic", "cStat", "xMotivo", "dhResp", "ultNSU", "maxNSU",
                             "loteDistDFeInt"}) {
        // The pattern includes the closing bracket, so it matches start tags without attributes.
        // The root and docZip carry attributes and are therefore prefixed separately, the root by
        // the replacements above and docZip by the last argument of its builder.
        prefixed.replace("<" + QByteArray(name) + ">", "<n:" + QByteArray(name) + ">");
        prefixed.replace("</" + QByteArray(name) + ">", "</n:" + QByteArray(name) + ">");
    }
    QByteArray inCdata = soapEnvelope(Service::NFe, {});
    // The envelope was built with an empty answer, so its result element reads "Result></" and the
    // CDATA section fits exactly between its tags. With content in the envelope the pattern would
    // not match there.
    inCdata.replace("Result></", "Result><![CDATA[" + bare + "]]></");

    const struct
    {
        const char* what;
        QByteArray response;
    } cases[] = {
        {"bare", bare},
        {"with a declaration and line breaks",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n" + bare + "\r\n"},
        {"prefixed", prefixed},
        {"in a SOAP envelope", soapEnvelope(Service::NFe, bare)},
        {"prefixed, in a SOAP envelope", soapEnvelope(Service::NFe, prefixed)},
        {"escaped in a SOAP envelope", soapEnvelope(Service::NFe, bare, true)},
        {"escaped with its declaration",
         soapEnvelope(Service::NFe, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + bare, true)},
        {"escaped after a line break", "<log><entry>\n  " + escapedText(bare) + "\n</entry></log>"},
        {"escaped twice", "<log>" + escapedText(soapEnvelope(Service::NFe, bare, true)) + "</log>"},
        {"in a CDATA section", inCdata},
        {"after other escaped text",
         "<log><request>" + escapedText("<distDFeInt><ultNSU>0</ultNSU></distDFeInt>") +
             "</request><response>" + escapedText(bare) + "</response></log>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Outcome o = read(c.response);
        EXPECT_EQ(o.error, "");
        EXPECT_EQ(o.count, 2);
        expectDocuments(
            o,
            {{"000000000000001", "resNFe_v1.01.xsd", doc1, "000000000000001-resNFe.xml", key},
             {"000000000000002", "procNFe_v4.00.xsd", doc2, "000000000000002-procNFe.xml", key}});
        EXPECT_EQ(o.got.seen.cStat, u"138");
        // Exactly one S even where the answer lies two levels deep or follows another escaped
        // text: the levels of one response share a single status report.
        EXPECT_EQ(o.got.order, u"SDD");
    }
}

// The reader takes the response a piece at a time: where the pieces end changes nothing, for
// large responses, escaped ones longer than a piece, and reads of a single byte.
TEST(Distribution, PiecesChangeNothing)
{
    QByteArray zips;
    std::vector<Expected> expected;
    for (int i = 1; i <= 50; ++i) {
        // Padded to 15 digits, so 7 becomes 000000000000007, and the file name expected below
        // keeps those zeros.
        const QByteArray nsu = QByteArray::number(i).rightJustified(15, '0');
        // The second argument differs for each document, from 10097 for the first to 14850 for the
        // fiftieth.
        const QByteArray doc = procNFe(accessKeyFor(i), 10000 + 97 * i);
        zips += docZip(nsu, "procNFe_v4.00.xsd", packed(doc)) + "\n";
        expected.push_back({nsu, "procNFe_v4.00.xsd", doc, nsu + "-procNFe.xml", accessKeyFor(i)});
    }
    const QByteArray bare = retDistDFeInt(Service::NFe, zips);
    // Guards the test itself: should the fixtures shrink below 65536 bytes, the response would fit
    // in one piece and the larger piece sizes below would cut nothing.
    ASSERT_GT(bare.size(), 64 * 1024); // more than one piece
    for (const QByteArray& response : {bare, soapEnvelope(Service::NFe, bare, true)}) {
        // 4093 leaves a remainder of 1 when divided by 4, so successive cuts at 4093, 8186, 12279
        // and 16372 fall at offsets 1, 2, 3 and 0 modulo 4. The cuts therefore move through the
        // groups of four characters that base64 decodes together.
        for (const qint64 piece : {qint64(1) << 30, qint64(65536), qint64(4093), qint64(1)}) {
            SCOPED_TRACE(piece);
            // A piece of 1 costs one call of readData per byte, so responses over 400000 bytes
            // skip it. The smaller response below is read that way in both forms.
            if (piece == 1 && response.size() > 400000)
                continue;
            const Outcome o = read(response, piece);
            EXPECT_EQ(o.error, "");
            expectDocuments(o, expected);
        }
    }
    // Single bytes through a smaller response, both forms.
    const QByteArray small =
        retDistDFeInt(Service::CTe, docZip("000000000000009", "procCTe_v4.00.xsd",
                                           packed(procCTe(accessKeyFor(9, "57")))));
    for (const QByteArray& response : {small, soapEnvelope(Service::CTe, small, true)}) {
        const Outcome o = read(response, 1);
        EXPECT_EQ(o.error, "");
        expectDocuments(o, {{"000000000000009", "procCTe_v4.00.xsd", procCTe(accessKeyFor(9, "57")),
                             "000000000000009-procCTe.xml", accessKeyFor(9, "57")}});
    }
}

// Each docZip gets the bytes its text decodes to, as long as they may be a gzip stream:
// inflating them is the handler's. Bytes that already are no gzip header fail that docZip at
// once, as inflating them would; a bad one stops nothing.
TEST(Distribution, EveryTextGivesItsBytes)
{
    const QByteArray good = procMDFe(accessKeyFor(1, "58"));
    // The bytes that the packed text must decode to, kept to compare the reader's output before
    // inflation, and to cut a member short for the third docZip.
    const QByteArray member = gzipMember(good);
    const QByteArray response = retDistDFeInt(
        Service::MDFe, docZip("1", "procMDFe_v3.00.xsd", packed(good)) +
                           docZip("2", "procMDFe_v3.00.xsd", "SGVsbG8gd29ybGQ=") +
                           docZip("3", "procMDFe_v3.00.xsd", member.left(40).toBase64()) +
                           docZip("4", "procMDFe_v3.00.xsd", "") +
                           // Lenient: line breaks, padding and other characters are skipped,
                           // references are text like any other.
                           docZip("5", "procMDFe_v3.00.xsd", "H4s\r\n&#x49;AAAA=_-") +
                           docZip("6", "procMDFe_v3.00.xsd", "<![CDATA[" + packed(good) + "]]>") +
                           docZip("7", "procMDFe_v3.00.xsd", "H4sI<b>AAAA</b>") +
                           // Too few bytes to be refused: inflating them says the text is cut.
                           docZip("8", "procMDFe_v3.00.xsd", "SGk=") +
                           docZip("9", "procMDFe_v3.00.xsd", "H4sH") +
                           // The method byte is wrong, and the flags byte has come.
                           docZip("10", "procMDFe_v3.00.xsd", "H4sHAAAA"));
    const Outcome o = read(response);
    EXPECT_EQ(o.error, "");
    ASSERT_EQ(o.count, 10);
    ASSERT_EQ(o.got.docs.size(), 10u);
    const auto& d = o.got.docs;
    // Indexes into d, one less than the NSU given to the docZip: 0 is NSU 1. The two left out, 1
    // and 9, are the refused ones checked below.
    for (const size_t whole : {0, 2, 3, 4, 5, 6, 7, 8})
        EXPECT_FALSE(d[whole].failure) << whole;
    EXPECT_EQ(gzipBytes(d[0]), member);
    // A member cut after 40 bytes still arrives without a failure, because its header is good;
    // that it lacks its end shows only when it is inflated.
    EXPECT_EQ(gzipBytes(d[2]), member.left(40));
    // An empty text is still a document with its own position, and it has neither bytes nor a
    // failure. Dropping it would make the count 9 and shift the indexes after it.
    EXPECT_TRUE(d[3].gzip.isEmpty());
    // The line break, the equals sign, the underscore and the hyphen are skipped and &#x49; stands
    // for the letter I, which leaves H4sIAAAA: eight characters, six bytes.
    EXPECT_EQ(gzipBytes(d[4]), fromHex("1f8b08000000"));
    EXPECT_EQ(gzipBytes(d[5]), member);
    // Whatever a docZip holds is its text.
    EXPECT_EQ(gzipBytes(d[6]), fromHex("1f8b08000000"));
    EXPECT_EQ(gzipBytes(d[7]), "Hi");
    // Three bytes with a wrong method, 07 where gzip has 08, are still handed over. The tenth text
    // begins with the same three bytes, goes on to six and is refused, so the decision waits for
    // the fourth byte.
    EXPECT_EQ(gzipBytes(d[8]), fromHex("1f8b07"));
    for (const size_t refused : {1, 9}) {
        SCOPED_TRACE(refused);
        // Must stop the test when there is no failure, since rethrowing a null exception_ptr is
        // undefined behaviour.
        ASSERT_TRUE(d[refused].failure);
        EXPECT_TRUE(d[refused].gzip.isEmpty());
        try {
            // An exception_ptr cannot be inspected directly; throwing it again is how its class
            // and message are reached. Another class would escape the catch and fail the test.
            std::rethrow_exception(d[refused].failure);
        } catch (const EZDecompressionError& e) {
            EXPECT_EQ(e.message(), u"data error");
        }
        // What inflating the whole text raises: the same class and message.
        const QByteArray all =
            QByteArray::fromBase64(refused == 1 ? "SGVsbG8gd29ybGQ=" : "H4sHAAAA");
        EXPECT_THROW(inflateFirstMember(all.constData(), size_t(all.size())), EZDecompressionError);
    }
}

TEST(Distribution, StatusWithoutDocuments)
{
    // Holds two traps: a line break inside the reason, which must come out as a single space, and
    // a second faultstring within detail, which must not replace the first.
    const QByteArray soap11 =
        "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body><s:Fault>"
        "<faultcode>s:Server</faultcode><faultstring>Server was unable to\n process request."
        "</faultstring><detail><faultstring>not this one</faultstring></detail></s:Fault>"
        "</s:Body></s:Envelope>";
    // Two Text elements give the reason in two languages and the first is the one expected. The
    // Text under Detail lies outside Reason and must be ignored.
    const QByteArray soap12 =
        "<env:Envelope xmlns:env=\"http://www.w3.org/2003/05/soap-envelope\"><env:Body>"
        "<env:Fault><env:Code><env:Value>env:Receiver</env:Value></env:Code><env:Reason>"
        "<env:Text xml:lang=\"pt-BR\">Certificado digital inv\xc3\xa1lido</env:Text>"
        "<env:Text xml:lang=\"en\">Invalid certificate</env:Text></env:Reason>"
        "<env:Detail><env:Text>not this one</env:Text></env:Detail></env:Fault></env:Body>"
        "</env:Envelope>";
    const struct
    {
        const char* what;
        QByteArray response;
        // Filled by position in the cases below, so a change in the order of DistributionStatus's
        // fields has to be followed there. The two flags are isAnswer, then isFault.
        DistributionStatus status;
    } cases[] = {
        {"cStat 137",
         retDistDFeInt(Service::NFe, {}, "137", "Nenhum documento localizado", "000000000016240",
                       "000000000016240"),
         {"137",
          "Nenhum documento localizado",
          "000000000016240",
          "000000000016240",
          true,
          false,
          {}}},
        {"a refusal with its text spread over lines",
         "<retDistDFeInt xmlns=\"http://www.portalfiscal.inf.br/nfe\"><cStat>656</cStat>"
         "<xMotivo>\n  Rejeicao:\n  Consumo Indevido\n</xMotivo></retDistDFeInt>",
         {"656", "Rejeicao: Consumo Indevido", {}, {}, true, false, {}}},
        {"a prefixed answer in a SOAP envelope",
         soapEnvelope(Service::NFe, "<n:retDistDFeInt xmlns:n=\"http://www.portalfiscal.inf.br/"
                                    "nfe\"><n:cStat>137</n:cStat></n:retDistDFeInt>"),
         {"137", {}, {}, {}, true, false, {}}},
        {"a status outside any answer",
         "<a><cStat>138</cStat></a>",
         {"138", {}, {}, {}, false, false, {}}},
        {"a SOAP 1.1 Fault",
         soap11,
         {{},
          {},
          {},
          {},
          false,
          true,
          "Server was unable to process "
          "request."}},
        {"a SOAP 1.2 Fault",
         soap12,
         {{}, {}, {}, {}, false, true, QStringLiteral("Certificado digital inválido")}},
        {"a Fault without a reason",
         "<soap:Envelope xmlns:soap=\"http://www.w3.org/2003/05/soap-envelope\">"
         "<soap:Body><soap:Fault/></soap:Body></soap:Envelope>",
         {{}, {}, {}, {}, false, true, {}}},
        {"a reason outside a Fault",
         "<a><faultstring>no</faultstring><Reason><Text>no</Text></Reason></a>",
         {}},
        {"no status at all", "<a><b/></a>", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Outcome o = read(c.response);
        EXPECT_EQ(o.error, "");
        EXPECT_EQ(o.count, 0);
        // The status is reported once even for a response that has none, such as <a><b/></a>; the
        // handler then gets an empty one.
        EXPECT_EQ(o.got.order, u"S");
        EXPECT_EQ(o.got.seen.cStat, c.status.cStat);
        EXPECT_EQ(o.got.seen.xMotivo, c.status.xMotivo);
        EXPECT_EQ(o.got.seen.ultNSU, c.status.ultNSU);
        EXPECT_EQ(o.got.seen.maxNSU, c.status.maxNSU);
        // Tells a cStat inside retDistDFeInt from one found elsewhere: <a><cStat>138</cStat></a>
        // gives the code 138 but is no answer.
        EXPECT_EQ(o.got.seen.isAnswer, c.status.isAnswer);
        EXPECT_EQ(o.got.seen.isFault, c.status.isFault);
        EXPECT_EQ(o.got.seen.fault, c.status.fault);
        // A Fault counts as content even without a reason, so the envelope with an empty
        // soap:Fault is not empty although its text fields are. A reason outside a Fault leaves
        // the status empty.
        EXPECT_EQ(o.got.seen.isEmpty(), c.status.cStat.isEmpty() && !c.status.isFault);
    }
}

// A Fault's reason is held as a status field is: cut at its bound.
TEST(Distribution, FaultReasonIsBounded)
{
    const QByteArray reason(200 * 1024, 'r');
    // The elements have no namespace here, and the Fault is still expected to be recognised, by
    // its name alone.
    const Outcome o = read("<Envelope><Body><Fault><faultstring>" + reason +
                           "</faultstring></Fault></Body></Envelope>");
    EXPECT_EQ(o.error, "");
    EXPECT_TRUE(o.got.seen.isFault);
    // Of the 204800 characters 65536 are kept and an ellipsis marks the cut, so the result is
    // 65537 characters long.
    EXPECT_EQ(o.got.seen.fault, QString(64 * 1024, u'r') + QChar(0x2026));
}

TEST(Distribution, MalformedXmlStopsAtItsFault)
{
    const QByteArray doc = resNFe(accessKeyFor(1));
    const QByteArray two = docZip("1", "resNFe_v1.01.xsd", packed(doc)) + "\n" +
                           docZip("2", "resNFe_v1.01.xsd", packed(doc)) + "\n";
    const QByteArray whole = retDistDFeInt(Service::NFe, two);
    const struct
    {
        const char* what;
        QByteArray response;
        int documents;
        // Positions are part of the contract. For the mismatched end tag, the start tag takes 16
        // characters, AAAA 4 and the end tag 9, so the fault is reported at column 30, just behind
        // them. In escaped text the line and column count within the unescaped text, and the
        // element holding it is named with its own line.
        std::string error;
    } cases[] = {
        {"a mismatched end tag after two documents",
         retDistDFeInt(Service::NFe, two + "<docZip NSU=\"3\">AAAA</docZap>"), 2,
         "malformed XML at line 5, column 30: Opening and ending tag mismatch: docZip line 5 and "
         "docZap"},
        {"cut in the third document",
         whole.left(whole.indexOf("</loteDistDFeInt>")) + "<docZip NSU=\"3\">H4sI", 2,
         "malformed XML at line 6, column 23: Premature end of document"},
        {"cut in the first document's text", whole.left(whole.indexOf("H4sI") + 10), 0,
         "malformed XML at line 3, column 57: Premature end of document"},
        {"empty", "", 0, "malformed XML at line 1, column 1: Document is empty"},
        {"not XML", "H4sIAAAAAAAA", 0, "malformed XML at line 1, column 1: Document is empty"},
        {"an undeclared prefix", "<ns2:retDistDFeInt>" + two + "</ns2:retDistDFeInt>", 0,
         "malformed XML at line 1, column 19: Namespace prefix ns2 on retDistDFeInt is not "
         "defined"},
        {"text after the root element", whole + "trailing", 2,
         "malformed XML at line 7, column 17: Extra content at the end of the document"},
        {"a fault in the escaped text",
         soapEnvelope(Service::NFe, retDistDFeInt(Service::NFe, two + "<docZip>"), true), 2,
         "malformed XML at line 6, column 20 in the escaped text of nfeDistDFeInteresseResult at "
         "line 5: Opening and ending tag mismatch: docZip line 5 and loteDistDFeInt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Outcome o = read(c.response);
        EXPECT_EQ(o.error, c.error);
        // Still the initial value, because the reader threw and returned no count even where two
        // documents had been delivered.
        EXPECT_EQ(o.count, -1);
        // A docZip counts once its end tag has been read: the one cut within its text is not
        // delivered, while the two complete ones before a later fault are.
        ASSERT_EQ(o.got.docs.size(), size_t(c.documents));
        for (const DocZip& d : o.got.docs)
            EXPECT_EQ(bytes(d), doc);
        // What the response said of itself comes first, faults or not.
        EXPECT_EQ(o.got.order, u'S' + QString(c.documents, u'D'));
    }
}

// A device that fails after its first piece.
class Failing : public Trickle
{
public:
    using Trickle::Trickle;

protected:
    qint64 readData(char* out, qint64 max) override
    {
        // Trickle::readData raises reads, so the first call passes through and the second fails.
        // The error string has to be set before returning -1, as it is the message the test
        // expects in the exception.
        if (reads > 0) {
            setErrorString(QStringLiteral("Input/output error"));
            return -1;
        }
        return Trickle::readData(out, max);
    }
};

TEST(Distribution, UnreadableDevice)
{
    const QByteArray doc = resNFe(accessKeyFor(1));
    const QByteArray response =
        retDistDFeInt(Service::NFe, docZip("1", "resNFe_v1.01.xsd", packed(doc)) +
                                        docZip("2", "resNFe_v1.01.xsd", packed(doc)));
    // The device fails before the first document, then before the second.
    for (const QString& order : {QStringLiteral("S"), QStringLiteral("SD")}) {
        SCOPED_TRACE(order.toStdString());
        // The piece length is the offset of the first or second docZip, so the one successful read
        // ends right before that tag. This holds as long as the reader asks for at least that many
        // bytes at once.
        Failing device(response,
                       response.indexOf(order == u"S" ? "<docZip NSU=\"1\"" : "<docZip NSU=\"2\""));
        Collected got;
        // read() is not used here because it builds a plain Trickle and catches only
        // EMalformedResponse.
        try {
            readDistributionResponse(device, got);
            ADD_FAILURE() << "no failure";
        } catch (const EResponseReadError& e) {
            // Comparing the message shows that the device's own error came through, and that the
            // missing rest was not reported as a response that ends too early.
            EXPECT_EQ(e.message().toStdString(), "Input/output error");
        }
        // What the response said of itself, and the documents before the failure, came.
        EXPECT_EQ(got.order, order);
        EXPECT_EQ(got.seen.cStat, u"138");
        for (const DocZip& d : got.docs)
            EXPECT_EQ(bytes(d), doc);
    }
}

TEST(Distribution, FileNames)
{
    const struct
    {
        // Usable means ASCII digits alone: a letter, a leading space or full-width digits make the
        // name fall back to the position, as an empty or null NSU does.
        QString nsu;
        // The kind is the schema's name without version and extension. Spaces, slashes and
        // accented letters give "documento" instead, because the result becomes a file name and a
        // slash in it would make it a path.
        QString schema;
        // Padded to at least four digits and not cut beyond them: 12 gives doc-0012 and 12345
        // gives doc-12345. With a usable NSU it does not appear in the name.
        int position;
        QString name;
    } cases[] = {
        {"000000000016235", "procNFe_v4.00.xsd", 1, "000000000016235-procNFe.xml"},
        {"000000000016215", "resNFe_v1.01.xsd", 2, "000000000016215-resNFe.xml"},
        {"7", "procEventoCTe_v4.00.xsd", 3, "7-procEventoCTe.xml"},
        {"000000000016235", "resNFe.xsd", 1, "000000000016235-resNFe.xml"},
        {"000000000016235", "resNFe", 1, "000000000016235-resNFe.xml"},
        // No usable NSU: the position in the response names the document.
        {{}, "procNFe_v4.00.xsd", 1, "doc-0001-procNFe.xml"},
        {"", "procNFe_v4.00.xsd", 12, "doc-0012-procNFe.xml"},
        {"00001a", "procNFe_v4.00.xsd", 3, "doc-0003-procNFe.xml"},
        {" 1", "procNFe_v4.00.xsd", 3, "doc-0003-procNFe.xml"},
        {"１２", "procNFe_v4.00.xsd", 3, "doc-0003-procNFe.xml"},
        {"1", "procNFe_v4.00.xsd", 12345, "1-procNFe.xml"},
        {{}, "procNFe_v4.00.xsd", 12345, "doc-12345-procNFe.xml"},
        // No usable schema: the kind is "documento".
        {"5", {}, 1, "5-documento.xml"},
        {"5", "", 1, "5-documento.xml"},
        {"5", "_v1.00.xsd", 1, "5-documento.xml"},
        {"5", "../../etc/passwd_v1", 1, "5-documento.xml"},
        {"5", "a/b_v1", 1, "5-documento.xml"},
        {"5", "proc NFe_v4", 1, "5-documento.xml"},
        {"5", "procNFé_v4", 1, "5-documento.xml"},
        {{}, {}, 4, "doc-0004-documento.xml"},
    };
    for (const auto& c : cases) {
        // Without gzip bytes on purpose: the name must follow from these three fields, before or
        // without inflating anything.
        DocZip doc;
        doc.nsu = c.nsu;
        doc.schema = c.schema;
        doc.position = c.position;
        EXPECT_EQ(documentFileName(doc), c.name)
            << c.nsu.toStdString() << " " << c.schema.toStdString();
    }
}

// Documents are bytes: they come out as they went in, whatever their encoding.
TEST(Distribution, DocumentsAreTheirBytes)
{
    // The line break after the root element belongs to the document too and has to come back with
    // it.
    const QByteArray utf8 = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><resNFe><chNFe>" +
                            accessKeyFor(1) +
                            "</chNFe><xNome>Padaria S\xc3\xa3o Jo\xc3\xa3o</xNome></resNFe>\r\n";
    // The single bytes e3 and ff are not valid UTF-8 here, so a detour through decoded text would
    // change them, and the comparison of bytes would fail.
    const QByteArray latin1 = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><resNFe><chNFe>" +
                              accessKeyFor(2) +
                              "</chNFe><xNome>Padaria S\xe3o Jo\xe3o \xff</xNome></resNFe>";
    // The envelope's encoding has no bearing on the documents, since they travel as base64 of
    // compressed bytes.
    const Outcome o = read(soapEnvelope(
        Service::NFe,
        retDistDFeInt(Service::NFe, docZip("1", "resNFe_v1.01.xsd", packed(utf8)) +
                                        docZip("2", "resNFe_v1.01.xsd", packed(latin1)))));
    expectDocuments(o, {{"1", "resNFe_v1.01.xsd", utf8, "1-resNFe.xml", accessKeyFor(1)},
                        {"2", "resNFe_v1.01.xsd", latin1, "2-resNFe.xml", accessKeyFor(2)}});
}

} // namespace
