// verlaxo-decode --extract as a user runs it: every document of a distribution response written
// byte for byte to its own file, one line per document on standard output, the response's status
// and every failure on standard error, and the exit code that sums it up.

#include "support/files.h"
#include "support/fixtures.h"
#include "support/process.h"
#include "support/responses.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

// What a run said, as text that failures print readably.
struct Said
{
    // Not a code the tests expect, so a Said that was never filled in cannot pass for a run that
    // succeeded.
    int exitCode = -1;
    std::string out;
    std::string err;
};

// Puts --extract before `args`, feeds `input` to standard input and runs in `workDir`, so a
// relative folder in `args` lands below it. The locale is UTF-8 unless a test asks for another,
// because the expected messages hold accented Portuguese.
Said extract(const QStringList& args, const QByteArray& input, const QString& workDir,
             const QString& locale = QStringLiteral("C.UTF-8"))
{
    const auto r =
        runWithInput(QStringLiteral(VERLAXO_DECODE),
                     QStringList{QStringLiteral("--extract")} + args, input, workDir, locale);
    return {r.exitCode, r.out.toStdString(), r.err.toStdString()};
}

// Sorted by name, so a test can compare the whole list and notice a surplus file as well as a
// missing one. Subfolders and hidden files are not listed, and a folder that does not exist gives
// an empty list.
QStringList filesIn(const QString& dir)
{
    return QDir(dir).entryList(QDir::Files, QDir::Name);
}

// The line expected on standard output for one written document: five fields parted by tabs and
// closed by a line break. The fourth is the size in bytes of the document after unpacking, not of
// its Base64 text. A caller passes "-" for a field that the response lacks.
std::string line(const QByteArray& nsu, const QByteArray& schema, const QByteArray& key,
                 const QByteArray& document, const QString& path)
{
    return (nsu + '\t' + schema + '\t' + key + '\t' + QByteArray::number(document.size()) + '\t' +
            path.toUtf8() + '\n')
        .toStdString();
}

// What a response built with the default status of retDistDFeInt reports on standard error. It
// comes before the messages on single documents, so the tests below put their expected failures
// after it.
const std::string kStatus138 =
    "verlaxo-decode: 138 Documento(s) localizado(s) (ultNSU 000000000016235, maxNSU "
    "000000000016240)\n";

