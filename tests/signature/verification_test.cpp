// The signatures of fiscal documents signed here, untouched and tampered with in the ways an
// attacker or bad luck would, each get the state and reason a user must see.

#include "signature/verification.h"
#include "support/signing.h"

#include <gtest/gtest.h>

#include <libxml/parser.h>
#include <libxml/xmlIO.h>
#include <xmlsec/io.h>

#include <atomic>
#include <cctype>
#include <functional>
#include <thread>

namespace {

// The Id the tests expect a signature over the sample to cover: the prefix "NFe" and then the
// access key.
const QString kNfeId = QStringLiteral("NFe") + QLatin1String(kSampleKey);

// Signs the sample NF-e with the company's certificate. The tests vary the document through
// `options`, or edit the returned bytes, which breaks what was signed.
QByteArray signedNfe(const SignOptions& options = {})
{
    return signDocument(sampleNfe(), TestPki::shared().company, options);
}

// One row of the table: how to make a document and what its verification must say. `make` is a
// function so that keys and signatures are made when the test runs, not while the table is
// initialised at program start.
struct Case
{
    const char* name;
    std::function<QByteArray()> make;
    SignatureState state; // of the document as a whole
    const char* reason;   // a part of the document's reason; "" for none
    // Zero does not always mean that the document holds no signature: the row with an internal DTD
    // is a signed one, refused before any is listed.
    int signatures;       // how many ds:Signature the result lists
};

// Edits made after signing must be caught, edits made before signing become part of what is
// signed. A row therefore depends on the order in which its lambda edits and signs.
const Case kCases[] = {
    {"valid SHA-256", [] { return signedNfe(); }, SignatureState::Valid, "", 1},
    {"valid SHA-1", [] { return signedNfe(SignOptions().withSha1()); }, SignatureState::Valid, "",
     1},
    {"valid exclusive C14N", [] { return signedNfe(SignOptions().withExclusiveC14n()); },
     SignatureState::Valid, "", 1},
    {"valid with the chain in KeyInfo",
     [] {
         // The intermediate is listed ahead of the signer here, the reverse of the order in the
         // trust store's tests, and the document must be valid all the same.
         const TestPki& pki = TestPki::shared();
         return signedNfe(SignOptions().withCertificates({&pki.intermediate, &pki.company}));
     },
     SignatureState::Valid, "", 1},
    {"valid event",
     [] { return signDocument(sampleEvent(), TestPki::shared().company, {}, "infEvento"); },
     SignatureState::Valid, "", 1},
    {"valid CT-e",
     [] {
         // Turns the NF-e into a CT-e by renaming. `replace` changes every occurrence, so opening
         // and closing tags stay matched, and the brackets around "<NFe>" keep that step off
         // longer names. Signing comes last, as the digest must be taken over the renamed element.
         QByteArray cte = sampleNfe();
         cte.replace("infNFe", "infCte").replace("<NFe>", "<CTe>").replace("</NFe>", "</CTe>");
         cte.replace("Id=\"NFe", "Id=\"CTe").replace("nfeProc", "cteProc");
         cte.replace("protNFe", "protCTe").replace("chNFe", "chCTe");
         // A CT-e's model, in its ide and its key.
         cte.replace("<mod>55</mod>", "<mod>57</mod>");
         // Digits 21 and 22 of the key carry the model, so they read 57 here to agree with the
         // `mod` changed just above.
         cte.replace(kSampleKey, "35260611222333000181570010000000011000000017");
         return signDocument(cte, TestPki::shared().company, {}, "infCte");
     },
     SignatureState::Valid, "", 1},
    {"valid CPF signer", [] { return signDocument(sampleNfe(), TestPki::shared().person); },
     SignatureState::Valid, "", 1},
    {"one value altered",
     [] { return replaceFirst(signedNfe(), "<vProd>100.00</vProd>", "<vProd>900.00</vProd>"); },
     SignatureState::Altered, "alterado depois de assinado", 1},
    {"an attribute altered",
     [] { return replaceFirst(signedNfe(), "<det nItem=\"1\">", "<det nItem=\"2\">"); },
     SignatureState::Altered, "alterado depois de assinado", 1},
    {"signature value altered", [] { return flipSignatureValue(signedNfe()); },
     SignatureState::Invalid, "não confere com a chave do certificado", 1},
    {"certificate swapped",
     [] { return signedNfe(SignOptions().withCertificates({&TestPki::shared().stranger})); },
     SignatureState::Invalid, "não confere com a chave do certificado", 1},
    {"expired certificate", [] { return signDocument(sampleNfe(), TestPki::shared().expired); },
     SignatureState::Invalid, "certificado fora da validade em 15/06/2026", 1},
    {"wrapped: a forged infNFe first, the signed one after it",
     [] {
         // The forged NFe goes in just ahead of the real one, whose bytes and signature stay as
         // they were. The digest still matches, so only the count of infNFe elements on the
         // document's path can refuse this, and a reader taking the first one would see the forged
         // total.
         const QByteArray original = signedNfe();
         const qsizetype nfe = original.indexOf("<NFe>");
         const QByteArray forged =
             "<NFe><infNFe Id=\"NFe35260611222333000181550010000000021000000027\""
             " versao=\"4.00\"><ide><dhEmi>2026-06-15T10:00:00-03:00</dhEmi>"
             "</ide><total><ICMSTot><vNF>1.00</vNF></ICMSTot></total>"
             "</infNFe></NFe>";
         QByteArray wrapped = original;
         wrapped.insert(nfe, forged);
         return wrapped;
     },
     SignatureState::Invalid, "há 2 elementos em nfeProc/NFe/infNFe", 1},
    {"wrapped: the signed copy moved into an Object, a forged one in its place",
     [] {
         // The copy is taken before anything is changed, with 9 added to include the closing tag
         // "</infNFe>". It goes into the Signature, and then the amount in the infNFe left in
         // place is altered. Just one element is then on the path nfeProc/NFe/infNFe, so it is the
         // Id shared by both that gives the reason.
         QByteArray doc = signedNfe();
         const qsizetype start = doc.indexOf("<infNFe");
         const qsizetype end = doc.indexOf("</infNFe>") + 9;
         const QByteArray copy = doc.mid(start, end - start);
         doc = replaceFirst(doc, "</Signature>", "<Object>" + copy + "</Object></Signature>");
         return replaceFirst(doc, "<vProd>100.00</vProd>", "<vProd>1.00</vProd>");
     },
     SignatureState::Invalid, "dois elementos com o Id", 1},
    {"two elements with one Id",
     [] {
         // Here the copy, with one amount changed, becomes a second NFe beside the first. Both the
         // repeated Id and the repeated path are wrong, and the row pins which is reported: the
         // path.
         QByteArray doc = signedNfe();
         const qsizetype start = doc.indexOf("<infNFe");
         const qsizetype end = doc.indexOf("</infNFe>") + 9;
         QByteArray copy = replaceFirst(doc.mid(start, end - start), "100.00", "1.00");
         doc.insert(doc.indexOf("<protNFe"), "<NFe>" + copy + "</NFe>");
         return doc;
     },
     SignatureState::Invalid, "há 2 elementos em nfeProc/NFe/infNFe", 1},
    {"external file reference",
     [] {
         return signedNfe(
             SignOptions().withUri(QStringLiteral("file:///etc/hostname")).templateOnly());
     },
     SignatureState::Unsupported, "referência fora do documento file:///etc/hostname", 1},
    {"network reference",
     [] {
         // The address belongs to a block reserved for documentation, so no real host would be
         // reached even if the reference were followed.
         return signedNfe(
             SignOptions().withUri(QStringLiteral("http://192.0.2.1/nfe.xml")).templateOnly());
     },
     SignatureState::Unsupported, "referência fora do documento http://", 1},
    {"XPointer reference",
     [] {
         // The pointer names the right element by its real Id, which shows that the form of the
         // reference is what gets refused, not its target.
         return signedNfe(SignOptions().withUri(QStringLiteral("#xpointer(id('") + kNfeId + "'))"));
     },
     SignatureState::Unsupported, "referência XPointer", 1},
    {"reference that is no name",
     [] { return signedNfe(SignOptions().withUri(QStringLiteral("#NFe')or('1")).templateOnly()); },
     SignatureState::Unsupported, "referência #NFe')or('1", 1},
    {"whole-document reference",
     [] { return signedNfe(SignOptions().withUri(QStringLiteral("")).templateOnly()); },
     SignatureState::Unsupported, "", 1},
    {"XSLT transform", [] { return signedNfe(SignOptions().withXslt()); },
     SignatureState::Unsupported, "transformação http://www.w3.org/TR/1999/REC-xslt-19991116", 1},
    {"RetrievalMethod", [] { return signedNfe(SignOptions().withRetrievalMethod()); },
     SignatureState::Unsupported, "RetrievalMethod", 1},
    {"summary", [] { return sampleSummary(); }, SignatureState::NotApplicable, "", 0},
    {"NF-e without a signature", [] { return sampleNfe(); }, SignatureState::Unsigned,
     "o infNFe do documento não está assinado", 0},
    {"internal DTD subset",
     [] {
         // The DOCTYPE is put before the root element after signing. The replacement ends in
         // "<nfeProc" again because the search text is consumed, and the rest of the root tag must
         // still follow it.
         return replaceFirst(
             signedNfe(), "<nfeProc",
             "<!DOCTYPE nfeProc [<!ENTITY e SYSTEM \"file:///etc/passwd\">]><nfeProc");
     },
     SignatureState::Unsupported, "DTD", 0},
    {"not XML", [] { return QByteArray("<nfeProc><NFe>"); }, SignatureState::Unsupported,
     "não é um XML bem formado", 0},
    {"empty", [] { return QByteArray(); }, SignatureState::Unsupported, "não é um XML bem formado",
     0},
};

// An empty fixture: it only ties the table's type to the parameterised test, since each row builds
// all it needs.
class VerificationCase : public testing::TestWithParam<Case>
{
};

TEST_P(VerificationCase, StateAndReason)
{
    const Case& c = GetParam();
    const QByteArray document = c.make();
    const VerificationResult result = verifySignatures(document);
    // Comparing tokens instead of enum values makes a failure readable, and the `std::string` on
    // one side makes it a comparison of text.
    EXPECT_EQ(stateToken(result.state), std::string(stateToken(c.state)))
        << result.reason.toStdString();
    // Only a part has to match, so a row can pin the telling words and leave the rest of the
    // sentence free. The table's literals have accents, hence the decoding from UTF-8.
    EXPECT_TRUE(result.reason.contains(QString::fromUtf8(c.reason)))
        << "reason: " << result.reason.toStdString();
    EXPECT_EQ(int(result.signatures.size()), c.signatures);
    if (c.state == SignatureState::Valid) {
        // This must be an ASSERT, as the lines below dereference the pointer.
        ASSERT_NE(result.documentSignature(), nullptr);
        EXPECT_EQ(result.documentSignature()->coveredId, result.documentId);
        // Compared as an optional, so that a validity that was never determined fails as surely as
        // a false one.
        EXPECT_EQ(result.documentSignature()->withinValidity, std::optional<bool>(true));
        // No trust store was passed to `verifySignatures`, so the chain must be left unset rather
        // than reported as failed.
        EXPECT_FALSE(result.documentSignature()->chain.has_value());
    }
}

INSTANTIATE_TEST_SUITE_P(Documents, VerificationCase, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& param) {
                             // GoogleTest takes only letters, digits and underscores in a test's
                             // name: "valid SHA-256" becomes "valid_SHA_256". Names must also stay
                             // unique after this, so two rows may not differ in punctuation alone.
                             std::string name;
                             // The cast matters because `isalnum` is undefined for negative
                             // values, which a plain char can hold.
                             for (const char* p = param.param.name; *p; ++p)
                                 name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return name;
                         });

