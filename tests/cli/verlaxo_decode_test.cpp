// verlaxo-decode as a user runs it: input from a file or standard input, the document on
// standard output or saved with -o, and every failure as one line on standard error.

#include "support/files.h"
#include "support/fixtures.h"
#include "support/process.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

namespace {

Outcome decode(const QStringList& args, const QByteArray& input = {}, const QString& workDir = {},
               const QString& locale = QStringLiteral("C.UTF-8"))
{
    return runWithInput(QStringLiteral(VERLAXO_DECODE), args, input, workDir, locale);
}

const QByteArray kDocument = sampleXml(20000) + "\xc3\xa7\xff\r\n";
const QByteArray kBase64 = base64Text(gzipMember(kDocument)).toLatin1();

TEST(VerlaxoDecode, WritesTheDocumentToStandardOutput)
{
    QTemporaryDir dir;
    const QString input = writeFile(dir.filePath("in.b64"), kBase64);

    for (const Outcome& r :
         {decode({}, kBase64), decode({"-"}, kBase64), decode({input}), decode({"--", input})}) {
        EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
        EXPECT_EQ(r.out, kDocument);
        EXPECT_TRUE(r.err.isEmpty());
    }
}

// The text is decoded as it is read: a large one, in lines and with the last group short, gives
// the same document from a pipe as from a file.
TEST(VerlaxoDecode, LargeTextsAreReadInPieces)
{
    QTemporaryDir dir;
    // Random bytes, which deflate cannot shorten.
    QByteArray document(5 << 20, Qt::Uninitialized);
    QRandomGenerator random(8);
    random.fillRange(reinterpret_cast<quint32*>(document.data()), document.size() / 4);
    const QByteArray plain = base64Text(gzipMember(document)).toLatin1();
    QByteArray text;
    for (qsizetype i = 0; i < plain.size(); i += 77)
        text += plain.mid(i, 77) + "\r\n";
    text.replace('=', "");
    ASSERT_GT(text.size(), 4 << 20);
    QFile input(dir.filePath("in.b64"));
    ASSERT_TRUE(input.open(QIODevice::WriteOnly));
    input.write(text);
    input.close();

    for (const Outcome& r : {decode({}, text), decode({input.fileName()})}) {
        EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
        EXPECT_TRUE(r.out == document);
    }
    EXPECT_EQ(decode({"-o", dir.filePath("nota"), input.fileName()}).exitCode, 0);
    EXPECT_TRUE(fileContents(dir.filePath("nota.xml")) == document);
}

TEST(VerlaxoDecode, SavesWithTheWindowsRules)
{
    QTemporaryDir dir;
    // Bytes that are no UTF-8 still come back unchanged through the text.
    const Outcome r = decode({"-o", dir.filePath("novo/sub/nota")}, kBase64);
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.isEmpty());
    EXPECT_TRUE(r.err.isEmpty());
    EXPECT_EQ(fileContents(dir.filePath("novo/sub/nota.xml")), kDocument);

    // Names are taken from the current folder; the code page is the locale's.
    const Outcome latin =
        decode({"--output", "latin.XML"}, base64Text(gzipMember("a\xc3\xa7\xc3\xa3o")).toLatin1(),
               dir.path(), QStringLiteral("C"));
    EXPECT_EQ(latin.exitCode, 0) << latin.err.toStdString();
    EXPECT_EQ(fileContents(dir.filePath("latin.XML")), QByteArray("a\xc3\xa7\xc3\xa3o"));
}

