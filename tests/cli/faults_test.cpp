// Faults of the machine, met through verlaxo-decode: a full file system, a read-only one, and
// too little memory. Each gives its exact message, and what was on disk before stays.

#include "support/files.h"
#include "support/fixtures.h"
#include "support/process.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

namespace {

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

TEST(Faults, FullFileSystem)
{
    QTemporaryDir dir;
    const QString big = writeFile(dir.filePath(QStringLiteral("big.b64")),
                                  base64Text(gzipMember(sampleXml(200000))).toLatin1());
    const QString small = writeFile(dir.filePath(QStringLiteral("small.b64")),
                                    base64Text(gzipMember("<a/>")).toLatin1());
    const QString mnt = dir.filePath(QStringLiteral("mnt"));
    QDir().mkpath(mnt);
    const auto r =
        inMountNamespace(QStringLiteral("mount -t tmpfs -o size=64k tmpfs \"$2\" || exit 77; "
                                        "\"$1\" -o \"$2/fits\" \"$4\"; echo \"fits $?\"; "
                                        "\"$1\" -o \"$2/nota\" \"$3\"; echo \"full $?\"; "
                                        "stat -c \"%n %s\" \"$2/fits.xml\" \"$2/nota.xml\""),
                         mnt, {big, small});
    if (!r || r->exitCode == 77)
        GTEST_SKIP() << "this sandbox mounts nothing";
    EXPECT_EQ(r->err, QByteArray("verlaxo-decode: I/O error 28.\n"));
    const QList<QByteArray> lines = r->out.trimmed().split('\n');
    ASSERT_EQ(lines.size(), 4) << r->out.toStdString();
    EXPECT_EQ(lines[0], QByteArray("fits 0"));
    EXPECT_EQ(lines[1], QByteArray("full 1"));
    EXPECT_EQ(lines[2], (mnt + QStringLiteral("/fits.xml 4")).toUtf8());
    // What was written before the disk filled stays: nothing is deleted after a failure.
    EXPECT_TRUE(lines[3].startsWith((mnt + QStringLiteral("/nota.xml ")).toUtf8()));
}

// Replacing a file needs no more room than the new document: when an unnamed copy beside the old
// file does not fit, the document is written straight into the file, as its old room is freed.
TEST(Faults, ReplacingAFileOnAFullFileSystem)
{
    QTemporaryDir dir;
    QByteArray document(32 << 10, Qt::Uninitialized);
    QRandomGenerator random(32);
    for (char& c : document)
        c = char('A' + random.bounded(26));
    const QString doc = writeFile(dir.filePath(QStringLiteral("doc.b64")),
                                  base64Text(gzipMember(document)).toLatin1());
    const QString mnt = dir.filePath(QStringLiteral("mnt"));
    QDir().mkpath(mnt);
    const auto r =
        inMountNamespace(QStringLiteral("mount -t tmpfs -o size=64k tmpfs \"$2\" || exit 77; "
                                        "head -c 40960 /dev/zero > \"$2/old.xml\"; "
                                        "\"$1\" -o \"$2/old.xml\" \"$3\"; echo \"replace $?\"; "
                                        "cat \"$2/old.xml\"; ls -A \"$2\""),
                         mnt, {doc});
    if (!r || r->exitCode == 77)
        GTEST_SKIP() << "this sandbox mounts nothing";
    EXPECT_TRUE(r->err.isEmpty()) << r->err.toStdString();
    EXPECT_EQ(r->out, "replace 0\n" + document + "old.xml\n");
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