// Reads back what a user is shown about the signer, from one valid document whose signer is a
// company and so has a CNPJ and no CPF.
TEST(Verification, ReportsTheSignerAndTheDocumentDate)
{
    const VerificationResult result = verifySignatures(signedNfe());
    ASSERT_EQ(result.signatures.size(), 1u);
    const SignatureCheck& s = result.signatures.front();
    EXPECT_EQ(result.documentElement, QStringLiteral("infNFe"));
    EXPECT_EQ(s.coveredId, kNfeId);
    EXPECT_EQ(s.role, SignatureRole::Document);
    EXPECT_EQ(s.certificate.name, QStringLiteral("EMPRESA LTDA"));
    EXPECT_EQ(s.certificate.cnpj, QStringLiteral("11222333000181"));
    EXPECT_TRUE(s.certificate.cpf.isEmpty());
    EXPECT_TRUE(s.certificate.issuer.contains(QStringLiteral("AC Intermediaria de Teste")));
    EXPECT_EQ(s.certificate.notBefore, QDateTime(QDate(2026, 1, 1), QTime(0, 0), Qt::UTC));
    // 10:00 at offset -03:00 is 13:00 UTC. QDateTime compares instants, so the zone in which the
    // result holds the date makes no difference.
    EXPECT_EQ(s.issued, QDateTime(QDate(2026, 6, 15), QTime(13, 0), Qt::UTC));
}

