// Writes the seed corpus of every fuzz target into the folder given (one subfolder per target).

#include "support/fixtures.h"
#include "support/responses.h"

#include <QDir>
#include <QFile>

#include <cstdio>

namespace {

// Set once by main, before the first seed.
QString folder;

// Only the target's own folder is created, so a name must hold no slash. A file of the same name
// is overwritten; a failed write is reported and the next seed is still tried.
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
    // The byte 0xFF never occurs in UTF-8, so this document also tries whether undecodable bytes
    // survive the way to text and back.
    const QByteArray doc = sampleXml(600) + "<x>a\xc3\xa7\xc3\xa3o \xff\xfe</x>";

    GzipOptions all;
    all.flags = FTEXT | FHCRC | FEXTRA | FNAME | FCOMMENT;
    all.extra = "ab";
    all.name = "n.xml";
    all.comment = "c";
    GzipOptions badCrc;
    badCrc.crcDelta = 1;
    // fuzz_road compares with zlib set to accept gzip framing only and to stop after the first
    // member; hence the other framings, the two members in a row and the one cut to 40 bytes.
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
        // Lines of 76 characters ending in CR LF, as in MIME, so the decoder has to skip line ends
        // inside the text.
        for (qsizetype at = 0; at < b64.size(); at += 76)
            wrapped += b64.mid(at, 76) + "\r\n";
        // The zero must stay a char: as a string literal it would count as empty, and the selector
        // byte would be lost.
        seed("road", QStringLiteral("text-%1").arg(i), '\x00' + wrapped);
        // No selector byte here, since fuzz_base64 decodes its input from the first byte. The tail
        // adds padding and characters outside the standard alphabet.
        seed("base64", QStringLiteral("text-%1").arg(i), wrapped + "=\xc3\xa7-_ ");
        ++i;
    }
    const QByteArray samples[] = {doc, "\xc3\xa7\xe2\x82\xac\xf0\x9f\x98\x80\xed\xa0\x80\xc0\xaf",
                                  "\x81\x8d\x8f\x90\x9d\xff", "\xa4\xa2\x8e\xa1\x1b$B"};
    // The first byte picks one of the 10 names in fuzz_codepage, the second the piece size, value
    // % 16 + 1: 0, 5, 10 and 15 give pieces of 1, 6, 11 and 16 bytes. The limits 10 and 4 must
    // follow that list and the samples.
    for (int page = 0; page < 10; ++page)
        for (int s = 0; s < 4; ++s)
            seed("codepage", QStringLiteral("page%1-%2").arg(page).arg(s),
                 QByteArray(1, char(page)) + QByteArray(1, char(s * 5)) + samples[s]);
    const char* names[] = {"nota",        "nota.txt",          "nota.",  "nota.XML",
                           "dados/",      "novo/sub/nota.xml", "a\\b:c", "x.xml/y",
                           "twice//nota", "meus.dados/nota"};
    // The whole input is the name to save under, so the files are numbered instead of named after
    // it. The count runs on from the 8 members, starting at name-8.
    for (const char* name : names)
        seed("savename", QStringLiteral("name-%1").arg(i++), QByteArray(name));
    // With .xml added this makes 244 characters, so a folder path that takes more than 15, slash
    // included, passes the 259 that fuzz_savename allows.
    seed("savename", QStringLiteral("long"), QByteArray(240, 'n'));

    // Even first byte: a response as it stands; odd: documents for the target to pack.
    const QByteArray key = accessKeyFor(1);
    const QByteArray latin1 = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><resNFe><chNFe>" +
                              key + "</chNFe><xNome>S\xe3o Jo\xe3o</xNome></resNFe>";
    const QByteArray two = docZip("000000000000001", "resNFe_v1.01.xsd", packed(resNFe(key))) +
                           docZip("000000000000002", "resNFe_v1.01.xsd", packed(latin1));
    const QByteArray nfe = retDistDFeInt(Service::NFe, two);
    const QByteArray member = gzipMember(resNFe(key));
    // Some of these must fail as malformed, such as the response cut in half and the one with a
    // mismatched end tag. File names follow the order here, so an entry put in the middle
    // renumbers those after it.
    const QByteArray responses[] = {
        nfe,
        retDistDFeInt(Service::CTe, docZip("5", "procCTe_v4.00.xsd",
                                           packed(procCTe(accessKeyFor(2, "57"), 1500)))),
        retDistDFeInt(Service::MDFe, docZip({}, {}, packed(procMDFe(accessKeyFor(3, "58"), 1500)))),
        soapEnvelope(Service::NFe, nfe),
        soapEnvelope(Service::NFe, nfe, true),
        "<log>" + escapedText(soapEnvelope(Service::NFe, nfe, true)) + "</log>",
        retDistDFeInt(Service::NFe,
                      docZip("1", "resNFe_v1.01.xsd", "SGVsbG8=") +
                          docZip("2", "resNFe_v1.01.xsd", member.left(60).toBase64()) +
                          docZip("3", "../x_v1", "") +
                          docZip("x", "resNFe_v1.01.xsd", packed(resNFe(key)))),
        retDistDFeInt(Service::NFe, {}, "137", "Nenhum documento localizado"),
        nfe.left(nfe.size() / 2),
        retDistDFeInt(Service::NFe, two + "<docZip></docZap>"),
        entityBomb(40, 10),
        "<log><![CDATA[" + nfe + "]]></log>",
        "<log><r>" + escapedText(entityBomb(4, 3)) + "</r></log>",
    };
    i = 0;
    for (const QByteArray& r : responses)
        seed("extract", QStringLiteral("response-%1").arg(i++), '\x00' + r);
    // Bit 2 escapes the response and bit 4 adds the SOAP envelope, so 1, 3, 5 and 7 cover the four
    // combinations. The target splits at 0xFF: the two in a row make an empty document, four
    // documents in all.
    for (const char form : {'\x01', '\x03', '\x05', '\x07'})
        seed("extract", QStringLiteral("documents-%1").arg(int(form)),
             form + resNFe(key) + '\xff' + latin1 + '\xff' + '\xff' + procEventoNFe(key));
    return 0;
}
