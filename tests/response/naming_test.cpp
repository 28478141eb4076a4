// With names by the access key, each document of a response is written under its key (an event
// under its key, tpEvento and nSeqEvento), the name known before the document is written and the
// same as documentFileName gives; a document without a valid key keeps its NSU name, and a name
// used twice is the second document's failure.

#include "response/distribution.h"
#include "response/extraction.h"
#include "support/responses.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QTemporaryDir>

#include <vector>

namespace {

struct Report : ExtractionReport
{
    void written(const ExtractedDocument& d, const QByteArray&) override
    {
        written_.push_back(QString::fromUtf8(d.path));
    }
    void failed(const QString& which, const QString& message) override
    {
        failed_.push_back(which + QStringLiteral(": ") + message);
    }
    QString overBound(Bound, uint64_t) const override { return QStringLiteral("over"); }

    QStringList written_;
    QStringList failed_;
};

// Collects the docZips, for documentFileName, and extracts them at the same time.
struct Both : DistributionHandler
{
    explicit Both(Extraction& e)
        : extraction(e)
    {
    }
    void status(const DistributionStatus&) override {}
    void document(DocZip&& doc) override
    {
        names.push_back(documentFileName(doc, DocumentNames::Key));
        extraction.add(doc);
    }
    Extraction& extraction;
    QStringList names;
};

TEST(Naming, ByAccessKey)
{
    const QByteArray key = accessKeyFor(11), other = accessKeyFor(12);
    const QByteArray wrongDigit =
        key.left(43) + QByteArray::number((key.right(1).toInt() + 1) % 10);
    const QByteArray event = procEventoNFe(key);
    const QByteArray resEvento =
        "<resEvento xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"1.01\"><cOrgao>91"
        "</cOrgao><CNPJ>12345678000190</CNPJ><chNFe>" +
        other +
        "</chNFe><dhEvento>2020-06-02T08:00:00-03:00</dhEvento><tpEvento>210210</tpEvento>"
        "<nSeqEvento>2</nSeqEvento><xEvento>Ciencia da Operacao</xEvento></resEvento>";
    const struct
    {
        const char* what;
        QByteArray schema;
        QByteArray document;
        QString name; // with the NSU given by the row's place, from 1
    } cases[] = {
        {"an NF-e in nfeProc", "procNFe_v4.00.xsd", procNFe(key), key + "-procNFe.xml"},
        {"an event", "procEventoNFe_v1.00.xsd", event, key + "-110111-1-procEventoNFe.xml"},
        {"a CT-e", "procCTe_v4.00.xsd", procCTe(accessKeyFor(3, "57")),
         accessKeyFor(3, "57") + "-procCTe.xml"},
        {"a summary", "resNFe_v1.01.xsd", resNFe(key), key + "-resNFe.xml"},
        {"an event's summary", "resEvento_v1.01.xsd", resEvento, other + "-210210-2-resEvento.xml"},
        {"no key", "resNFe_v1.01.xsd", "<resNFe><xNome>Sem chave</xNome></resNFe>", "6-resNFe.xml"},
        {"a key with a wrong check digit", "resNFe_v1.01.xsd", resNFe(wrongDigit), "7-resNFe.xml"},
        {"an event whose tpEvento is not six digits", "procEventoNFe_v1.00.xsd",
         QByteArray(event).replace("<tpEvento>110111<", "<tpEvento>11011<"), "8-procEventoNFe.xml"},
        {"an event whose nSeqEvento is four digits", "procEventoNFe_v1.00.xsd",
         QByteArray(event).replace("<nSeqEvento>1<", "<nSeqEvento>1000<"), "9-procEventoNFe.xml"},
        {"an event whose nSeqEvento is no ASCII digit", "procEventoNFe_v1.00.xsd",
         QByteArray(event).replace("<nSeqEvento>1<", "<nSeqEvento>\xd9\xa1<"),
         "10-procEventoNFe.xml"},
        {"the key beyond the first MiB", "resNFe_v1.01.xsd",
         "<resNFe><xNome>" + QByteArray(2 << 20, 'x') + "</xNome><chNFe>" + accessKeyFor(13) +
             "</chNFe></resNFe>",
         "11-resNFe.xml"},
        {"another event on the same key", "procEventoNFe_v1.00.xsd",
         QByteArray(event).replace("<nSeqEvento>1<", "<nSeqEvento>2<"),
         key + "-110111-2-procEventoNFe.xml"},
    };
    QByteArray zips;
    QStringList expected;
    int nsu = 0;
    for (const auto& c : cases) {
        zips += docZip(QByteArray::number(++nsu), c.schema, packed(c.document));
        expected << c.name;
    }
    // The same summary again: its name is taken.
    zips += docZip(QByteArray::number(++nsu), "resNFe_v1.01.xsd", packed(resNFe(key)));

    QTemporaryDir dir;
    Report report;
    Extraction extraction(QFile::encodeName(dir.path()), {}, report, DocumentNames::Key);
    Both both(extraction);
    QByteArray response = retDistDFeInt(Service::NFe, zips);
    QBuffer device(&response);
    device.open(QIODevice::ReadOnly);
    readDistributionResponse(device, both);
    extraction.finish();

    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].what);
        EXPECT_EQ(both.names.value(qsizetype(i)), expected[qsizetype(i)]);
        EXPECT_EQ(report.written_.value(qsizetype(i)), dir.path() + u'/' + expected[qsizetype(i)]);
    }
    EXPECT_EQ(report.failed_, QStringList{QStringLiteral("NSU %1: %2-resNFe.xml was already "
                                                         "written from this response")
                                              .arg(nsu)
                                              .arg(QString::fromLatin1(key))});
    expected.sort();
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files, QDir::Name), expected);
}

// By NSU, the default, nothing is inflated for a name.
TEST(Naming, ByNsuUnchanged)
{
    DocZip doc;
    doc.nsu = QStringLiteral("000000000016235");
    doc.schema = QStringLiteral("procNFe_v4.00.xsd");
    EXPECT_EQ(documentFileName(doc, DocumentNames::Nsu), u"000000000016235-procNFe.xml");
    // No bytes: no key to name it by.
    EXPECT_EQ(documentFileName(doc, DocumentNames::Key), u"000000000016235-procNFe.xml");
}

} // namespace