// In a person's certificate the birth date stands before the CPF in the same field. Taking the
// first eleven digits would mix the date into the number.
TEST(Verification, CpfIsTakenAfterTheBirthDate)
{
    const VerificationResult result =
        verifySignatures(signDocument(sampleNfe(), TestPki::shared().person));
    ASSERT_EQ(result.signatures.size(), 1u);
    EXPECT_EQ(result.signatures.front().certificate.cpf, QStringLiteral("12345678909"));
    EXPECT_EQ(result.signatures.front().certificate.name, QStringLiteral("FULANO DE TAL"));
}

// 20:59 at -03:00 is 23:59 UTC on 31 December 2025, one minute before the company certificate's
// `notBefore` of midnight UTC on 1 January 2026. The test thus sits right at the edge of the
// validity.
TEST(Verification, CertificateOutsideItsValidityAtTheIssueDate)
{
    // The company's certificate starts in 2026: a document dated 2025 was not signed with it.
    const VerificationResult result = verifySignatures(signDocument(
        sampleNfe(QStringLiteral("2025-12-31T20:59:00-03:00")), TestPki::shared().company));
    ASSERT_EQ(result.signatures.size(), 1u);
    EXPECT_EQ(result.state, SignatureState::Invalid);
    EXPECT_EQ(result.signatures.front().withinValidity, std::optional<bool>(false));
}

