// A folder of trusted certificates, PEM or DER under any of the three names, verifies a signer's
// chain as at the document's date and names its root; what it cannot use is named, not fatal.

#include "signature/truststore.h"
#include "signature/verification.h"
#include "support/signing.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

namespace {

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

struct ChainCase
{
    const char* name;
    // file name -> bytes, written into the folder
    std::function<QList<std::pair<QString, QByteArray>>()> files;
    bool withIntermediateInKeyInfo;
    enum { Verified, Incomplete, Refused } chain;
    const char* rootOrProblem;
};

const ChainCase kChainCases[] = {
    {"root as PEM, intermediate from KeyInfo",
     [] {
         return QList<std::pair<QString, QByteArray>>{{"raiz.pem", TestPki::shared().root.pem()}};
     },
     true, ChainCase::Verified, "AC Raiz de Teste"},
    {"root as DER .crt and intermediate as DER .CER, nothing in KeyInfo",
     [] {
         return QList<std::pair<QString, QByteArray>>{
             {"raiz.crt", TestPki::shared().root.der()},
             {"intermediaria.CER", TestPki::shared().intermediate.der()}};
     },
     false, ChainCase::Verified, "AC Raiz de Teste"},
    {"both in one PEM file",
     [] {
         return QList<std::pair<QString, QByteArray>>{
             {"cadeia.pem", TestPki::shared().intermediate.pem() + TestPki::shared().root.pem()}};
     },
     false, ChainCase::Verified, "AC Raiz de Teste"},
    // Real documents carry only the signer's certificate: without the intermediate in the folder
    // the chain stops short, and says which authority is missing.
    {"root only, intermediate missing",
     [] {
         return QList<std::pair<QString, QByteArray>>{{"raiz.pem", TestPki::shared().root.pem()}};
     },
     false, ChainCase::Incomplete,
     "falta a AC \"AC Intermediaria de Teste\" na pasta de certificados"},
    {"another root",
     [] {
         return QList<std::pair<QString, QByteArray>>{
             {"outra.pem", TestPki::shared().stranger.pem()}};
     },
     true, ChainCase::Incomplete, "falta a AC \"AC Raiz de Teste\" na pasta de certificados"},
    {"root under another extension is not read",
     [] {
         return QList<std::pair<QString, QByteArray>>{{"raiz.txt", TestPki::shared().root.pem()}};
     },
     true, ChainCase::Incomplete, "falta a AC \"AC Raiz de Teste\" na pasta de certificados"},
    // A root of the same name and another key: the intermediate's signature does not check.
    {"look-alike root",
     [] {
         return QList<std::pair<QString, QByteArray>>{
             {"raiz.pem", TestPki::shared().lookalikeRoot.pem()}};
     },
     true, ChainCase::Refused,
     "a assinatura de um certificado da cadeia não confere com a AC que o teria emitido"},
};

class ChainCaseTest : public testing::TestWithParam<ChainCase>
{
};

TEST_P(ChainCaseTest, VerifiesAtTheIssueDate)
{
    const ChainCase& c = GetParam();
    const TestPki& pki = TestPki::shared();
    QTemporaryDir dir;
    for (const auto& [name, bytes] : c.files())
        writeFile(dir.filePath(name), bytes);
    const TrustStore trust = TrustStore::fromFolder(dir.path());

    SignOptions options;
    if (c.withIntermediateInKeyInfo)
        options.keyInfoCertificates = {&pki.company, &pki.intermediate};
    const VerificationResult result =
        verifySignatures(signDocument(sampleNfe(), pki.company, options), &trust);
    ASSERT_EQ(result.signatures.size(), 1u);
    const SignatureCheck& s = result.signatures.front();
    ASSERT_TRUE(s.chain.has_value());
    EXPECT_EQ(s.chain->verified, c.chain == ChainCase::Verified) << s.chain->problem.toStdString();
    EXPECT_EQ(s.chain->incomplete, c.chain == ChainCase::Incomplete);
    if (*c.rootOrProblem) {
        EXPECT_EQ(c.chain == ChainCase::Verified ? s.chain->root : s.chain->problem,
                  QString::fromUtf8(c.rootOrProblem));
    }
    // A chain refused by the folder the user trusts makes the signature invalid; one that stops
    // short of it leaves the signature valid, and says so in the chain's column.
    EXPECT_EQ(result.state,
              c.chain == ChainCase::Refused ? SignatureState::Invalid : SignatureState::Valid)
        << result.reason.toStdString();
    EXPECT_EQ(result.chainVerified(), c.chain == ChainCase::Verified);
}

INSTANTIATE_TEST_SUITE_P(Folders, ChainCaseTest, testing::ValuesIn(kChainCases),
                         [](const testing::TestParamInfo<ChainCase>& param) {
                             std::string name;
                             for (const char* p = param.param.name; *p; ++p)
                                 name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return name;
                         });

TEST(TrustStore, ChainIsCheckedAtTheDocumentsDateNotToday)
{
    // The expired certificate (2020-2021) signed a document of 2020: valid then, and so is its
    // chain; checked as of today it would not be.
    const TestPki& pki = TestPki::shared();
    QTemporaryDir dir;
    writeFile(dir.filePath("raiz.pem"), pki.root.pem());
    writeFile(dir.filePath("intermediaria.pem"), pki.intermediate.pem());
    const TrustStore trust = TrustStore::fromFolder(dir.path());
    const QByteArray in2020 = replaceFirst(sampleNfe(QStringLiteral("2020-06-01T12:00:00-03:00")),
                                           "2026-06-15T10:00:05", "2020-06-01T12:00:05");
    const VerificationResult result = verifySignatures(signDocument(in2020, pki.expired), &trust);
    ASSERT_EQ(result.signatures.size(), 1u);
    EXPECT_EQ(result.state, SignatureState::Valid) << result.reason.toStdString();
    EXPECT_TRUE(result.signatures.front().chain->verified);

    const ChainCheck today = trust.verify(pki.expired.der(), {}, QDateTime::currentDateTimeUtc());
    EXPECT_FALSE(today.verified);
    EXPECT_EQ(today.problem,
              QStringLiteral("um certificado da cadeia estava vencido na data do documento"));
}

TEST(TrustStore, NamesWhatItPassesOver)
{
    QTemporaryDir dir;
    writeFile(dir.filePath("lixo.pem"), "not a certificate");
    writeFile(dir.filePath("vazio.cer"), "");
    writeFile(dir.filePath("raiz.pem"), TestPki::shared().root.pem());
    writeFile(dir.filePath("leia-me.txt"), "ignored");
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("sub.crt")));
    const TrustStore trust = TrustStore::fromFolder(dir.path());
    EXPECT_EQ(trust.size(), 1);
    EXPECT_EQ(trust.skipped(), QStringList({QStringLiteral("lixo.pem: no certificate in it"),
                                            QStringLiteral("vazio.cer: no certificate in it")}));
}

TEST(TrustStore, AFolderThatCannotBeReadRaises)
{
    QTemporaryDir dir;
    writeFile(dir.filePath("raiz.pem"), TestPki::shared().root.pem());
    for (const QString& folder : {dir.filePath("nada"), dir.filePath("raiz.pem")}) {
        try {
            TrustStore::fromFolder(folder);
            ADD_FAILURE() << "no failure for " << folder.toStdString();
        } catch (const ETrustStoreError& e) {
            EXPECT_TRUE(e.message().startsWith(QStringLiteral("cannot read folder '") + folder))
                << e.what();
        }
    }
}

} // namespace
