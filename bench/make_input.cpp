// Writes a benchmark input: the Base64 text (one line) of the gzip of an XML document.
//   make_input SIZE_MB single|lines BASE64_FILE [XML_FILE]

#include "inputs.h"

#include <QFile>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    if (argc < 4) {
        std::fputs("usage: make_input SIZE_MB single|lines BASE64_FILE [XML_FILE]\n", stderr);
        return 2;
    }
    const QByteArray xml =
        benchXml(qsizetype(std::atof(argv[1]) * (1 << 20)), QByteArray(argv[2]) == "lines");
    QFile b64(QString::fromLocal8Bit(argv[3]));
    if (!b64.open(QIODevice::WriteOnly) || b64.write(gzip6(xml).toBase64()) < 0)
        return 1;
    if (argc > 4) {
        QFile out(QString::fromLocal8Bit(argv[4]));
        if (!out.open(QIODevice::WriteOnly) || out.write(xml) < 0)
            return 1;
    }
    return 0;
}