TEST(Verification, SignedEventsOfTheAuthorityAreAcceptedBesideTheIssuers)
{
    // The authority signs its registration of the event (retEvento/infEvento) in turn.
    const TestPki& pki = TestPki::shared();
    QByteArray event = sampleEvent();
    // The authority's infEvento needs an Id of its own, because the second signature finds its
    // target by that Id.
    event = replaceFirst(event, "<retEvento versao=\"1.00\"><infEvento>",
                         "<retEvento versao=\"1.00\"><infEvento Id=\"ID135260000000001\">");
    event = signDocument(event, pki.company, {}, "infEvento");
    // The second infEvento, the authority's, signed by the stranger as the authority.
    event = signDocument(event, pki.stranger, SignOptions().withTarget("ID135260000000001"),
                         "infEvento");
    const VerificationResult result = verifySignatures(event);
    // An ASSERT, since both entries are indexed below. The issuer's signature is expected first
    // and the authority's second.
    ASSERT_EQ(result.signatures.size(), 2u) << event.constData();
    EXPECT_EQ(result.state, SignatureState::Valid) << result.reason.toStdString();
    EXPECT_EQ(result.signatures[0].role, SignatureRole::Document);
    EXPECT_EQ(result.signatures[1].role, SignatureRole::Protocol);
    EXPECT_EQ(result.signatures[1].certificate.name, QStringLiteral("OUTRA EMPRESA SA"));
}

// A valid signature somewhere in the document is not enough: the state of the whole follows the
// element that must be signed, here infNFe, and only infProt is.
TEST(Verification, OnlyTheProtocolSignedLeavesTheDocumentUnsigned)
{
    QByteArray nfe = replaceFirst(sampleNfe(), "<infProt>", "<infProt Id=\"ID135260000000001\">");
    const VerificationResult result =
        verifySignatures(signDocument(nfe, TestPki::shared().stranger, {}, "infProt"));
    ASSERT_EQ(result.signatures.size(), 1u);
    EXPECT_EQ(result.signatures.front().state, SignatureState::Valid);
    EXPECT_EQ(result.state, SignatureState::Unsigned);
    EXPECT_TRUE(result.mustBeSigned);
}