// Sends one document per response, so that the exit code, the single line, the file list and the
// file's bytes all speak of that document alone.
TEST(Extract, EveryServiceByteForByte)
{
    const QByteArray nfe = accessKeyFor(1), cte = accessKeyFor(2, "57"),
                     mdfe = accessKeyFor(3, "58");
    // Documents as the services send them, and two in other encodings: bytes that are no UTF-8
    // and a line break at the end must come out unchanged.
    const QByteArray latin1 = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><resNFe><chNFe>" +
                              nfe + "</chNFe><xNome>Padaria S\xe3o Jo\xe3o \xff</xNome></resNFe>";
    const QByteArray utf8 = procNFe(nfe) + "\r\n";
    const struct
    {
        const char* what;
        Service service;
        QByteArray nsu, schema, document, key;
        // The NSU, a hyphen and the schema up to its version: "000000000016215" with
        // "resNFe_v1.01.xsd" gives "000000000016215-resNFe.xml". The leading zeros of the NSU
        // stay.
        QString name;
    } cases[] = {
        {"NF-e summary", Service::NFe, "000000000016215", "resNFe_v1.01.xsd", resNFe(nfe), nfe,
         "000000000016215-resNFe.xml"},
        {"NF-e in UTF-8", Service::NFe, "000000000016235", "procNFe_v4.00.xsd", utf8, nfe,
         "000000000016235-procNFe.xml"},
        {"NF-e in ISO-8859-1", Service::NFe, "000000000016236", "resNFe_v1.01.xsd", latin1, nfe,
         "000000000016236-resNFe.xml"},
        {"NF-e event", Service::NFe, "000000000016237", "procEventoNFe_v1.00.xsd",
         procEventoNFe(nfe), nfe, "000000000016237-procEventoNFe.xml"},
        {"CT-e", Service::CTe, "000000000000101", "procCTe_v4.00.xsd", procCTe(cte), cte,
         "000000000000101-procCTe.xml"},
        {"MDF-e", Service::MDFe, "000000000000007", "procMDFe_v3.00.xsd", procMDFe(mdfe), mdfe,
         "000000000000007-procMDFe.xml"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QByteArray response =
            retDistDFeInt(c.service, docZip(c.nsu, c.schema, packed(c.document)));
        // Each document is extracted under both locales with the same expectations, so neither the
        // output nor the file may depend on the locale's character set.
        for (const QString& locale : {QStringLiteral("C.UTF-8"), QStringLiteral("C")}) {
            // A new folder for each run: a file left by the run before would otherwise satisfy the
            // checks, or be in the way of the new one.
            QTemporaryDir dir;
            const Said r = extract({QStringLiteral("-d"), QStringLiteral("notas")}, response,
                                   dir.path(), locale);
            EXPECT_EQ(r.exitCode, 0);
            EXPECT_EQ(r.err, kStatus138);
            // The folder is shown as it was given, "notas/", and not as the absolute path it
            // resolves to.
            EXPECT_EQ(r.out, line(c.nsu, c.schema, c.key, c.document, "notas/" + c.name));
            EXPECT_EQ(filesIn(dir.filePath("notas")), QStringList{c.name});
            EXPECT_EQ(fileContents(dir.filePath("notas/" + c.name)), c.document);
        }
    }
}

// The response from a file or standard input, the folder given or the current one; a prefixed
// SOAP envelope and the escaped form give the same lines.
TEST(Extract, InputsAndFolders)
{
    // The cases share this folder but each writes to a place of its own inside it, so no case can
    // pass on the files of another.
    QTemporaryDir dir;
    const QByteArray key = accessKeyFor(7);
    const QByteArray doc1 = resNFe(key), doc2 = procNFe(key);
    const QByteArray response = retDistDFeInt(
        Service::NFe, docZip("000000000000001", "resNFe_v1.01.xsd", packed(doc1)) +
                          docZip("000000000000002", "procNFe_v4.00.xsd", packed(doc2)));
    const QString file = writeFile(dir.filePath("resposta.xml"), response);
    const QString escaped =
        writeFile(dir.filePath("escaped.xml"), soapEnvelope(Service::NFe, response, true));
    const QString soap = writeFile(dir.filePath("soap.xml"), soapEnvelope(Service::NFe, response));
    // Neither this folder nor the "deep/er" below it exists yet, so that case also needs the
    // missing parents to be created.
    const QString abs = dir.filePath("abs");

    const struct
    {
        const char* what;
        QStringList args;
        QByteArray input;
        // Empty for the current folder, where the lines carry bare file names. A slash at the end
        // of the argument is not doubled: both "out" and "out2/" lead to one slash before the
        // name.
        QString shown; // the folder as the lines show it
        // The same folder as an absolute path, for reading the files back from the test's own
        // working directory.
        QString folder;
    } cases[] = {
        {"standard input, current folder", {}, response, "", dir.path()},
        {"'-', a relative folder", {"-", "-d", "out"}, response, "out/", dir.filePath("out")},
        {"a file, a folder with a slash", {file, "-d", "out2/"}, {}, "out2/", dir.filePath("out2")},
        {"the folder first",
         {"--directory", abs + "/deep/er", soap},
         {},
         abs + "/deep/er/",
         abs + "/deep/er"},
        {"--directory=, escaped", {"--directory=esc", escaped}, {}, "esc/", dir.filePath("esc")},
        {"after --", {"-d", "dashes", "--", file}, {}, "dashes/", dir.filePath("dashes")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The input is empty where the arguments name a file, so those documents can only have
        // come from that file.
        const Said r = extract(c.args, c.input, dir.path());
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_EQ(r.err, kStatus138);
        EXPECT_EQ(r.out, line("000000000000001", "resNFe_v1.01.xsd", key, doc1,
                              c.shown + "000000000000001-resNFe.xml") +
                             line("000000000000002", "procNFe_v4.00.xsd", key, doc2,
                                  c.shown + "000000000000002-procNFe.xml"));
        EXPECT_EQ(fileContents(c.folder + "/000000000000001-resNFe.xml"), doc1);
        EXPECT_EQ(fileContents(c.folder + "/000000000000002-procNFe.xml"), doc2);
    }
}

// A corrupt or cut docZip is reported with its NSU and written nowhere; the others still are,
// and the exit code says that not all came out. A file of a cut document keeps its old content.
TEST(Extract, FailedDocumentsAmongGoodOnes)
{
    // Eight docZips, of which two come out. The failures have to be told in document order, and
    // none of them may stop the documents that follow.
    QTemporaryDir dir;
    const QByteArray good = procCTe(accessKeyFor(1, "57"));
    // Kept as raw bytes so that one item can be cut before it is encoded. Losing the last three
    // bytes touches only the eight-byte trailer that ends a gzip member, and even so the document
    // has to count as incomplete.
    const QByteArray member = gzipMember(good);
    // NSU 2 is a zlib stream where gzip is expected, NSU 3 lacks its end and NSU 4 is padding
    // only. The fifth item has no NSU, so its failure is told by its place, "docZip 5". The second
    // item with NSU 1 is built for another key, which lets the content of the file show which of
    // the two was kept.
    const QByteArray response = retDistDFeInt(
        Service::CTe,
        docZip("1", "procCTe_v4.00.xsd", packed(good)) +
            docZip("2", "procCTe_v4.00.xsd", zlibStream(good).toBase64()) +
            docZip("3", "procCTe_v4.00.xsd", member.left(member.size() - 3).toBase64()) +
            docZip("4", "procCTe_v4.00.xsd", "====") + docZip({}, "procCTe_v4.00.xsd", "SGVsbG8=") +
            docZip("6", "procCTe_v4.00.xsd", packed(good)) +
            // The same name again never replaces the first; a blank document is none.
            docZip("1", "procCTe_v4.00.xsd", packed(procCTe(accessKeyFor(2, "57")))) +
            docZip("7", "procCTe_v4.00.xsd", packed(" \r\n")));
    QDir(dir.path()).mkdir("out");
    // Stands under the very name that the cut document of NSU 3 would get. If the file were opened
    // for writing before the document proved whole, this content would be lost.
    writeFile(dir.filePath("out/3-procCTe.xml"), "old content");

    const Said r = extract({"-d", "out"}, response, dir.path());
    // Two good documents do not make up for the failed ones.
    EXPECT_EQ(r.exitCode, 1);
    // Expected twice: for the member cut at its end and for the item that holds nothing but
    // padding.
    const std::string cut =
        "O texto termina antes do fim do documento: o resultado está incompleto.";
    EXPECT_EQ(r.err, kStatus138 + "verlaxo-decode: NSU 2: data error.\n" +
                         "verlaxo-decode: NSU 3: " + cut + "\n" + "verlaxo-decode: NSU 4: " + cut +
                         "\n" + "verlaxo-decode: docZip 5: data error.\n" +
                         "verlaxo-decode: NSU 1: 1-procCTe.xml was already written from this "
                         "response\n" +
                         "verlaxo-decode: NSU 7: Informar mensagem para conversão\n");
    const QByteArray key = accessKeyFor(1, "57");
    // Only written documents have a line, so the repeated NSU 1 adds none although its data is
    // whole.
    EXPECT_EQ(r.out, line("1", "procCTe_v4.00.xsd", key, good, "out/1-procCTe.xml") +
                         line("6", "procCTe_v4.00.xsd", key, good, "out/6-procCTe.xml"));
    // The old file of NSU 3 is still listed, while NSU 2, 4 and 7 and the item without an NSU left
    // nothing behind, not even an empty file.
    EXPECT_EQ(filesIn(dir.filePath("out")),
              (QStringList{"1-procCTe.xml", "3-procCTe.xml", "6-procCTe.xml"}));
    EXPECT_EQ(fileContents(dir.filePath("out/1-procCTe.xml")), good);
    EXPECT_EQ(fileContents(dir.filePath("out/3-procCTe.xml")), QByteArray("old content"));
}

// Shows what stands in for a part of the name that is missing or unfit: "doc-" with the item's
// place in four digits for the NSU, and "documento" for the schema.
TEST(Extract, NamesWithoutNsuOrSchema)
{
    QTemporaryDir dir;
    const QByteArray doc = procMDFe(accessKeyFor(4, "58"));
    // Holds no access key, which its line has to show as "-"; the document is written all the
    // same.
    const QByteArray noKey = "<resEvento><tpEvento>110111</tpEvento></resEvento>";
    // The third item has an NSU that is no number and a schema that holds a path, so neither goes
    // into the file name: it is "doc-0003-documento.xml". The place counts every docZip, which is
    // why the third item is 0003 although the second was named by its NSU.
    const QByteArray response = retDistDFeInt(
        Service::MDFe, docZip({}, "procMDFe_v3.00.xsd", packed(doc)) +
                           docZip("12", {}, packed(noKey)) +
                           docZip("x1", "../evil_v1", packed(doc)) + docZip({}, {}, packed(doc)));
    // Without -d the files go to the current folder, here the temporary one.
    const Said r = extract({}, response, dir.path());
    EXPECT_EQ(r.exitCode, 0);
    const QByteArray key = accessKeyFor(4, "58");
    // The lines still give "x1" and "../evil_v1" as the response has them; only the file name is
    // replaced.
    EXPECT_EQ(r.out, line("-", "procMDFe_v3.00.xsd", key, doc, "doc-0001-procMDFe.xml") +
                         line("12", "-", "-", noKey, "12-documento.xml") +
                         line("x1", "../evil_v1", key, doc, "doc-0003-documento.xml") +
                         line("-", "-", key, doc, "doc-0004-documento.xml"));
    EXPECT_EQ(filesIn(dir.path()),
              (QStringList{"12-documento.xml", "doc-0001-procMDFe.xml", "doc-0003-documento.xml",
                           "doc-0004-documento.xml"}));
    EXPECT_EQ(fileContents(dir.filePath("12-documento.xml")), noKey);
}

// Responses that fail as a whole, with exit code 1 in each row. Documents that were complete
// before the XML broke off are still written, which is why one row expects two files.
TEST(Extract, ResponsesWithoutDocuments)
{
    QTemporaryDir dir;
    const QByteArray doc = resNFe(accessKeyFor(1));
    const QByteArray two = docZip("1", "resNFe_v1.01.xsd", packed(doc)) + "\n" +
                           docZip("2", "resNFe_v1.01.xsd", packed(doc));
    const struct
    {
        const char* what;
        QByteArray response;
        std::string err;
        QStringList files;
    } cases[] = {
        {"XML without status or docZip",
         "<a><b/></a>",
         "verlaxo-decode: no docZip element in the response\n",
         {}},
        {"an answer without a cStat",
         "<retDistDFeInt xmlns=\"http://www.portalfiscal.inf.br/nfe\"><xMotivo>Sem status"
         "</xMotivo></retDistDFeInt>",
         "verlaxo-decode: Sem status\nverlaxo-decode: no docZip element in the response\n",
         {}},
        {"malformed after two documents",
         retDistDFeInt(Service::NFe, two + "\n<docZip NSU=\"3\">AAAA</docZap>"),
         kStatus138 + "verlaxo-decode: malformed XML at line 5, column 30: Opening and ending tag "
                      "mismatch: docZip line 5 and docZap.\n",
         {"1-resNFe.xml", "2-resNFe.xml"}},
        {"cut short",
         retDistDFeInt(Service::NFe, two).left(700),
         kStatus138 + "verlaxo-decode: malformed XML at line 3, column 397: Premature end of "
                      "document.\n",
         {}},
        {"empty",
         "",
         "verlaxo-decode: malformed XML at line 1, column 1: Document is empty.\n",
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Apart from the working folder and new for each row, so the list of files is that row's
        // alone.
        QTemporaryDir out;
        const Said r = extract({"-d", out.path()}, c.response, dir.path());
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(filesIn(out.path()), c.files);
        // Every docZip that a row expects to be written packs this same document, so one
        // comparison serves them all.
        for (const QString& f : c.files)
            EXPECT_EQ(fileContents(out.filePath(f)), doc);
        EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), c.files.size()); // one line each
    }
}

// What the service answered decides with the documents: 137 (none found) and 138 (found) with
// every document whole succeed, any other cStat or a SOAP Fault fails, even with its documents
// written; a text that is no answer is judged by its documents alone.
TEST(Extract, AnswersAndTheirExitStatus)
{
    const QByteArray doc = resNFe(accessKeyFor(1));
    // Cut to 30 bytes further down, past the ten bytes of gzip's fixed header, so that the data
    // runs out after decoding has begun.
    const QByteArray member = gzipMember(doc);
    const QByteArray one = docZip("1", "resNFe_v1.01.xsd", packed(doc));
    const QByteArray two = one + docZip("2", "resNFe_v1.01.xsd", packed(doc));
    const QByteArray cut = one + docZip("2", "resNFe_v1.01.xsd", member.left(30).toBase64());
    // A few megabytes of Base64 that is no gzip stream, before a good document.
    const QByteArray noGzip = docZip("1", "resNFe_v1.01.xsd", QByteArray(4 << 20, 'Q')) +
                              docZip("2", "resNFe_v1.01.xsd", packed(doc));
    const std::string cutShort =
        "O texto termina antes do fim do documento: o resultado está incompleto.";
    const struct
    {
        const char* what;
        QByteArray response;
        // The status and the documents both have to be good: 656 gives 1 even with both files
        // written, and 138 gives 1 when one document is cut. The 656 outside any answer is printed
        // but does not count, so that row gives 0.
        int exitCode;
        std::string err;
        // Independent of the exit code: documents that came out whole are expected on disk in
        // failing rows too.
        QStringList files;
    } cases[] = {
        {"137, none found",
         retDistDFeInt(Service::NFe, {}, "137", "Nenhum documento localizado", "000000000016240",
                       "000000000016240"),
         0,
         "verlaxo-decode: 137 Nenhum documento localizado (ultNSU 000000000016240, maxNSU "
         "000000000016240)\n",
         {}},
        {"137 in a SOAP envelope",
         soapEnvelope(Service::NFe, retDistDFeInt(Service::NFe, {}, "137", "Nenhum")),
         0,
         "verlaxo-decode: 137 Nenhum (ultNSU 000000000016235, maxNSU 000000000016240)\n",
         {}},
        {"138, every document whole",
         retDistDFeInt(Service::NFe, two),
         0,
         kStatus138,
         {"1-resNFe.xml", "2-resNFe.xml"}},
        {"138, a document cut short",
         retDistDFeInt(Service::NFe, cut),
         1,
         kStatus138 + "verlaxo-decode: NSU 2: " + cutShort + "\n",
         {"1-resNFe.xml"}},
        {"138, a docZip that is no gzip before a good one",
         retDistDFeInt(Service::NFe, noGzip),
         1,
         kStatus138 + "verlaxo-decode: NSU 1: data error.\n",
         {"2-resNFe.xml"}},
        {"656, no document",
         retDistDFeInt(Service::NFe, {}, "656", "Rejeicao: Consumo Indevido", "0", "0"),
         1,
         "verlaxo-decode: 656 Rejeicao: Consumo Indevido (ultNSU 0, maxNSU 0)\n",
         {}},
        {"656 with its documents, written all the same",
         retDistDFeInt(Service::NFe, two, "656", "Rejeicao: Consumo Indevido", "0", "0"),
         1,
         "verlaxo-decode: 656 Rejeicao: Consumo Indevido (ultNSU 0, maxNSU 0)\n",
         {"1-resNFe.xml", "2-resNFe.xml"}},
        {"a SOAP 1.1 Fault",
         "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body><s:Fault>"
         "<faultcode>s:Client</faultcode><faultstring>Certificado\n revogado</faultstring>"
         "</s:Fault></s:Body></s:Envelope>",
         1,
         "verlaxo-decode: SOAP Fault: Certificado revogado\n",
         {}},
        {"a SOAP 1.2 Fault",
         "<env:Envelope xmlns:env=\"http://www.w3.org/2003/05/soap-envelope\"><env:Body>"
         "<env:Fault><env:Code><env:Value>env:Receiver</env:Value></env:Code><env:Reason>"
         "<env:Text xml:lang=\"pt\">Erro &#x9b;31minterno</env:Text></env:Reason></env:Fault>"
         "</env:Body></env:Envelope>",
         1,
         "verlaxo-decode: SOAP Fault: Erro \\u009b31minterno\n",
         {}},
        {"a Fault without a reason",
         "<soap:Envelope xmlns:soap=\"http://www.w3.org/2003/05/soap-envelope\">"
         "<soap:Body><soap:Fault/></soap:Body></soap:Envelope>",
         1,
         "verlaxo-decode: SOAP Fault\n",
         {}},
        {"malformed after a document",
         retDistDFeInt(Service::NFe, one + "<docZip>"),
         1,
         kStatus138 + "verlaxo-decode: malformed XML at line 4, column 20: Opening and ending tag "
                      "mismatch: docZip line 3 and loteDistDFeInt.\n",
         {"1-resNFe.xml"}},
        {"a lone docZip", one, 0, "", {"1-resNFe.xml"}},
        {"docZips with a cStat outside any answer",
         "<a><cStat>656</cStat>" + two + "</a>",
         0,
         "verlaxo-decode: 656\n",
         {"1-resNFe.xml", "2-resNFe.xml"}},
        {"no docZip and no status",
         "<a/>",
         1,
         "verlaxo-decode: no docZip element in the response\n",
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir out;
        // The output folder is the working folder as well, so a file written to the current folder
        // by mistake would show up in the list.
        const Said r = extract({"-d", out.path()}, c.response, out.path());
        EXPECT_EQ(r.exitCode, c.exitCode);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(filesIn(out.path()), c.files);
        for (const QString& f : c.files)
            EXPECT_EQ(fileContents(out.filePath(f)), doc);
        EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), c.files.size());
    }
}

