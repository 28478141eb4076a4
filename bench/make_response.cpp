// Writes a benchmark response: a retDistDFeInt of COUNT NF-e documents of about SIZE bytes each
// (10,000 by default), each in its docZip as the services send them.
//   make_response COUNT FILE [SIZE]

#include "support/responses.h"

#include <QFile>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fputs("usage: make_response COUNT FILE [SIZE]\n", stderr);
        return 2;
    }
    const int count = std::atoi(argv[1]);
    const int size = argc > 3 ? std::atoi(argv[3]) : 10000;
    QFile out(QString::fromLocal8Bit(argv[2]));
    if (!out.open(QIODevice::WriteOnly))
        return 1;
    // Written a document at a time, the way the reader takes it: the whole response is never
    // held here either.
    const QByteArray whole = retDistDFeInt(Service::NFe, "@");
    const qsizetype at = whole.indexOf('@');
    out.write(whole.left(at));
    for (int i = 1; i <= count; ++i) {
        const QByteArray nsu = QByteArray::number(i).rightJustified(15, '0');
        out.write(docZip(nsu, "procNFe_v4.00.xsd", packed(procNFe(accessKeyFor(i), size))) +
                  "\n    ");
    }
    return out.write(whole.mid(at + 1)) < 0 ? 1 : 0;
}