// Whatever a document names, nothing is fetched: libxml2's entity loader and input callbacks and
// xmlsec's, registered here to count, are never asked.
std::atomic<int> fetches{0};
// Claims every name, so that whichever file or address libxml2 or xmlsec wanted to open would end
// up in `openCounted`.
int matchAll(const char*)
{
    return 1;
}
// Counts the attempt and then fails it, so nothing is opened even when the test is about to fail.
void* openCounted(const char*)
{
    ++fetches;
    return nullptr;
}
// With no stream ever opened there is nothing to read or close. This and `closeNothing` only
// complete the set of four functions that registration takes.
int readNothing(void*, char*, int)
{
    return -1;
}
int closeNothing(void*)
{
    return 0;
}
// Stands in for libxml2's entity loader, which is asked for external DTDs and entities, and counts
// in the same counter.
xmlParserInputPtr loadCounted(const char*, const char*, xmlParserCtxtPtr)
{
    ++fetches;
    return nullptr;
}

TEST(Verification, NothingIsFetched)
{
    // Comes before the registrations because xmlsec's list of callbacks is set up by its own
    // initialisation.
    ASSERT_TRUE(initialiseSignatureLibrary());
    // The loader is global to the process, so the old one is kept and put back at the end for the
    // tests that run after this one.
    const xmlExternalEntityLoader previous = xmlGetExternalEntityLoader();
    xmlSetExternalEntityLoader(loadCounted);
    // The two calls report success differently: libxml2 gives the slot it used, or -1, while
    // xmlsec gives 0.
    ASSERT_GE(xmlRegisterInputCallbacks(matchAll, openCounted, readNothing, closeNothing), 0);
    ASSERT_EQ(xmlSecIORegisterCallbacks(matchAll, openCounted, readNothing, closeNothing), 0);

    // Signing also happens with the counters in place, so the zero expected at the end covers it
    // too.
    const QByteArray valid = signedNfe();
    // The entity is used in natOp as well as declared, since a declaration alone might never be
    // resolved. Some edits also break the signature, yet each document must come out as
    // Unsupported, not Altered or Invalid.
    const QByteArray documents[] = {
        replaceFirst(replaceFirst(valid, "<nfeProc",
                                  "<!DOCTYPE nfeProc SYSTEM \"file:///etc/nfe.dtd\" "
                                  "[<!ENTITY e SYSTEM \"file:///etc/passwd\">]><nfeProc"),
                     "<natOp>VENDA", "<natOp>&e;VENDA"),
        signedNfe(SignOptions().withUri(QStringLiteral("file:///etc/hostname")).templateOnly()),
        replaceFirst(valid, "URI=\"#NFe", "URI=\"file:///etc/hostname#NFe"),
        signedNfe(SignOptions().withXslt()),
        signedNfe(SignOptions().withRetrievalMethod()),
        replaceFirst(valid, "<X509Data>",
                     "<RetrievalMethod URI=\"file:///etc/hostname\"/><X509Data>"),
    };
    for (const QByteArray& document : documents) {
        const VerificationResult result = verifySignatures(document);
        EXPECT_EQ(result.state, SignatureState::Unsupported) << result.reason.toStdString();
    }
    EXPECT_EQ(fetches, 0);

    // Drops just the set registered last, the one added above, whereas the xmlsec call that
    // follows empties its whole list.
    xmlPopInputCallbacks();
    xmlSecIOCleanupCallbacks();
    xmlSetExternalEntityLoader(previous);
}

TEST(Verification, SafeAcrossThreads)
{
    // Both documents are made before any thread starts and are only read afterwards.
    const QByteArray valid = signedNfe();
    const QByteArray altered = replaceFirst(valid, "100.00", "900.00");
    std::vector<std::thread> threads;
    std::atomic<int> wrong{0};
    // `t` is captured by copy because the loop goes on changing it while the threads run.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 20; ++i) {
                // At any one `i`, threads 0 and 2 take one document and 1 and 3 the other, so
                // valid and altered ones are checked side by side. A result leaking between
                // threads would show up as a wrong state.
                const bool even = (t + i) % 2 == 0;
                const auto state = verifySignatures(even ? valid : altered).state;
                if (state != (even ? SignatureState::Valid : SignatureState::Altered))
                    ++wrong;
            }
        });
    // Joining comes before `wrong` is read, and before the locals captured by reference go away.
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(wrong, 0);
}

} // namespace
