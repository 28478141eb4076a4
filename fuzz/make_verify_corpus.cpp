// Writes fuzz_verify's seeds into the folder given: documents signed with the tests' hierarchy,
// valid and tampered with, and the profile's refusals.

#include "support/signing.h"

#include <QDir>
#include <QFile>

#include <cstdio>

// Builds a fixed set of signed, altered and deliberately unusual documents in memory, then writes
// each one to its own file in the verify subfolder of the folder given. One properly signed
// document is the base of several others, so each of those differs from it only by an edit made
// after signing. The whole set is built before the first write. The exit code is 2 for a wrong
// argument count, 1 at the first file that cannot be written and 0 when all are there.
int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fputs("usage: make_verify_corpus FOLDER\n", stderr);
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]) + QStringLiteral("/verify");
    // An existing folder is fine here, so the program can run again over an earlier corpus; a
    // folder that could not be made shows up as a failed open below.
    QDir().mkpath(folder);
    const TestPki& pki = TestPki::shared();
    const QByteArray valid =
        signDocument(sampleNfe(), pki.company,
                     SignOptions().withCertificates({&pki.company, &pki.intermediate}));
    const std::pair<const char*, QByteArray> seeds[] = {
        {"nfe-valid.xml", valid},
        {"nfe-sha1.xml",
         signDocument(sampleNfe(), pki.person, SignOptions().withSha1().withExclusiveC14n())},
        {"nfe-altered.xml", replaceFirst(valid, "100.00", "900.00")},
        {"nfe-value.xml", flipSignatureValue(valid)},
        {"nfe-xpointer.xml",
         signDocument(sampleNfe(), pki.company,
                      SignOptions().withUri(QStringLiteral("#xpointer(id('NFe") +
                                            QLatin1String(kSampleKey) + QStringLiteral("'))")))},
        {"nfe-xslt.xml", signDocument(sampleNfe(), pki.company, SignOptions().withXslt())},
        {"nfe-retrieval.xml",
         signDocument(sampleNfe(), pki.company, SignOptions().withRetrievalMethod())},
        {"nfe-external.xml",
         signDocument(
             sampleNfe(), pki.company,
             SignOptions().withUri(QStringLiteral("file:///etc/hostname")).templateOnly())},
        {"event.xml", signDocument(sampleEvent(), pki.company, {}, "infEvento")},
        {"summary.xml", sampleSummary()},
        // Would reach a file and the network if entities or DTDs were loaded.
        {"nfe-dtd.xml",
         replaceFirst(replaceFirst(valid, "<nfeProc",
                                   "<!DOCTYPE nfeProc SYSTEM \"http://192.0.2.1/nfe.dtd\" "
                                   "[<!ENTITY e SYSTEM \"file:///etc/passwd\">]><nfeProc"),
                      "<natOp>VENDA", "<natOp>&e;VENDA")},
    };
    for (const auto& [name, bytes] : seeds) {
        QFile f(folder + u'/' + QLatin1String(name));
        // WriteOnly truncates, so a shorter seed leaves no tail of an older file. A short write
        // counts as a failure like a failed open, and files already written stay.
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size()) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(f.fileName()));
            return 1;
        }
    }
    return 0;
}
