// The saving road as verlaxo-decode drives it, against bad luck and against an attacker: signals
// at chosen moments of a large replace, two writers at once, links and FIFOs planted where a
// document goes, the bounds of --extract, names that are no UTF-8, a race to create the same
// folders, a text that is no gzip, and text from the response that would break a line.

#include "support/files.h"
#include "support/fixtures.h"
#include "support/process.h"
#include "support/responses.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kProgram = QStringLiteral(VERLAXO_DECODE);
const QByteArray kStatus = "verlaxo-decode: 138 Documento(s) localizado(s) (ultNSU "
                           "000000000016235, maxNSU 000000000016240)\n";

QProcessEnvironment environment(const QStringList& extra = {})
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    for (const QString& pair : extra)
        env.insert(pair.section(u'=', 0, 0), pair.section(u'=', 1));
    return env;
}

// Starts verlaxo-decode with `args`, its input written whole and closed.
void start(QProcess& p, const QStringList& args, const QByteArray& input,
           const QStringList& env = {})
{
    p.setProcessEnvironment(environment(env));
    p.start(kProgram, args);
    ASSERT_TRUE(p.waitForStarted());
    // Handed over now, not when the test next waits for the program.
    p.write(input);
    while (p.bytesToWrite() > 0 && p.waitForBytesWritten(60000)) {
    }
    p.closeWriteChannel();
}

Outcome run(const QStringList& args, const QByteArray& input)
{
    QProcess p;
    start(p, args, input);
    return outcomeOf(p);
}

QByteArray randomLetters(qsizetype size, quint32 seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator random(seed);
    for (char& c : bytes)
        c = char('a' + random.bounded(26));
    return bytes;
}

QStringList hiddenEntries(const QString& folder)
{
    return QDir(folder)
        .entryList(QDir::Hidden | QDir::Files | QDir::System)
        .filter(QRegularExpression(QStringLiteral("^\\.")));
}

