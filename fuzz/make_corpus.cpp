// Writes the seed corpus of every fuzz target into the folder given (one subfolder per target).

#include "conversion/fixtures.h"

#include <QDir>
#include <QFile>

#include <cstdio>

namespace {

QString folder;

void seed(const char* target, const QString& name, const QByteArray& bytes)
{
    QDir().mkpath(folder + u'/' + QLatin1String(target));
    QFile f(folder + u'/' + QLatin1String(target) + u'/' + name);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        std::fprintf(stderr, "cannot write %s\n", qPrintable(f.fileName()));
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fputs("usage: make_corpus FOLDER\n", stderr);
        return 2;
    }
    folder = QString::fromLocal8Bit(argv[1]);
    const QByteArray doc = sampleXml(600) + "<x>a\xc3\xa7\xc3\xa3o \xff\xfe</x>";

    GzipOptions all;
    all.flags = FTEXT | FHCRC | FEXTRA | FNAME | FCOMMENT;
    all.extra = "ab";
    all.name = "n.xml";
    all.comment = "c";
    GzipOptions badCrc;
    badCrc.crcDelta = 1;
    const QByteArray members[] = {gzipMember(doc),
                                  gzipMember(doc, all),
                                  gzipMember(QByteArray()),
                                  gzipMember(doc, badCrc),
                                  gzipMember("a") + gzipMember("b"),
                                  zlibStream(doc),
                                  rawDeflate(doc),
                                  gzipMember(doc).left(40)};
    int i = 0;
    for (const QByteArray& m : members) {
        // Odd first byte: the rest is gzip; even: the rest is a Base64 text.
        seed("road", QStringLiteral("gzip-%1").arg(i), '\x01' + m);
        QByteArray wrapped;
        const QByteArray b64 = m.toBase64();
        for (qsizetype at = 0; at < b64.size(); at += 76)
            wrapped += b64.mid(at, 76) + "\r\n";
        seed("road", QStringLiteral("text-%1").arg(i), '\x00' + wrapped);
        seed("base64", QStringLiteral("text-%1").arg(i), wrapped + "=\xc3\xa7-_ ");
        ++i;
    }
    const QByteArray samples[] = {doc, "\xc3\xa7\xe2\x82\xac\xf0\x9f\x98\x80\xed\xa0\x80\xc0\xaf",
                                  "\x81\x8d\x8f\x90\x9d\xff", "\xa4\xa2\x8e\xa1\x1b$B"};
    for (int page = 0; page < 10; ++page)
        for (int s = 0; s < 4; ++s)
            seed("codepage", QStringLiteral("page%1-%2").arg(page).arg(s),
                 QByteArray(1, char(page)) + QByteArray(1, char(s * 5)) + samples[s]);
    const char* names[] = {"nota",        "nota.txt",          "nota.",  "nota.XML",
                           "dados/",      "novo/sub/nota.xml", "a\\b:c", "x.xml/y",
                           "twice//nota", "meus.dados/nota"};
    for (const char* name : names)
        seed("savename", QStringLiteral("name-%1").arg(i++), QByteArray(name));
    seed("savename", QStringLiteral("long"), QByteArray(240, 'n'));
    return 0;
}
