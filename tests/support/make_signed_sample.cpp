// Signed samples made with the tests' hierarchy (support/signing.h), for what runs the real
// programs outside the tests: tools/screenshots.sh and a ThreadSanitizer run of
// `verlaxo-decode --extract --verify`. The hierarchy's keys are new in every run, so a run
// writes the root certificate beside its documents (raiz.pem, the folder to give to --ca-dir).
//   make-signed-sample DIR
//       DIR/assinado.b64: the Base64 text of the gzip of a signed NF-e; DIR/alterado.b64: the
//       same with its total changed after signing.
//   make-signed-sample --response COUNT DIR
//       DIR/resposta.xml: a distribution response of COUNT documents in turns of every state:
//       valid, altered, signature value changed, another certificate, expired signer, unsigned,
//       SHA-1 with a CPF signer, an event, a summary, a larger NF-e, and one cut short.
//   make-signed-sample --sign DIR ELEMENT FILE [ELEMENT FILE]...
//       DIR/FILE's name: each FILE with its first ELEMENT (infNFe, infEvento...) signed by the
//       company, all under the same root (DIR/raiz.pem).

#include "support/responses.h"
#include "support/signing.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

int usage()
{
    std::fputs("usage: make-signed-sample DIR\n"
               "       make-signed-sample --response COUNT DIR\n"
               "       make-signed-sample --sign DIR ELEMENT FILE [ELEMENT FILE]...\n",
               stderr);
    return 2;
}

bool write(const QString& folder, const char* name, const QByteArray& bytes)
{
    QFile file(folder + u'/' + QLatin1String(name));
    if (file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.flush())
        return true;
    std::fprintf(stderr, "make-signed-sample: cannot write %s: %s\n", qPrintable(file.fileName()),
                 qPrintable(file.errorString()));
    return false;
}
QByteArray response(int count)
{
    const TestPki& pki = TestPki::shared();
    const QByteArray valid = signedByCompany(sampleNfe());
    const QByteArray swapped =
        signDocument(sampleNfe(), pki.company, SignOptions().withCertificates({&pki.stranger}));
    struct Kind
    {
        QByteArray text; // the docZip's Base64
        const char* schema;
    };
    const std::vector<Kind> kinds = {
        {packed(valid), "procNFe_v4.00.xsd"},
        {packed(replaceFirst(valid, "<vNF>100.00", "<vNF>900.00")), "procNFe_v4.00.xsd"},
        {packed(flipSignatureValue(valid)), "procNFe_v4.00.xsd"},
        {packed(swapped), "procNFe_v4.00.xsd"},
        {packed(signDocument(sampleNfe(), pki.expired)), "procNFe_v4.00.xsd"},
        {packed(sampleNfe()), "procNFe_v4.00.xsd"},
        {packed(signDocument(sampleNfe(), pki.person, SignOptions().withSha1())),
         "procNFe_v4.00.xsd"},
        {packed(signedByCompany(sampleEvent(), "infEvento")), "procEventoNFe_v1.00.xsd"},
        {packed(sampleSummary()), "resNFe_v1.01.xsd"},
        {packed(
             signedByCompany(sampleNfe(QStringLiteral("2026-06-15T10:00:00-03:00"), 200 * 1024))),
         "procNFe_v4.00.xsd"},
        {packed(valid).left(300), "procNFe_v4.00.xsd"},
    };
    for (const Kind& kind : kinds)
        if (kind.text.isEmpty())
            return {}; // signDocument said why
    QByteArray docZips;
    for (int i = 0; i < count; ++i) {
        const Kind& kind = kinds[size_t(i) % kinds.size()];
        docZips +=
            docZip(QByteArray::number(i + 1).rightJustified(15, '0'), kind.schema, kind.text) +
            '\n';
    }
    return retDistDFeInt(Service::NFe, docZips);
}

} // namespace

// --sign: each FILE's first element ELEMENT signed by the hierarchy's company, written to DIR
// under the FILE's name, and the root beside them (one hierarchy for all of them).
int signFiles(const QString& folder, char** pairs, int count)
{
    if (!write(folder, "raiz.pem", TestPki::shared().root.pem()))
        return 1;
    for (int i = 0; i + 1 < count; i += 2) {
        QFile in(QString::fromLocal8Bit(pairs[i + 1]));
        if (!in.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "make-signed-sample: cannot read %s\n", pairs[i + 1]);
            return 1;
        }
        const QByteArray document = signedByCompany(in.readAll(), pairs[i]);
        if (document.isEmpty() ||
            !write(folder, qPrintable(QFileInfo(in.fileName()).fileName()), document))
            return 1; // signDocument or write said why
    }
    return 0;
}

int main(int argc, char** argv)
{
    if (argc >= 5 && argc % 2 == 1 && std::strcmp(argv[1], "--sign") == 0)
        return signFiles(QString::fromLocal8Bit(argv[2]), argv + 3, argc - 3);
    const bool isResponse = argc == 4 && std::strcmp(argv[1], "--response") == 0;
    // A folder named like an option is a mistyped option: "--help" must not make a folder.
    if ((argc != 2 && !isResponse) || argv[argc - 1][0] == '-')
        return usage();
    long count = 0;
    if (isResponse) {
        char* end = nullptr;
        count = std::strtol(argv[2], &end, 10);
        if (*end != '\0' || count < 1 || count > 1000000)
            return usage();
    }
    const QString folder = QString::fromLocal8Bit(argv[argc - 1]);
    if (!QDir().mkpath(folder)) {
        std::fprintf(stderr, "make-signed-sample: cannot create %s\n", argv[argc - 1]);
        return 1;
    }
    if (!write(folder, "raiz.pem", TestPki::shared().root.pem()))
        return 1;
    if (isResponse) {
        const QByteArray text = response(int(count));
        return !text.isEmpty() && write(folder, "resposta.xml", text) ? 0 : 1;
    }
    const QByteArray document = signedByCompany(sampleNfe());
    if (document.isEmpty())
        return 1; // signDocument said why
    return write(folder, "assinado.b64", packed(document) + '\n') &&
                   write(folder, "alterado.b64",
                         packed(replaceFirst(document, "<vNF>100.00", "<vNF>900.00")) + '\n')
               ? 0
               : 1;
}
