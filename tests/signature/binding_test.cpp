// "valida" means that what is shown is what the issuer signed: documents built so that what a
// reader shows differs from what a signature covers (wrapping, a signed neighbour, dates, an
// encoding trick, fields outside the signed element) never get it, and every valid one shows the
// fields of the very element whose digest was verified.

#include "conversion/codepage.h"
#include "conversion/documentencoding.h"
#include "fiscal/fiscaldocument.h"
#include "signature/signaturetext.h"
#include "signature/truststore.h"
#include "signature/verification.h"
#include "support/signing.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cctype>
#include <functional>

namespace {

// The Id that infNFe carries and that the signature's reference names. The sample key ends in 0,
// so a case that swaps the last digit for 9 gets an Id that no longer matches.
const QByteArray kGenuineId = QByteArray("NFe") + kSampleKey;

// The baseline that cases alter after signing. The sample's issue date, 15 June 2026, falls in the
// company certificate's term (2026 to 2027), so any refusal comes from the alteration and not from
// the date.
QByteArray signedNfe(const QByteArray& xml = sampleNfe())
{
    return signedByCompany(xml);
}

// Signs with a certificate valid from 01/01/2020 to 01/01/2021, while the sample is dated 2026.
// The digest and the signature value are right, so the outcome turns on which date the
// verification picks and whether it can read it.
QByteArray signedByExpired(const QByteArray& xml)
{
    return signDocument(xml, TestPki::shared().expired);
}

// The signed document's infNFe element, whole.
QByteArray infNFe(const QByteArray& doc)
{
    // The slice is byte for byte, closing tag included (9 is the length of </infNFe>), because the
    // copy must still match the signed digest when it is moved elsewhere in the document.
    const qsizetype start = doc.indexOf("<infNFe");
    return doc.mid(start, doc.indexOf("</infNFe>") + 9 - start);
}

// Holds two elements named infInut: the request's, which has an Id, and the protocol's, which has
// none here. The request has no date, so the protocol's dhRecbto is the one date by which a
// certificate can be judged.
QByteArray inutilizacao()
{
    return QByteArrayLiteral(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<procInutNFe "
        "xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"4.00\"><inutNFe versao=\"4.00\">"
        "<infInut Id=\"ID35261122233300018155001000000001000000010\"><tpAmb>1</tpAmb>"
        "<xServ>INUTILIZAR</xServ><cUF>35</cUF><ano>26</ano><CNPJ>11222333000181</CNPJ>"
        "<mod>55</mod><serie>1</serie><nNFIni>1</nNFIni><nNFFin>10</nNFFin><xJust>Falha de "
        "sistema na numeracao</xJust></infInut></inutNFe><retInutNFe versao=\"4.00\"><infInut>"
        "<cStat>102</cStat><xMotivo>Inutilizacao homologada</xMotivo><dhRecbto>"
        "2026-06-15T10:00:00-03:00</dhRecbto><nProt>135260000000002</nProt></infInut>"
        "</retInutNFe></procInutNFe>\n");
}

// One document and the verdict expected for it. The document is a function so that it is built,
// keys and signature included, when its test runs and not while the table is initialized at
// program start.
struct Case
{
    // Becomes the test's name once its other characters are replaced, so two rows must not differ
    // only in punctuation. The test body also looks up "a protocol of another document" by this
    // text: change both together.
    const char* name;
    std::function<QByteArray()> make;
    SignatureState state;
    const char* reason; // a part of the document's reason; "" for none
};

const Case kCases[] = {
    {"genuine", [] { return signedNfe(); }, SignatureState::Valid, ""},
    {"the signed infNFe hidden before NFe, an altered one with another Id in its place",
     [] {
         QByteArray doc = signedNfe();
         const QByteArray genuine = infNFe(doc);
         // The forged copy gets another Id as well as another name. The reference then resolves to
         // the genuine element alone and its digest matches, yet the element a reader shows is the
         // forged one. The verdict has to come from comparing the covered Id with the shown
         // element's.
         QByteArray forged =
             replaceFirst(genuine, "<xNome>EMPRESA LTDA</xNome>", "<xNome>BANCO FALSO SA</xNome>");
         forged = replaceFirst(forged, kGenuineId, kGenuineId.left(kGenuineId.size() - 1) + "9");
         // The forged copy goes in before the genuine one is added under x. The other way round,
         // replaceFirst would find the hidden copy first and alter that one.
         doc = replaceFirst(doc, genuine, forged);
         return replaceFirst(doc, "<NFe>", "<x>" + genuine + "</x><NFe>");
     },
     SignatureState::Invalid, "a assinatura cobre o Id"},
    {"the signed infNFe hidden before NFe, the one in its place carrying ID",
     [] {
         QByteArray doc = signedNfe();
         const QByteArray genuine = infNFe(doc);
         // XML attribute names are case sensitive, so ID is not Id: the forged element has no Id
         // at all, the hidden one keeps the only match for the reference, and there is no
         // duplicate to give the forgery away.
         const QByteArray forged = replaceFirst(
             replaceFirst(genuine, "<vNF>100.00</vNF>", "<vNF>1.00</vNF>"), " Id=\"", " ID=\"");
         doc = replaceFirst(doc, genuine, forged);
         return replaceFirst(doc, "<nfeProc", "<nfeProc")
             .replace("<NFe>", "<x>" + genuine + "</x><NFe>");
     },
     SignatureState::Invalid, "o infNFe não tem Id"},
    {"a signed event first, then an unsigned altered NF-e",
     [] {
         // The event is signed on its own and its evento element is then set before an NF-e that
         // was never signed. A sound signature is present in the document, but it belongs to the
         // neighbour, so the expected state is Unsigned.
         const QByteArray event =
             signDocument(sampleEvent(), TestPki::shared().company, {}, "infEvento");
         const qsizetype start = event.indexOf("<evento");
         const QByteArray evento = event.mid(start, event.indexOf("</evento>") + 9 - start);
         QByteArray nfe = replaceFirst(sampleNfe(), "<xNome>EMPRESA LTDA</xNome>",
                                       "<xNome>BANCO FALSO SA</xNome>");
         return replaceFirst(nfe, "<NFe>", evento + "<NFe>");
     },
     SignatureState::Unsigned, "o infNFe do documento não está assinado"},
    {"an expired certificate and an issue date that does not parse",
     [] { return signedByExpired(sampleNfe(QStringLiteral("amanhã"))); }, SignatureState::Invalid,
     "não se pode julgar a validade do certificado"},
    {"an expired certificate and an empty issue date",
     [] { return signedByExpired(sampleNfe(QString())); }, SignatureState::Invalid,
     "data de emissão ilegível"},
    {"an expired certificate and a date in another layout",
     [] { return signedByExpired(sampleNfe(QStringLiteral("01/01/2020 12:00"))); },
     SignatureState::Invalid, "não se pode julgar"},
    {"an expired certificate and the year 10000",
     [] { return signedByExpired(sampleNfe(QStringLiteral("10000-01-01T00:00:00-03:00"))); },
     SignatureState::Invalid, "não se pode julgar"},
    {"a second dhEmi before ide/dhEmi",
     [] {
         // Turns the one dhEmi into two, 2020-06-01 first and the sample's 2026 date second. It
         // happens before signing, so the digest holds. Taking the first would put the date inside
         // the expired certificate's term, hence the refusal of any repeated date.
         return signedByExpired(replaceFirst(sampleNfe(), "<dhEmi>",
                                             "<dhEmi>2020-06-01T10:00:00-03:00</dhEmi><dhEmi>"));
     },
     SignatureState::Invalid, "data de emissão aparece 2 vezes"},
    {"a dhEmi of the certificate's time inside infAdic",
     [] {
         // This dhEmi is inside the signed element but not in ide. Finding a date by its name
         // alone could pick it and accept the certificate; the expected reason quotes 15/06/2026,
         // the date in ide.
         return signedByExpired(replaceFirst(sampleNfe(), "<infCpl>",
                                             "<dhEmi>2020-06-01T10:00:00-03:00</dhEmi><infCpl>"));
     },
     SignatureState::Invalid, "certificado fora da validade em 15/06/2026"},
    {"issued in the certificate's time, received by the authority after it expired",
     [] { return signedByExpired(sampleNfe(QStringLiteral("2020-06-01T10:00:00-03:00"))); },
     SignatureState::Invalid, "fora da validade na data do protocolo, 15/06/2026"},
    {"UTF-7 declared behind a UTF-8 byte-order mark",
     [] {
         // The XML declaration lies outside the signed element, so changing it after signing
         // leaves the digest intact. What is refused is the disagreement between two statements of
         // the encoding, since a reader that follows the other one would show other text.
         return "\xEF\xBB\xBF" +
                replaceFirst(signedNfe(), "encoding=\"UTF-8\"", "encoding=\"UTF-7\"");
     },
     SignatureState::Unsupported, "a marca de ordem de bytes diz UTF-8, e a declaração diz UTF-7"},
    {"UTF-7 declared",
     [] { return replaceFirst(signedNfe(), "encoding=\"UTF-8\"", "encoding=\"UTF-7\""); },
     SignatureState::Unsupported, "UTF-7"},
    {"the declaration pushed past where it is read",
     [] {
         // White space is allowed between version and encoding, so 1100 spaces keep the
         // declaration legal while moving the encoding far from the start. It must be refused by
         // name, not taken as absent and read as UTF-8.
         return replaceFirst(signedNfe(), "encoding=\"UTF-8\"",
                             QByteArray(1100, ' ') + "encoding=\"UTF-7\"");
     },
     SignatureState::Unsupported, "declaração de codificação que não se pode ler (UTF-7)"},
    {"EBCDIC declared in ASCII",
     [] { return replaceFirst(signedNfe(), "encoding=\"UTF-8\"", "encoding=\"IBM037\""); },
     SignatureState::Unsupported, "declaração de codificação que não se pode ler"},
    {"a genuine document in ISO-8859-1",
     [] {
         // Canonical XML is UTF-8 whatever the document's encoding, so the digest survives the
         // conversion as long as declaration and bytes change together. The sample must stay
         // within Latin-1, because toLatin1 loses other characters.
         const QString text = QString::fromUtf8(signedNfe());
         return replaceFirst(text.toLatin1(), "encoding=\"UTF-8\"", "encoding=\"ISO-8859-1\"");
     },
     SignatureState::Valid, ""},
    {"fields placed before NFe",
     [] {
         // The signed element is untouched, so the document stays valid. The decoy name and total
         // are the very values the test body later requires not to be shown, which proves the
         // fields are read from inside NFe.
         return replaceFirst(signedNfe(), "<NFe>",
                             "<ide><dhEmi>2020-01-01T00:00:00-03:00</dhEmi></ide><emit><xNome>"
                             "BANCO FALSO SA</xNome></emit><ICMSTot><vNF>1.00</vNF></ICMSTot>"
                             "<NFe>");
     },
     SignatureState::Valid, ""},
    {"an xml:id with the document's Id",
     [] {
         // An xml:id counts as an Id too. With two elements answering to the same value the
         // reference is ambiguous, even though the second sits in the unsigned protocol.
         return replaceFirst(signedNfe(), "<protNFe versao=\"4.00\">",
                             "<protNFe versao=\"4.00\" xml:id=\"" + kGenuineId + "\">");
     },
     SignatureState::Invalid, "dois elementos com o Id"},
    {"a protocol of another document",
     [] {
         // The protocol lies outside infNFe, so the signature still holds and the state stays
         // Valid. The mismatch is reported through protocolInvalid, which the test body expects
         // for this row alone.
         return replaceFirst(signedNfe(), "<chNFe>" + QByteArray(kSampleKey),
                             "<chNFe>35260611222333000181550010000000021000000025");
     },
     SignatureState::Valid, ""},
    {"a second Signature beside infNFe",
     [] {
         const QByteArray doc = signedNfe();
         const qsizetype start = doc.indexOf("<Signature");
         const QByteArray signature = doc.mid(start, doc.indexOf("</Signature>") + 12 - start);
         // The copy is identical to the first, so neither is wrong in itself; two signatures
         // beside one infNFe are refused for their number.
         return replaceFirst(doc, "</NFe>", signature + "</NFe>");
     },
     SignatureState::Invalid, "2 assinaturas junto do infNFe"},
    {"an EPEC judged at its own dhEvento, not the invoice's dhEmi",
     [] {
         // The dhEmi added before signing is from 2020, when the company certificate did not exist
         // yet. Judging the event by it would give Invalid, so Valid shows that dhEvento was used.
         QByteArray event = replaceFirst(sampleEvent(), "<descEvento>Cancelamento</descEvento>",
                                         "<descEvento>EPEC</descEvento><dhEmi>"
                                         "2020-01-01T00:00:00-03:00</dhEmi>");
         return signDocument(event, TestPki::shared().company, {}, "infEvento");
     },
     SignatureState::Valid, ""},
    {"an inutilização, its protocol signed by the authority",
     [] {
         // The Id is put on the protocol's infInut first because withTarget needs it to tell the
         // second infInut from the first. With both signed, the protocol's date can be used to
         // judge the issuer's certificate.
         const QByteArray signedByIssuer =
             signDocument(replaceFirst(inutilizacao(), "<retInutNFe versao=\"4.00\"><infInut>",
                                       "<retInutNFe versao=\"4.00\"><infInut Id=\"ID1352600\">"),
                          TestPki::shared().company, {}, "infInut");
         // The tests' hierarchy has no authority of its own: the person stands for it.
         return signDocument(signedByIssuer, TestPki::shared().person,
                             SignOptions().withTarget("ID1352600"), "infInut");
     },
     SignatureState::Valid, ""},
    // Its only date is the protocol's: unsigned, anybody could have written it.
    {"an inutilização whose protocol nobody signed",
     [] { return signDocument(inutilizacao(), TestPki::shared().company, {}, "infInut"); },
     SignatureState::Invalid, "a data do protocolo não tem a assinatura da autoridade"},
    // The root lies outside the signature: the kind must agree with the signed content.
    {"a signed NF-e under another kind's root",
     [] {
         // Only names outside infNFe change, so its digest still matches. The root now announces a
         // CT-e while the signed content is an NF-e's.
         QByteArray doc = signedNfe();
         return doc.replace("<nfeProc", "<cteProc")
             .replace("</nfeProc>", "</cteProc>")
             .replace("<NFe>", "<CTe>")
             .replace("</NFe>", "</CTe>");
     },
     SignatureState::Unsupported, ""},
    {"a signed NF-e event under an MDF-e event's root",
     [] {
         // The infEvento inside keeps its chNFe and its digest. Under the MDF-e names the model
         // looks for chMDFe and finds none, which is the expected reason.
         QByteArray doc = signDocument(sampleEvent(), TestPki::shared().company, {}, "infEvento");
         return doc.replace("procEventoNFe", "procEventoMDFe")
             .replace("<evento ", "<eventoMDFe ")
             .replace("</evento>", "</eventoMDFe>")
             .replace("retEvento", "retEventoMDFe");
     },
     SignatureState::Invalid, "um Evento de MDF-e sem chMDFe"},
    {"a certification authority's certificate as the signer",
     [] { return signDocument(sampleNfe(), TestPki::shared().intermediate); },
     SignatureState::Invalid, "o certificado do signatário é de uma autoridade certificadora"},
    {"an element of a thousand attributes",
     [] {
         // The names run from a0 to a999 because a repeated attribute would make the XML
         // malformed. This also breaks the digest, so Unsupported, and not Altered, shows that the
         // limit takes precedence.
         QByteArray attributes;
         for (int i = 0; i < 1000; ++i)
             attributes += " a" + QByteArray::number(i) + "=\"x\"";
         return replaceFirst(signedNfe(), "<infAdic>", "<infAdic" + attributes + ">");
     },
     SignatureState::Unsupported, "elemento com mais de 256 atributos"},
    {"an element the model does not know (NFS-e)",
     [] {
         // The signature is made properly over infDPS. The refusal is about the kind: with no
         // model for DPS, nothing could be said about which fields the signature covers.
         return signDocument("<DPS xmlns=\"http://www.sped.fazenda.gov.br/nfse\"><infDPS "
                             "Id=\"DPS1\"><dhEmi>2026-06-15T10:00:00-03:00</dhEmi></infDPS></DPS>",
                             TestPki::shared().company, {}, "infDPS");
     },
     SignatureState::Unsupported, "documento de um tipo que a verificação não conhece (DPS)"},
    {"the same canonicalization a thousand times",
     [] {
         // Adding transforms changes the signed part of the signature too, yet the expected answer
         // is the bound on their number, reported ahead of any mismatch.
         QByteArray transforms;
         for (int i = 0; i < 1000; ++i)
             transforms += "<Transform Algorithm=\"http://www.w3.org/TR/2001/"
                           "REC-xml-c14n-20010315\"/>";
         return replaceFirst(signedNfe(), "</Transforms>", transforms + "</Transforms>");
     },
     SignatureState::Unsupported, "mais de 2 transformações"},
    {"five signatures",
     [] {
         const QByteArray doc = signedNfe();
         const qsizetype start = doc.indexOf("<Signature");
         const QByteArray signature = doc.mid(start, doc.indexOf("</Signature>") + 12 - start);
         // Four copies and the original make five. They go under x, away from infNFe, so that the
         // limit for the whole document answers and not the one on signatures beside the element.
         return replaceFirst(doc, "<protNFe", "<x>" + signature.repeated(4) + "</x><protNFe");
     },
     SignatureState::Unsupported, "5 assinaturas num documento"},
};

class Binding : public testing::TestWithParam<Case>
{
};

TEST_P(Binding, StateAndWhatIsShown)
{
    const Case& c = GetParam();
    const QByteArray document = c.make();
    ASSERT_FALSE(document.isEmpty());
    const VerificationResult result = verifySignatures(document);
    EXPECT_EQ(stateToken(result.state), std::string(stateToken(c.state)))
        << result.reason.toStdString();
    // Every string contains the empty one, so a row with "" checks nothing here.
    EXPECT_TRUE(result.reason.contains(QString::fromUtf8(c.reason)))
        << "reason: " << result.reason.toStdString();
    if (c.state != SignatureState::Valid)
        return;
    // A protocol that names another document is said, and never shown as this one's.
    const bool another = QByteArray(c.name) == "a protocol of another document";
    EXPECT_EQ(result.protocolInvalid, another);
    if (another) {
        EXPECT_EQ(result.protocolProblem, QStringLiteral("protocolo de outro documento"));
    }
    // What the window shows is read from the text it shows, by the same model: the same fields
    // as the tree whose element was verified, and those of the genuine document.
    const std::optional<FiscalDocument> shown = readFiscalDocument(documentText(document));
    // Fatal, because the optional is dereferenced below; the same goes for the signature pointer
    // that follows.
    ASSERT_TRUE(shown);
    EXPECT_EQ(*shown, result.document);
    ASSERT_NE(result.documentSignature(), nullptr);
    EXPECT_EQ(result.documentSignature()->coveredId, result.document.id);
    EXPECT_NE(shown->issuer.name, QStringLiteral("BANCO FALSO SA"));
    EXPECT_NE(shown->total, QStringLiteral("1.00"));
    // The chain column, against a folder holding the root and the intermediate.
    static const TrustStore trust = [] {
        static QTemporaryDir folder;
        QFile file(folder.filePath(QStringLiteral("icp.pem")));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(TestPki::shared().root.pem() + TestPki::shared().intermediate.pem());
        // Closed before the folder is read, so that the buffered certificates are on disk.
        file.close();
        return TrustStore::fromFolder(folder.path());
    }();
    // Verifying again with a store may add the chain but must not change the document's own state.
    const VerificationResult trusted = verifySignatures(document, &trust);
    EXPECT_EQ(trusted.state, SignatureState::Valid) << trusted.reason.toStdString();
    ASSERT_NE(trusted.documentSignature(), nullptr);
    EXPECT_EQ(chainText(*trusted.documentSignature()), QStringLiteral("cadeia: AC Raiz de Teste"));
    if (shown->kind == FiscalKind::Nfe) {
        EXPECT_EQ(shown->issuer.name, QStringLiteral("EMPRESA LTDA"));
        EXPECT_EQ(shown->total, QStringLiteral("100.00"));
        EXPECT_EQ(shown->issued.text, QStringLiteral("2026-06-15T10:00:00-03:00"));
    }
}

INSTANTIATE_TEST_SUITE_P(Shapes, Binding, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& param) {
                             std::string name;
                             // Test names take only letters, digits and underscores. The loop goes
                             // byte by byte, so each accented letter of the UTF-8 name gives two
                             // underscores: "inutilização" becomes inutiliza____o.
                             for (const char* p = param.param.name; *p; ++p)
                                 name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return name;
                         });