// Failures of the input and of the save rules, each with its message.
TEST(Extract, InputAndSaveFailures)
{
    QTemporaryDir dir;
    // A plain file used as the parent of a folder, "dados.txt/notas", which therefore cannot be
    // created.
    writeFile(dir.filePath("dados.txt"), "a file");
    const QByteArray doc = resNFe(accessKeyFor(1));
    const QByteArray response =
        retDistDFeInt(Service::NFe, docZip("1", "resNFe_v1.01.xsd", packed(doc)) +
                                        docZip("2", "resNFe_v1.01.xsd", packed(doc)));
    // The expected text is "Invalid filename.", not the "I/O error 36" that ENAMETOOLONG maps to,
    // so the row tells a refusal of the name from that system error.
    const QString longFolder = dir.filePath(QString(240, u'p'));
    const struct
    {
        const char* what;
        QStringList args;
        // A response that cannot be read gives one message and no status. A folder that cannot be
        // used gives the status and then one message per document, since each document is saved,
        // and fails, on its own.
        std::string err;
    } cases[] = {
        {"a missing response",
         {"/nonexistent/resposta.xml"},
         "verlaxo-decode: cannot read '/nonexistent/resposta.xml': No such file or directory\n"},
        {"a folder as the response", {"/"}, "verlaxo-decode: cannot read '/': Is a directory\n"},
        {"a folder through a file",
         {"-d", "dados.txt/notas"},
         kStatus138 + "verlaxo-decode: NSU 1: Erro na criação do diretório.\n" +
             "verlaxo-decode: NSU 2: Erro na criação do diretório.\n"},
        {"names too long",
         {"-d", longFolder},
         kStatus138 + "verlaxo-decode: NSU 1: Invalid filename.\n" +
             "verlaxo-decode: NSU 2: Invalid filename.\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The good response is on standard input in every row. The first two rows expect no status
        // line, which shows that an unreadable file is not replaced by standard input.
        const Said r = extract(c.args, response, dir.path());
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.err, c.err);
        // A line stands for a file that was written, so none may appear here.
        EXPECT_EQ(r.out, "");
    }
}