TEST(VerlaxoDecode, FailuresAreOneLineOnStandardError)
{
    QTemporaryDir dir;
    QFile blocker(dir.filePath("dados.txt"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    ASSERT_TRUE(QDir(dir.path()).mkdir("folder.xml"));
    const QByteArray blankDocument = base64Text(gzipMember(" \r\n\t ")).toLatin1();

    const struct
    {
        const char* what;
        QStringList args;
        QByteArray input;
        QByteArray err;
    } cases[] = {
        {"blank input", {}, " \r\n\t ", "verlaxo-decode: Informar mensagem para conversão\n"},
        {"empty input", {}, "", "verlaxo-decode: Informar mensagem para conversão\n"},
        {"not gzip", {}, "SGVsbG8gd29ybGQ=", "verlaxo-decode: data error.\n"},
        {"blank result saved",
         {"-o", dir.filePath("blank")},
         blankDocument,
         "verlaxo-decode: Informar mensagem para conversão\n"},
        {"folder not creatable",
         {"-o", dir.filePath("dados.txt/nota")},
         kBase64,
         "verlaxo-decode: Erro na criação do diretório.\n"},
        {"a folder at the name",
         {"-o", dir.filePath("folder")},
         kBase64,
         "verlaxo-decode: File access denied.\n"},
        {"name over the limit",
         {"-o", dir.filePath(QString(260, u'n'))},
         kBase64,
         "verlaxo-decode: Invalid filename.\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Outcome r = decode(c.args, c.input);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_TRUE(r.out.isEmpty());
        EXPECT_EQ(r.err, c.err);
    }
    // Nothing was written on the way.
    EXPECT_FALSE(QFile::exists(dir.filePath("blank.xml")));
    // A blank result passes through standard output unchanged: only saving needs a text.
    EXPECT_EQ(decode({}, blankDocument).out, QByteArray(" \r\n\t "));
}

// Where the document goes out a piece at a time, a failure after the first pieces leaves the
// file as it was.
TEST(VerlaxoDecode, RedirectedOutputIsWholeOrAsItWas)
{
    QTemporaryDir dir;
    const QByteArray big = sampleXml(3 << 20);
    GzipOptions wrongCrc;
    wrongCrc.crcDelta = 1;
    const QString good =
        writeFile(dir.filePath("good.b64"), base64Text(gzipMember(big)).toLatin1());
    const QString bad =
        writeFile(dir.filePath("bad.b64"), base64Text(gzipMember(big, wrongCrc)).toLatin1());
    const QString program = QStringLiteral(VERLAXO_DECODE);
    const QString out = dir.filePath("out.xml");

    EXPECT_EQ(shell(program + " " + good + " > " + out).exitCode, 0);
    EXPECT_EQ(fileContents(out), big);
    EXPECT_EQ(shell(program + " " + good + " >> " + out).exitCode, 0);
    EXPECT_EQ(fileContents(out), big + big);

    writeFile(out, "kept");
    const Outcome appended = shell(program + " " + bad + " >> " + out);
    EXPECT_EQ(appended.exitCode, 1);
    EXPECT_EQ(appended.err, QByteArray("verlaxo-decode: data error.\n"));
    EXPECT_EQ(fileContents(out), QByteArray("kept"));
    EXPECT_EQ(shell(program + " " + bad + " > " + out).exitCode, 1);
    EXPECT_EQ(fileContents(out), QByteArray());

    EXPECT_EQ(shell(program + " " + good + " > /dev/null").exitCode, 0);
    const Outcome piped = shell(program + " " + bad + " | wc -c");
    EXPECT_EQ(piped.out.trimmed(), QByteArray("0"));
    EXPECT_EQ(shell(program + " " + good + " | wc -c").out.trimmed(),
              QByteArray::number(big.size()));
}

// A text that ends before the document does gives what it holds, as gzip -dc does, and says so;
// it never replaces a saved file. Bytes after a whole document change nothing.
TEST(VerlaxoDecode, TextsCutShortAreReported)
{
    QTemporaryDir dir;
    const QByteArray cutMessage =
        "verlaxo-decode: O texto termina antes do fim do documento: o resultado está incompleto.\n";
    const QByteArray noDocument = "verlaxo-decode: O texto não contém um documento compactado.\n";
    const QByteArray member = gzipMember(kDocument);
    const QByteArray inData = base64Text(member.left(member.size() / 2)).toLatin1();
    const QByteArray inTrailer = base64Text(member.left(member.size() - 2)).toLatin1();
    const QString saved = dir.filePath("nota.xml");
    writeFile(saved, "old content");

    const struct
    {
        const char* what;
        QByteArray input;
        int exitCode;
        QByteArray err;
    } cases[] = {
        {"cut in the header", "H4sIAAAA", 1, cutMessage},
        {"cut after the signature", "H4s", 1, cutMessage},
        {"cut in the data", inData, 1, cutMessage},
        {"cut in the trailer", inTrailer, 1, cutMessage},
        {"only '=' signs", "====\n==", 1, noDocument},
        {"no Base64 symbol", "!!! ???", 1, noDocument},
        {"one byte's symbols", "H4==", 1, noDocument},
        {"whole, with bytes after it", base64Text(member + "trailing").toLatin1(), 0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const bool failed = c.exitCode != 0;
        const Outcome piped = decode({}, c.input);
        EXPECT_EQ(piped.exitCode, c.exitCode);
        EXPECT_EQ(piped.err, c.err);
        EXPECT_TRUE(kDocument.startsWith(piped.out));
        if (c.input == inTrailer) {
            EXPECT_EQ(piped.out, kDocument);
        }
        // The same through a file written a piece at a time.
        const QString input = writeFile(dir.filePath("in.b64"), c.input);
        const Outcome toFile =
            shell(QStringLiteral(VERLAXO_DECODE) + " " + input + " > " + dir.filePath("out.xml"));
        EXPECT_EQ(toFile.exitCode, c.exitCode);
        EXPECT_EQ(fileContents(dir.filePath("out.xml")), piped.out);

        const Outcome save = decode({"-o", saved}, c.input);
        EXPECT_EQ(save.exitCode, c.exitCode);
        EXPECT_EQ(save.err, c.err);
        EXPECT_TRUE(save.out.isEmpty());
        EXPECT_EQ(fileContents(saved), failed ? QByteArray("old content") : kDocument);
    }
    // What the text holds comes out: more than nothing, less than the document.
    const QByteArray part = decode({}, inData).out;
    EXPECT_FALSE(part.isEmpty());
    EXPECT_LT(part.size(), kDocument.size());
}

// -o creates or replaces a file only with a whole document: a text cut short, corrupt or blank
// leaves an existing file as it was and creates no file or folder. A whole one is written into
// the existing file, which stays the same file.
TEST(VerlaxoDecode, SavingReplacesOnlyWithAWholeDocument)
{
    QTemporaryDir dir;
    const QByteArray big = sampleXml(3 << 20);
    const QByteArray member = gzipMember(big);
    GzipOptions wrongCrc;
    wrongCrc.crcDelta = 1;
    const QString saved = dir.filePath("nota.xml");
    QFile old(saved);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("old content");
    old.close();
    ASSERT_EQ(::link(QFile::encodeName(saved).constData(),
                     QFile::encodeName(dir.filePath("other.xml")).constData()),
              0);
    struct stat before = {};
    ::stat(QFile::encodeName(saved).constData(), &before);

    const struct
    {
        const char* what;
        QByteArray input;
        QByteArray err;
    } cases[] = {
        {"cut short", base64Text(member.left(member.size() / 2)).toLatin1(),
         "verlaxo-decode: O texto termina antes do fim do documento: o resultado está "
         "incompleto.\n"},
        {"corrupt", base64Text(gzipMember(big, wrongCrc)).toLatin1(),
         "verlaxo-decode: data error.\n"},
        {"blank", base64Text(gzipMember("\r\n \t")).toLatin1(),
         "verlaxo-decode: Informar mensagem para conversão\n"},
    };
    const QStringList entries = QDir(dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (const QString& name : {saved, dir.filePath("novo/nota")}) {
            const Outcome r = decode({"-o", name}, c.input);
            EXPECT_EQ(r.exitCode, 1);
            EXPECT_EQ(r.err, c.err);
            EXPECT_EQ(fileContents(saved), QByteArray("old content"));
            EXPECT_EQ(QDir(dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), entries);
        }
    }

    // A whole document replaces the file by another with its permissions; the other hard link
    // keeps the old file.
    ::chmod(QFile::encodeName(saved).constData(), 0604);
    const Outcome whole = decode({"-o", saved}, base64Text(member).toLatin1());
    EXPECT_EQ(whole.exitCode, 0) << whole.err.toStdString();
    EXPECT_TRUE(fileContents(saved) == big);
    EXPECT_EQ(fileContents(dir.filePath("other.xml")), QByteArray("old content"));
    struct stat after = {};
    ::stat(QFile::encodeName(saved).constData(), &after);
    EXPECT_NE(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mode & 07777, 0604u);
}

TEST(VerlaxoDecode, UnreadableInputIsNamed)
{
    const Outcome missing = decode({"/nonexistent/verlaxo.b64"});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_EQ(
        missing.err,
        QByteArray(
            "verlaxo-decode: cannot read '/nonexistent/verlaxo.b64': No such file or directory\n"));
    const Outcome folder = decode({"/"});
    EXPECT_EQ(folder.exitCode, 1);
    EXPECT_TRUE(folder.err.startsWith("verlaxo-decode: cannot read '/'"))
        << folder.err.toStdString();
}

TEST(VerlaxoDecode, OptionsAndUsage)
{
    const Outcome version = decode({"--version"});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.out, QByteArray("verlaxo-decode 1.0.0\n"));
    const Outcome help = decode({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_TRUE(help.out.startsWith("usage: verlaxo-decode")) << help.out.toStdString();
    // The exit statuses are listed, and where a failure can leave output.
    for (const char* line : {"  0  the whole document", "  1  a failure", "  2  a usage error",
                             "a failure writes nothing there"})
        EXPECT_TRUE(help.out.contains(line)) << line;

    const struct
    {
        QStringList args;
        const char* wrong;
    } cases[] = {
        {{"--bogus"}, "unknown option '--bogus'"},
        {{"--bogus=1"}, "unknown option '--bogus'"},
        {{"-x"}, "unknown option '-x'"},
        {{"-o"}, "option '-o' needs a file name"},
        {{"--output"}, "option '--output' needs a file name"},
        {{"--version=2"}, "option '--version' takes no value"},
        {{"a", "b"}, "too many inputs"},
        {{"-o", "nota", "a", "--", "b"}, "too many inputs"},
        {{"--extract", "-o", "nota"}, "option '-o' does not go with --extract"},
        {{"-d", "notas"}, "option '-d' goes only with --extract"},
        {{"--extract", "-d"}, "option '-d' needs a folder name"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        const Outcome r = decode(c.args, kBase64);
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_EQ(r.err, QByteArray("verlaxo-decode: ") + c.wrong +
                             "\nTry 'verlaxo-decode --help' for more information.\n");
        EXPECT_TRUE(r.out.isEmpty());
    }
}

} // namespace
