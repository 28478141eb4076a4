// Writes a benchmark response for --extract --verify: a retDistDFeInt of COUNT copies of one
// NF-e of about 10 KB signed with the tests' hierarchy (the signature's cost does not depend on
// which document it is).
//   make_signed_response COUNT FILE

#include "support/responses.h"
#include "support/signing.h"

#include <QFile>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fputs("usage: make_signed_response COUNT FILE\n", stderr);
        return 2;
    }
    const int count = std::atoi(argv[1]);
    QFile out(QString::fromLocal8Bit(argv[2]));
    if (!out.open(QIODevice::WriteOnly))
        return 1;
    const QByteArray text =
        packed(signDocument(sampleNfe(QStringLiteral("2026-06-15T10:00:00-03:00"), 10 * 1024),
                            TestPki::shared().company));
    const QByteArray whole = retDistDFeInt(Service::NFe, "@");
    const qsizetype at = whole.indexOf('@');
    out.write(whole.left(at));
    for (int i = 1; i <= count; ++i)
        out.write(docZip(QByteArray::number(i).rightJustified(15, '0'), "procNFe_v4.00.xsd", text) +
                  "\n    ");
    return out.write(whole.mid(at + 1)) < 0 ? 1 : 0;
}