// --names chave: the lines and files carry the names by key; a document without a key keeps its
// NSU name.
TEST(Extract, NamesByKey)
{
    QTemporaryDir dir;
    const QByteArray key = accessKeyFor(21);
    // Both are built on one key, so the key alone would not tell their files apart.
    const QByteArray nfe = procNFe(key), event = procEventoNFe(key);
    // Has a name but no key, so even with chave its file is called "3-resNFe.xml" and its key is
    // shown as "-".
    const QByteArray noKey = "<resNFe><xNome>Sem chave</xNome></resNFe>";
    const QByteArray response =
        retDistDFeInt(Service::NFe, docZip("1", "procNFe_v4.00.xsd", packed(nfe)) +
                                        docZip("2", "procEventoNFe_v1.00.xsd", packed(event)) +
                                        docZip("3", "resNFe_v1.01.xsd", packed(noKey)));
    // The value may follow the option as the next argument or after an equals sign; the results
    // have to be the same.
    for (const QStringList& args : {QStringList{"--names", "chave", "-d", "out"},
                                    QStringList{"--names=chave", "-d", "out"}}) {
        SCOPED_TRACE(args.join(' ').toStdString());
        // Both spellings write the same names to the same folder, so the files of the first run
        // have to go before the second.
        QDir(dir.filePath("out")).removeRecursively();
        const Said r = extract(args, response, dir.path());
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_EQ(r.err, kStatus138);
        const QString nfeName = key + "-procNFe.xml";
        // Between the key and the schema an event's name also carries "110111" and "1".
        const QString eventName = key + "-110111-1-procEventoNFe.xml";
        EXPECT_EQ(r.out, line("1", "procNFe_v4.00.xsd", key, nfe, "out/" + nfeName) +
                             line("2", "procEventoNFe_v1.00.xsd", key, event, "out/" + eventName) +
                             line("3", "resNFe_v1.01.xsd", "-", noKey, "out/3-resNFe.xml"));
        // In order of name the event comes before the note: after the key and hyphen they share,
        // "1" sorts before "p".
        EXPECT_EQ(filesIn(dir.filePath("out")), (QStringList{"3-resNFe.xml", eventName, nfeName}));
        EXPECT_EQ(fileContents(dir.filePath("out/" + eventName)), event);
    }
    // nsu is the default, said or not.
    QDir(dir.filePath("out")).removeRecursively();
    EXPECT_EQ(extract({"--names", "nsu", "-d", "out"}, response, dir.path()).exitCode, 0);
    EXPECT_EQ(filesIn(dir.filePath("out")),
              (QStringList{"1-procNFe.xml", "2-procEventoNFe.xml", "3-resNFe.xml"}));

    const std::string tryHelp = "Try 'verlaxo-decode --help' for more information.\n";
    const struct
    {
        // The whole command line, run without the extract helper, because the last row has to
        // leave out --extract. The value is matched by case, so CHAVE is refused where chave is
        // accepted.
        QStringList args;
        std::string err;
    } wrong[] = {
        {{"--extract", "--names", "key"},
         "verlaxo-decode: invalid --names value 'key'\n" + tryHelp},
        {{"--extract", "--names=CHAVE"},
         "verlaxo-decode: invalid --names value 'CHAVE'\n" + tryHelp},
        {{"--extract", "--names"},
         "verlaxo-decode: option '--names' needs nsu or chave\n" + tryHelp},
        {{"--names", "chave"},
         "verlaxo-decode: option '--names' goes only with --extract\n" + tryHelp},
    };
    for (const auto& w : wrong) {
        SCOPED_TRACE(w.args.join(' ').toStdString());
        const auto r = runWithInput(QStringLiteral(VERLAXO_DECODE), w.args, response, dir.path());
        // Exit code 2 marks a wrong command line, while 1 marks a response or documents that
        // failed.
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_EQ(r.err.toStdString(), w.err);
        EXPECT_EQ(r.out, QByteArray());
    }
}