// A signal at a chosen moment of replacing a file with a 256 MiB document: while its scratch
// file grows, or at the last moment between link and rename. The name holds the old file exactly
// or the new one whole; SIGINT and SIGTERM leave no scratch file, SIGKILL at most one hidden name.
TEST(Saving, SignalsDuringALargeReplace)
{
    QTemporaryDir dir;
    const qint64 size = qint64(256) << 20;
    const QByteArray text = base64Text(gzipOfZeros(size, "<nfeProc>")).toLatin1();
    const QString name = dir.filePath(QStringLiteral("nota.xml"));
    const QString marker = dir.filePath(QStringLiteral("paused"));

    const struct
    {
        const char* what;
        int signal;
        bool atRename; // else while the scratch file grows
        bool named;    // a named scratch file, as on a file system without unnamed ones
        bool replaced; // the new document is in place afterwards
        int leftovers; // hidden names afterwards
    } cases[] = {
        {"SIGINT while growing", SIGINT, false, false, false, 0},
        {"SIGTERM while growing, named", SIGTERM, false, true, false, 0},
        {"SIGKILL while growing", SIGKILL, false, false, false, 0},
        {"SIGKILL while growing, named", SIGKILL, false, true, false, 1},
        {"SIGINT at the rename", SIGINT, true, false, true, 0},
        {"SIGTERM at the rename, named", SIGTERM, true, true, true, 0},
        {"SIGKILL at the rename", SIGKILL, true, false, false, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        writeFile(name, "old content");
        for (const QString& hidden : hiddenEntries(dir.path()))
            QFile::remove(dir.filePath(hidden));
        QStringList env;
        if (c.atRename)
            env << QStringLiteral("VERLAXO_TEST_PAUSE_BEFORE_RENAME=") + marker;
        if (c.named)
            env << QStringLiteral("VERLAXO_TEST_NO_UNNAMED_SCRATCH=1");
        QProcess p;
        start(p, {QStringLiteral("-o"), name}, text, env);
        const qint64 pid = p.processId();
        if (c.atRename)
            ASSERT_TRUE(waitUntil([&] { return QFile::exists(marker); }));
        else
            ASSERT_TRUE(waitUntil([&] { return openFileSizeUnder(pid, dir.path()) > (4 << 20); }));
        ::kill(pid_t(pid), c.signal);
        QFile::remove(marker);
        ASSERT_TRUE(p.waitForFinished(60000));
        EXPECT_EQ(p.exitStatus(), QProcess::CrashExit);
        if (c.replaced) {
            EXPECT_EQ(QFileInfo(name).size(), size);
        } else {
            EXPECT_EQ(fileContents(name), QByteArray("old content"));
        }
        EXPECT_EQ(hiddenEntries(dir.path()).size(), c.leftovers)
            << hiddenEntries(dir.path()).join(' ').toStdString();
    }
}

// Two writers onto one name at once: the file is one of the two documents, whole.
TEST(Saving, TwoWritersAtOnce)
{
    QTemporaryDir dir;
    const QByteArray first = randomLetters(6 << 20, 1), second = randomLetters(6 << 20, 2);
    const QString name = dir.filePath(QStringLiteral("nota.xml"));
    const QByteArray response1 =
        retDistDFeInt(Service::NFe, docZip("1", "resNFe_v1.01.xsd", packed(first)));
    const QByteArray response2 =
        retDistDFeInt(Service::NFe, docZip("1", "resNFe_v1.01.xsd", packed(second)));
    for (int round = 0; round < 3; ++round) {
        writeFile(name, "old content");
        QProcess a, b;
        start(a, {QStringLiteral("-o"), name}, base64Text(gzipMember(first)).toLatin1());
        start(b, {QStringLiteral("-o"), name}, base64Text(gzipMember(second)).toLatin1());
        EXPECT_EQ(outcomeOf(a).exitCode, 0);
        EXPECT_EQ(outcomeOf(b).exitCode, 0);
        const QByteArray got = fileContents(name);
        EXPECT_TRUE(got == first || got == second);

        QProcess c, d;
        const QStringList args = {QStringLiteral("--extract"), QStringLiteral("-d"), dir.path()};
        start(c, args, response1);
        start(d, args, response2);
        EXPECT_EQ(outcomeOf(c).exitCode, 0);
        EXPECT_EQ(outcomeOf(d).exitCode, 0);
        const QByteArray extracted = fileContents(dir.filePath(QStringLiteral("1-resNFe.xml")));
        EXPECT_TRUE(extracted == first || extracted == second);
        EXPECT_TRUE(hiddenEntries(dir.path()).isEmpty());
    }
}

// Links and special files planted in DIR are reported and left alone, and nothing outside DIR
// is written; -o refuses a FIFO, a device or a folder at once and keeps a symbolic link it names.
TEST(Saving, LinksAndSpecialFilesWhereADocumentGoes)
{
    QTemporaryDir dir;
    const QString d = dir.filePath(QStringLiteral("notas"));
    QDir().mkpath(d);
    const QString outside = writeFile(dir.filePath(QStringLiteral("outside.xml")), "outside");
    auto at = [&](const char* name) { return QFile::encodeName(d + u'/' + QLatin1String(name)); };
    ASSERT_EQ(::symlink(QFile::encodeName(outside).constData(), at("1-resNFe.xml")), 0);
    ASSERT_EQ(
        ::symlink(QFile::encodeName(dir.filePath("nowhere.xml")).constData(), at("2-resNFe.xml")),
        0);
    ASSERT_EQ(::mkfifo(at("3-resNFe.xml"), 0644), 0);
    QDir(d).mkdir(QStringLiteral("4-resNFe.xml"));
    const QByteArray doc = resNFe(accessKeyFor(1));
    QByteArray zips;
    for (const char* nsu : {"1", "2", "3", "4", "5"})
        zips += docZip(nsu, "resNFe_v1.01.xsd", packed(doc));
    const Outcome r = run({QStringLiteral("--extract"), QStringLiteral("-d"), d},
                          retDistDFeInt(Service::NFe, zips));
    EXPECT_EQ(r.exitCode, 1);
    const QByteArray folder = QFile::encodeName(d) + '/';
    auto refused = [&](const char* nsu, const char* kind) {
        return "verlaxo-decode: NSU " + QByteArray(nsu) + ": '" + folder + nsu +
               "-resNFe.xml' is " + kind + ", not a regular file; it was left as it is.\n";
    };
    EXPECT_EQ(r.err, kStatus + refused("1", "a symbolic link") + refused("2", "a symbolic link") +
                         refused("3", "a FIFO") + "verlaxo-decode: NSU 4: File access denied.\n");
    EXPECT_TRUE(r.out.endsWith(folder + "5-resNFe.xml\n")) << r.out.toStdString();
    EXPECT_EQ(fileContents(outside), QByteArray("outside"));
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("nowhere.xml"))));

    // -o: a FIFO, a device (through a link) and a folder are refused before anything is read,
    // the folder with the system's answer.
    const QByteArray text = base64Text(gzipMember(doc)).toLatin1();
    const std::pair<const char*, QByteArray> refusals[] = {
        {"3-resNFe",
         "'" + folder + "3-resNFe.xml' is a FIFO, not a regular file; it was left as it is."},
        {"4-resNFe", "File access denied."},
    };
    for (const auto& [name, refusal] : refusals) {
        const Outcome o = run({QStringLiteral("-o"), d + u'/' + QLatin1String(name)}, text);
        EXPECT_EQ(o.exitCode, 1);
        EXPECT_EQ(o.err, "verlaxo-decode: " + refusal + '\n');
    }
    ASSERT_EQ(::symlink("/dev/null", at("device.xml")), 0);
    EXPECT_TRUE(run({QStringLiteral("-o"), d + QStringLiteral("/device")}, text)
                    .err.contains("is a device"));
    // A symbolic link named by -o stays, and the file it leads to gets the document.
    const Outcome linked = run({QStringLiteral("-o"), d + QStringLiteral("/1-resNFe.xml")}, text);
    EXPECT_EQ(linked.exitCode, 0) << linked.err.toStdString();
    EXPECT_EQ(fileContents(outside), doc);
    EXPECT_TRUE(QFileInfo(d + QStringLiteral("/1-resNFe.xml")).isSymLink());
    EXPECT_TRUE(hiddenEntries(d).isEmpty());
}

