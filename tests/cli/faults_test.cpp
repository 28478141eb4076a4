// Faults of the machine, met through verlaxo-decode: a full file system, a read-only one, and
// too little memory. Each gives its exact message, and what was on disk before stays.

#include "support/files.h"
#include "support/fixtures.h"
#include "support/process.h"
#include "support/responses.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

namespace {

const QByteArray kStatus = "verlaxo-decode: 138 Documento(s) localizado(s) (ultNSU "
                           "000000000016235, maxNSU 000000000016240)\n";

// Runs `script` in a mount namespace of its own, where it may mount; empty when the sandbox
// allows none. The script gets $1 = verlaxo-decode, $2 = a folder to mount on, then `args`.
std::optional<Outcome> inMountNamespace(const QString& script, const QString& mountPoint,
                                        const QStringList& args)
{
    const Outcome probe = shell(QStringLiteral("unshare -m true"));
    if (probe.exitCode != 0)
        return std::nullopt;
    return shell(QStringLiteral("unshare -m sh -c '%1' sh \"$@\"").arg(script),
                 QStringList{QStringLiteral(VERLAXO_DECODE), mountPoint} + args);
}

// A full file system takes nothing: a new name is not made, an existing file keeps its old content
// exactly, and no scratch file stays; -o and --extract alike.
TEST(Faults, FullFileSystem)
{
    QTemporaryDir dir;
    QByteArray document(96 << 10, Qt::Uninitialized);
    QRandomGenerator random(32);
    for (char& c : document)
        c = char('A' + random.bounded(26));
    const QString doc = writeFile(dir.filePath(QStringLiteral("doc.b64")),
                                  base64Text(gzipMember(document)).toLatin1());
    const QString response =
        writeFile(dir.filePath(QStringLiteral("resposta.xml")),
                  retDistDFeInt(Service::NFe, docZip("1", "resNFe_v1.01.xsd", packed(document))));
    const QString mnt = dir.filePath(QStringLiteral("mnt"));
    QDir().mkpath(mnt);
    const QByteArray old(40 << 10, 'o');
    writeFile(dir.filePath(QStringLiteral("old")), old);

    const struct
    {
        const char* what;
        const char* run; // $1 the program, $2 the full file system, $3 -o's input, $4 the response
        const char* name;
        bool existing;
        QByteArray err;
    } cases[] = {
        {"-o, a new name", "\"$1\" -o \"$2/nota\" \"$3\"", "nota.xml", false,
         "verlaxo-decode: I/O error 28.\n"},
        {"-o, an existing file", "\"$1\" -o \"$2/nota\" \"$3\"", "nota.xml", true,
         "verlaxo-decode: I/O error 28.\n"},
        {"--extract, a new name", "\"$1\" --extract \"$4\" -d \"$2\"", "1-resNFe.xml", false,
         kStatus + "verlaxo-decode: NSU 1: I/O error 28.\n"},
        {"--extract, an existing file", "\"$1\" --extract \"$4\" -d \"$2\"", "1-resNFe.xml", true,
         kStatus + "verlaxo-decode: NSU 1: I/O error 28.\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString prepare =
            c.existing ? QStringLiteral("cp \"$5\" \"$2/%1\"; ").arg(QLatin1String(c.name))
                       : QString();
        const auto r = inMountNamespace(
            QStringLiteral("mount -t tmpfs -o size=64k tmpfs \"$2\" || exit 77; ") + prepare +
                QLatin1String(c.run) +
                QStringLiteral("; echo \"status $?\"; ls -A \"$2\"; cat \"$2/%1\" 2>/dev/null")
                    .arg(QLatin1String(c.name)),
            mnt, {doc, response, dir.filePath(QStringLiteral("old"))});
        if (!r || r->exitCode == 77)
            GTEST_SKIP() << "this sandbox mounts nothing";
        EXPECT_EQ(r->err, c.err);
        const QByteArray listed = c.existing ? QByteArray(c.name) + '\n' + old : QByteArray();
        EXPECT_EQ(r->out, "status 1\n" + listed);
    }
}

TEST(Faults, ReadOnlyFileSystem)
{
    QTemporaryDir dir;
    const QString doc = writeFile(dir.filePath(QStringLiteral("doc.b64")),
                                  base64Text(gzipMember("<a/>")).toLatin1());
    const QString ro = dir.filePath(QStringLiteral("ro"));
    QDir().mkpath(ro);
    writeFile(dir.filePath(QStringLiteral("ro/old.xml")), "old");
    const auto r = inMountNamespace(
        QStringLiteral("mount --bind \"$2\" \"$2\" && mount -o remount,ro,bind \"$2\" || exit 77; "
                       "\"$1\" -o \"$2/old.xml\" \"$3\"; echo \"replace $?\"; "
                       "\"$1\" -o \"$2/new\" \"$3\"; echo \"new $?\"; "
                       "\"$1\" -o \"$2/sub/new\" \"$3\"; echo \"folder $?\"; cat \"$2/old.xml\""),
        ro, {doc});
    if (!r || r->exitCode == 77)
        GTEST_SKIP() << "this sandbox mounts nothing";
    EXPECT_EQ(
        r->err,
        QByteArray("verlaxo-decode: File access denied.\nverlaxo-decode: File access denied.\n"
                   "verlaxo-decode: Erro na criação do diretório.\n"));
    EXPECT_EQ(r->out, QByteArray("replace 1\nnew 1\nfolder 1\nold"));
    EXPECT_EQ(QDir(ro).entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
              QStringList{QStringLiteral("old.xml")});
}

TEST(Faults, TooLittleMemory)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer reserves more address space than the limit allows";
#endif
    QTemporaryDir dir;
    // 1 GiB in about a megabyte of Base64, under a limit of 512 MiB of address space.
    const QByteArray head = "<nfeProc>";
    const QString bomb = writeFile(dir.filePath(QStringLiteral("bomb.b64")),
                                   base64Text(gzipOfZeros(qint64(1) << 30, head)).toLatin1());
    const QString limited = QStringLiteral("prlimit --as=%1 \"$1\"").arg(qint64(512) << 20);
    const QString program = QStringLiteral(VERLAXO_DECODE);

    // To a pipe the document must be held whole first: it cannot be.
    const Outcome piped = shell(limited + QStringLiteral(" \"$2\" | wc -c"), {program, bomb});
    EXPECT_EQ(piped.err, QByteArray("verlaxo-decode: Out of memory.\n"));
    EXPECT_EQ(piped.out.trimmed(), QByteArray("0"));

    // Into a file, or saved, it goes a piece at a time, and fits.
    const QString out = dir.filePath(QStringLiteral("bomb.out"));
    const Outcome streamed =
        shell(limited + QStringLiteral(" \"$2\" > \"$3\"; echo $?"), {program, bomb, out});
    EXPECT_EQ(streamed.out, QByteArray("0\n")) << streamed.err.toStdString();
    EXPECT_EQ(QFileInfo(out).size(), qint64(1) << 30);
    QFile::remove(out);

    const QString saved = dir.filePath(QStringLiteral("bomb.xml"));
    const Outcome save = shell(limited + QStringLiteral(" -o \"$3\" \"$2\"; echo $?"),
                               {program, bomb, dir.filePath(QStringLiteral("bomb"))});
    EXPECT_EQ(save.out, QByteArray("0\n")) << save.err.toStdString();
    EXPECT_EQ(QFileInfo(saved).size(), qint64(1) << 30);
    QFile file(saved);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.read(head.size() + 1), head + '\0');
    ASSERT_TRUE(file.seek((qint64(1) << 30) - 1));
    EXPECT_EQ(file.read(2), QByteArray(1, '\0'));
}

} // namespace