// Wrong command lines are refused before anything is written, even though a good response waits on
// standard input.
TEST(Extract, Usage)
{
    QTemporaryDir dir;
    const QByteArray response = retDistDFeInt(
        Service::NFe, docZip("1", "resNFe_v1.01.xsd", packed(resNFe(accessKeyFor(1)))));
    // An option that does not go with --extract, a -d without its folder, and two responses where
    // one is allowed.
    for (const QStringList& wrong :
         {QStringList{"-o", "nota"}, QStringList{"-d"}, QStringList{"a.xml", "b.xml"}}) {
        const Said r = extract(wrong, response, dir.path());
        EXPECT_EQ(r.exitCode, 2) << wrong.join(' ').toStdString();
        EXPECT_EQ(r.out, "");
        // Some message has to be there; its wording is left open.
        EXPECT_FALSE(r.err.empty());
    }
    // -d belongs to --extract.
    EXPECT_EQ(runWithInput(QStringLiteral(VERLAXO_DECODE), {QStringLiteral("-d"), dir.path()}, {})
                  .exitCode,
              2);
    // Covers all the runs above: three had this folder as their working folder and the last one
    // named it with -d.
    EXPECT_TRUE(filesIn(dir.path()).isEmpty());

    // Taken from standard output, where help that was asked for belongs.
    const QByteArray text =
        runWithInput(QStringLiteral(VERLAXO_DECODE), {QStringLiteral("--help")}, {}).out;
    EXPECT_TRUE(text.contains("verlaxo-decode --extract [RESPONSE] [-d DIR]"))
        << text.toStdString();
}

} // namespace