// The authority's signature over the protocol has a line of its own: when it fails, the document
// says so, and its own state stays its own.
TEST(Binding, TheProtocolsSignatureIsItsOwn)
{
    const TestPki& pki = TestPki::shared();
    // The Id gives the second signature a target. No trust store is passed below, so the
    // stranger's signature counts as good for as long as it matches the protocol's content.
    QByteArray doc = replaceFirst(sampleNfe(), "<infProt>", "<infProt Id=\"ID135260000000001\">");
    doc = signedByCompany(doc);
    doc = signDocument(doc, pki.stranger, SignOptions().withTarget("ID135260000000001"), "infProt");
    VerificationResult result = verifySignatures(doc);
    ASSERT_EQ(result.signatures.size(), 2u);
    EXPECT_EQ(result.state, SignatureState::Valid) << result.reason.toStdString();
    EXPECT_FALSE(result.protocolInvalid);
    EXPECT_EQ(result.signatures[1].role, SignatureRole::Protocol);

    // The status is inside infProt and outside infNFe: the change from 100 to 110 breaks the
    // protocol's digest and leaves the document's alone.
    result = verifySignatures(replaceFirst(doc, "<cStat>100</cStat>", "<cStat>110</cStat>"));
    EXPECT_EQ(result.state, SignatureState::Valid) << result.reason.toStdString();
    EXPECT_TRUE(result.protocolInvalid);
    EXPECT_EQ(result.signatures[1].state, SignatureState::Altered);
}

// A refused signature still names its signer, where the certificate can be read.
TEST(Binding, ARefusedSignatureStillNamesItsSigner)
{
    // One more canonicalization passes the limit of two transforms, so the signature is refused
    // unverified. The certificate is still read, and the name and CNPJ must come out apart.
    const VerificationResult result = verifySignatures(
        replaceFirst(signedNfe(), "encoding=\"UTF-8\"", "encoding=\"UTF-8\"")
            .replace("</Transforms>",
                     "<Transform Algorithm=\"http://www.w3.org/TR/2001/REC-xml-c14n-20010315\"/>"
                     "</Transforms>"));
    ASSERT_EQ(result.signatures.size(), 1u);
    EXPECT_EQ(result.state, SignatureState::Unsupported);
    EXPECT_EQ(result.signatures[0].certificate.name, QStringLiteral("EMPRESA LTDA"));
    EXPECT_EQ(result.signatures[0].certificate.cnpj, QStringLiteral("11222333000181"));
}

} // namespace