// --max-size bounds each document, --max-total what the response writes; a document over a bound
// is its own line and the rest are still written. A SIZE that is none is a usage error.
TEST(Saving, BoundsOfExtract)
{
    QTemporaryDir dir;
    const QByteArray small = randomLetters(1000, 3), large = randomLetters(3000, 4);
    const QByteArray response =
        retDistDFeInt(Service::NFe, docZip("1", "resNFe_v1.01.xsd", packed(small)) +
                                        docZip("2", "resNFe_v1.01.xsd", packed(large)) +
                                        docZip("3", "resNFe_v1.01.xsd", packed(small)) +
                                        docZip("4", "resNFe_v1.01.xsd", packed(small)));
    const struct
    {
        const char* what;
        QStringList bounds;
        QStringList written;
        QByteArray err;
    } cases[] = {
        {"--max-size",
         {"--max-size", "2K"},
         {"1-resNFe.xml", "3-resNFe.xml", "4-resNFe.xml"},
         "verlaxo-decode: NSU 2: the document is larger than --max-size (2048 bytes)\n"},
        {"--max-total",
         {"--max-total=4500"},
         {"1-resNFe.xml", "2-resNFe.xml"},
         "verlaxo-decode: NSU 3: the documents are larger than --max-total (4500 bytes) "
         "together.\nverlaxo-decode: NSU 4: the documents are larger than --max-total (4500 "
         "bytes) together.\n"},
        {"both in bounds",
         {"--max-size", "1M", "--max-total", "1G"},
         {"1-resNFe.xml", "2-resNFe.xml", "3-resNFe.xml", "4-resNFe.xml"},
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir out;
        const Outcome r = run(
            QStringList{QStringLiteral("--extract"), QStringLiteral("-d"), out.path()} + c.bounds,
            response);
        EXPECT_EQ(r.exitCode, c.err.isEmpty() ? 0 : 1);
        EXPECT_EQ(r.err.toStdString(), (kStatus + c.err).toStdString());
        EXPECT_EQ(QDir(out.path()).entryList(QDir::Files | QDir::Hidden), c.written);
    }
    for (const char* bad : {"12x", "", "-1", "1T", "K", "99999999999999999999"}) {
        const Outcome r = run(
            {QStringLiteral("--extract"), QStringLiteral("--max-size"), QString::fromLatin1(bad)},
            response);
        EXPECT_EQ(r.exitCode, 2) << bad;
        EXPECT_TRUE(r.err.startsWith("verlaxo-decode: option '--max-size' takes a size"));
    }
    EXPECT_EQ(run({QStringLiteral("--max-size"), QStringLiteral("1K")}, {}).exitCode, 2);
}

// Names from the command line reach the file system as their bytes.
TEST(Saving, NamesAreBytes)
{
    QTemporaryDir dir;
    const QString folder = dir.path();
    writeFile(dir.filePath(QStringLiteral("in.b64")), base64Text(gzipMember("<a/>")).toLatin1());
    const Outcome r = shell(
        QStringLiteral("cd \"$2\" && cp in.b64 \"$(printf 'in\\375.b64')\" && "
                       "\"$1\" -o \"$(printf 'bad\\377name')\" \"$(printf 'in\\375.b64')\" && "
                       "printf '%s' \"$3\" | \"$1\" --extract -d \"$(printf 'dir\\376')\" && "
                       "\"$1\" \"$(printf 'missing\\374')\""),
        {kProgram, folder,
         QString::fromLatin1(
             retDistDFeInt(Service::NFe, docZip("7", "resNFe_v1.01.xsd", packed("<b/>"))))});
    EXPECT_EQ(fileBytes(QFile::encodeName(folder) + "/bad\xffname.xml"), QByteArray("<a/>"));
    EXPECT_EQ(fileBytes(QFile::encodeName(folder) + "/dir\xfe/7-resNFe.xml"), QByteArray("<b/>"));
    EXPECT_EQ(r.out, QByteArray("7\tresNFe_v1.01.xsd\t-\t4\tdir\\xfe/7-resNFe.xml\n"));
    EXPECT_EQ(r.err, kStatus + "verlaxo-decode: cannot read 'missing\\xfc': No such file or "
                               "directory\n");
}

// Six runs creating the same missing folders at once, several rounds: none fails.
TEST(Saving, RacingToCreateTheSameFolders)
{
    const QByteArray text = base64Text(gzipMember("<a/>")).toLatin1();
    for (int round = 0; round < 5; ++round) {
        QTemporaryDir dir;
        QProcess runs[6];
        for (int i = 0; i < 6; ++i)
            start(runs[i],
                  {QStringLiteral("-o"), dir.filePath(QStringLiteral("a/b/c/d/e/f/nota%1").arg(i))},
                  text);
        for (QProcess& p : runs) {
            const Outcome r = outcomeOf(p);
            EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
        }
        EXPECT_EQ(QDir(dir.filePath(QStringLiteral("a/b/c/d/e/f"))).entryList(QDir::Files).size(),
                  6);
    }
}

// A text that is no gzip stream is not read to its end: an endless one through a pipe ends with
// the message of a short one, in little memory.
TEST(Saving, ATextThatIsNoGzipIsNotReadToItsEnd)
{
#if defined(__SANITIZE_ADDRESS__)
    // AddressSanitizer reserves more address space than the limit allows; the timeout alone
    // still tells an endless read.
    const QString limit;
#else
    const QString limit = QStringLiteral("prlimit --as=%1 ").arg(qint64(256) << 20);
#endif
    const Outcome r =
        shell(QStringLiteral("yes AAAA | %1timeout 60 \"$1\"; echo $?").arg(limit), {kProgram});
    EXPECT_EQ(r.err, QByteArray("verlaxo-decode: data error.\n"));
    EXPECT_EQ(r.out, QByteArray("1\n"));
}

// Text from the response that would break a line is written escaped: on standard output and on
// standard error alike.
TEST(Saving, TextFromTheResponseIsEscaped)
{
    QTemporaryDir dir;
    // Characters XML allows in an attribute or a text, but that break or disturb a line.
    const QByteArray response = retDistDFeInt(Service::NFe,
                                              docZip("12\xe2\x80\xa8"
                                                     "3",
                                                     "res&#9;NFe\\&#127;", packed("<a/>")) +
                                                  docZip("4\xc2\x85", "x", "not base64 at all"),
                                              "138",
                                              "linha\xc2\x90quebrada\xc2\x9b"
                                              "2J");
    const Outcome r =
        run({QStringLiteral("--extract"), QStringLiteral("-d"), dir.path()}, response);
    EXPECT_EQ(r.err, "verlaxo-decode: 138 linha\\u0090quebrada\\u009b2J (ultNSU 000000000016235, "
                     "maxNSU 000000000016240)\nverlaxo-decode: NSU 4\\u0085: data error.\n");
    EXPECT_EQ(r.out, "12\\u20283\tres\\u0009NFe\\\\\\u007f\t-\t4\t" +
                         QFile::encodeName(dir.path()) + "/doc-0001-documento.xml\n");
}

// A document far larger than the memory the program may take is inflated straight into its
// file, never held: it is written whole, and the documents after it are still read.
TEST(Saving, ADocumentLargerThanMemoryIsWrittenAsItInflates)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer reserves more address space than the limit allows";
#endif
    QTemporaryDir dir;
    const qint64 size = qint64(600) << 20;
    const QString response =
        writeFile(dir.filePath(QStringLiteral("r.xml")),
                  retDistDFeInt(Service::NFe,
                                docZip("1", "resNFe_v1.01.xsd", packed("<b/>")) +
                                    docZip("2", "procNFe_v4.00.xsd",
                                           base64Text(gzipOfZeros(size, "<nfeProc>")).toLatin1()) +
                                    docZip("3", "resNFe_v1.01.xsd", packed("<a/>"))));
    const Outcome r = shell(QStringLiteral("prlimit --as=%1 \"$1\" --extract \"$2\" -d \"$3\" "
                                           "--max-size 2G; echo $?")
                                .arg(qint64(256) << 20),
                            {kProgram, response, dir.filePath(QStringLiteral("out"))});
    EXPECT_TRUE(r.out.startsWith("1\tresNFe_v1.01.xsd"))
        << r.out.toStdString() << r.err.toStdString();
    EXPECT_TRUE(r.out.contains("\n2\tprocNFe_v4.00.xsd")) << r.out.toStdString();
    EXPECT_TRUE(r.out.contains("\n3\tresNFe_v1.01.xsd")) << r.out.toStdString();
    EXPECT_TRUE(r.out.endsWith("\n0\n")) << r.err.toStdString();
    EXPECT_GE(QFileInfo(dir.filePath(QStringLiteral("out/2-procNFe.xml"))).size(), size);
    EXPECT_EQ(fileContents(dir.filePath(QStringLiteral("out/3-resNFe.xml"))), QByteArray("<a/>"));
}

// Documents beyond the open-file limit go in several batches, every one written and reported.
TEST(Saving, ManyDocumentsInBatches)
{
    QTemporaryDir dir;
    QByteArray zips;
    for (int i = 1; i <= 700; ++i)
        zips += docZip(QByteArray::number(i), "resNFe_v1.01.xsd",
                       packed("<a>" + QByteArray::number(i) + "</a>"));
    const QString response =
        writeFile(dir.filePath(QStringLiteral("r.xml")), retDistDFeInt(Service::NFe, zips));
    const Outcome r = shell(QStringLiteral("prlimit --nofile=150:150 \"$1\" --extract \"$2\" -d "
                                           "\"$3\" | wc -l"),
                            {kProgram, response, dir.filePath(QStringLiteral("out"))});
    EXPECT_EQ(r.out.trimmed(), QByteArray("700")) << r.err.toStdString();
    EXPECT_EQ(QDir(dir.filePath(QStringLiteral("out"))).entryList(QDir::Files).size(), 700);
    EXPECT_EQ(fileContents(dir.filePath(QStringLiteral("out/700-resNFe.xml"))),
              QByteArray("<a>700</a>"));
}

} // namespace
