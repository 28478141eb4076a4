// The window's line and tooltip for a signature, from real verification results.

#include "signature/signaturetext.h"
#include "signature/truststore.h"
#include "support/signing.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

namespace {

// A document and the whole line expected for it, compared exactly: separators, accents and order
// all count.
struct LineCase
{
    const char* name;
    std::function<QByteArray()> make;
    const char* line;
};

// Each row stands for one form the line can take. In the person's row the signer's CPF is not the
// issuer's CNPJ, so the line ends by saying who signed.
const LineCase kLineCases[] = {
    {"company", [] { return signDocument(sampleNfe(), TestPki::shared().company); },
     "Assinatura válida · EMPRESA LTDA · CNPJ 11.222.333/0001-81 · cadeia não verificada"},
    {"person", [] { return signDocument(sampleNfe(), TestPki::shared().person); },
     "Assinatura válida · FULANO DE TAL · CPF 123.456.789-09 · cadeia não verificada · "
     "assinada por 123.456.789-09, não pelo emitente"},
    {"altered",
     [] {
         // Made after signing and inside the signed element, so the digest no longer matches.
         // Altering the sample before signing would give a valid document with another total.
         return replaceFirst(signDocument(sampleNfe(), TestPki::shared().company), "100.00",
                             "900.00");
     },
     "Documento alterado depois de assinado"},
    {"unsigned", [] { return sampleNfe(); }, "Sem assinatura"},
    {"summary", [] { return sampleSummary(); }, "Resumo, sem assinatura"},
    {"retrieval method",
     [] {
         return signDocument(sampleNfe(), TestPki::shared().company,
                             SignOptions().withRetrievalMethod());
     },
     "Assinatura não verificável: RetrievalMethod"},
    {"swapped certificate",
     [] {
         // The company's key signs but the stranger's certificate is enclosed. The content's
         // digest is right and the signature value fails against the enclosed key, so the line
         // says invalid and not altered.
         return signDocument(sampleNfe(), TestPki::shared().company,
                             SignOptions().withCertificates({&TestPki::shared().stranger}));
     },
     "Assinatura inválida: o valor da assinatura não confere com a chave do certificado"},
};

class LineCaseTest : public testing::TestWithParam<LineCase>
{
};

TEST_P(LineCaseTest, Line)
{
    // No trust store is given, so the valid rows end with the chain unverified.
    EXPECT_EQ(signatureLine(verifySignatures(GetParam().make())).toStdString(), GetParam().line);
}

INSTANTIATE_TEST_SUITE_P(States, LineCaseTest, testing::ValuesIn(kLineCases),
                         [](const testing::TestParamInfo<LineCase>& param) {
                             std::string name = param.param.name;
                             // Replaces spaces only, so a row's name must otherwise be plain
                             // letters, digits or underscores, or the test framework rejects it.
                             for (char& c : name)
                                 if (c == ' ')
                                     c = '_';
                             return name;
                         });

TEST(SignatureText, DetailsNameTheCertificateTheDateAndTheChain)
{
    const QString details =
        signatureDetails(verifySignatures(signDocument(sampleNfe(), TestPki::shared().company)));
    // The whole tooltip is compared, order of lines included. The certificate's term is given in
    // UTC, while the document's date keeps its own clock: 10:00 at -03:00 is shown as 10:00, not
    // 13:00.
    EXPECT_EQ(details.toStdString(),
              "Estado: válida\n"
              "Elemento assinado: infNFe NFe35260611222333000181550010000000011000000010\n"
              "Titular: EMPRESA LTDA\n"
              "CNPJ 11.222.333/0001-81\n"
              "Certificado: C=BR, O=ICP-Teste, CN=EMPRESA LTDA:11222333000181\n"
              "Emitido por: C=BR, O=ICP-Teste, CN=AC Intermediaria de Teste\n"
              "Validade: 01/01/2026 00:00 a 31/12/2027 23:59 (UTC)\n"
              "Data do documento: 15/06/2026 10:00, dentro da validade\n"
              "Data do protocolo: 15/06/2026 10:00\n"
              "Cadeia não verificada (nenhuma pasta de certificados confiáveis)\n\n"
              "Protocolo da autoridade sem assinatura");
}

// The chain in the line and the tooltip: the root's name when a folder verified it, and why it
// went unchecked when the folder named could not be used.
TEST(SignatureText, TheChainAsTheFolderLeftIt)
{
    const TestPki& pki = TestPki::shared();
    const QByteArray signedNfe = signedByCompany();
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    QFile root(folder.filePath(QStringLiteral("raiz.pem")));
    ASSERT_TRUE(root.open(QIODevice::WriteOnly));
    // Only the root goes into the folder. The company's certificate was issued by the
    // intermediate, and the chain is still expected to reach the root.
    root.write(pki.root.pem());
    root.close();
    const TrustStore trust = TrustStore::fromFolder(folder.path());

    const VerificationResult trusted = verifySignatures(signedNfe, &trust);
    EXPECT_EQ(signatureLine(trusted).toStdString(),
              "Assinatura válida · EMPRESA LTDA · CNPJ 11.222.333/0001-81 · cadeia: AC Raiz de "
              "Teste");
    // The line breaks at both ends make this match a complete line of the tooltip.
    EXPECT_TRUE(signatureDetails(trusted).contains(QStringLiteral("\nCadeia: AC Raiz de Teste\n")));

    // The problem is handed to the text functions and not to the verification, which here simply
    // runs without a store. The line gives a short notice; the tooltip quotes the problem in full.
    const QString problem = QStringLiteral("a pasta /sumiu não pôde ser lida");
    const VerificationResult unchecked = verifySignatures(signedNfe);
    EXPECT_EQ(signatureLine(unchecked, problem).toStdString(),
              "Assinatura válida · EMPRESA LTDA · CNPJ 11.222.333/0001-81 · cadeia não "
              "verificada (pasta de certificados não usada)");
    EXPECT_TRUE(signatureDetails(unchecked, problem)
                    .contains(QStringLiteral("\nCadeia não verificada: ") + problem));
    // A failure's line stays its own: the chain is not what it is about.
    const VerificationResult altered =
        verifySignatures(replaceFirst(signedNfe, "100.00", "900.00"), &trust);
    // The problem is passed here too, to show that it is left out when the signature itself
    // failed.
    EXPECT_EQ(signatureLine(altered, problem).toStdString(),
              "Documento alterado depois de assinado");
}

TEST(SignatureText, DetailsOfAFailureSayWhy)
{
    // The sample is dated 15/06/2026 and this certificate ended on 01/01/2021. The first line
    // gives the reason with both dates, and the date's own line repeats the verdict.
    const QString expired =
        signatureDetails(verifySignatures(signDocument(sampleNfe(), TestPki::shared().expired)));
    EXPECT_TRUE(expired.startsWith(QStringLiteral(
        "Estado: inválida (certificado fora da validade em 15/06/2026 (válido de 01/01/2020 a "
        "01/01/2021))\n")))
        << expired.toStdString();
    EXPECT_TRUE(
        expired.contains(QStringLiteral("Data do documento: 15/06/2026 10:00, fora da validade")));

    // A start tag cut short never parses, so there is no signature to describe and the text is the
    // state line alone. The English part is the XML parser's own message, passed through, so this
    // expectation depends on its wording.
    EXPECT_EQ(signatureDetails(verifySignatures("<nfeProc")).toStdString(),
              "Estado: não verificável (o documento não é um XML bem formado (linha 1: "
              "Couldn't find end of Start Tag nfeProc line 1))");
}

} // namespace
