/*
 * Reads, writes and lists files for the tests, and runs work in a forked child whose privileges or
 * mounts have been changed. The two public runners differ only in the preparation they hand to
 * `inChild`, which passes the result back as text through a pipe. Nothing else the work changes in
 * memory reaches the parent, test failures recorded there included.
 */
#include "files.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>

#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

QByteArray fileContents(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

QByteArray fileBytes(const QByteArray& path)
{
    // QFile takes its name as a QString, which cannot carry arbitrary bytes, so the file is opened
    // by descriptor. QFile closes it once its own open succeeds; until then it must be closed by
    // hand.
    QFile f;
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || !f.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        if (fd >= 0)
            ::close(fd);
        return "<missing>";
    }
    return f.readAll();
}

QString writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size())
        << path.toStdString();
    return path;
}

QStringList treeEntries(const QString& root)
{
    QStringList found;
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QString rel = QDir(root).relativeFilePath(it.filePath());
        // A link to a folder is listed without the slash.
        found << (it.fileInfo().isDir() && !it.fileInfo().isSymLink() ? rel + u'/' : rel);
    }
    found.sort();
    return found;
}

namespace {

// Runs `work` in a forked child after `prepare` (which gives false when it cannot); gives what
// `work` returned, "<unprepared>" when `prepare` failed, or "<child failed>".
QString inChild(const std::function<bool()>& prepare, const std::function<QString()>& work)
{
    int fds[2];
    if (::pipe(fds) != 0)
        return QStringLiteral("<pipe>");
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(fds[0]);
        // Exit code 3 tells the parent that preparing failed. `_exit` skips the exit handlers and
        // buffered output inherited from the parent.
        if (!prepare())
            ::_exit(3);
        const QByteArray result = work().toUtf8();
        const ssize_t ignored = ::write(fds[1], result.constData(), size_t(result.size()));
        (void)ignored;
        ::_exit(0);
    }
    ::close(fds[1]);
    QByteArray result;
    char buffer[512];
    // Reads to the end before waiting, as a child with more output than the pipe holds would block
    // forever. The end only comes because the parent closed its own writing side.
    for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;)
        result.append(buffer, n);
    ::close(fds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 3)
        return QStringLiteral("<unprepared>");
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return QStringLiteral("<child failed>");
    return QString::fromUtf8(result);
}

} // namespace

QString withoutPrivileges(const std::function<QString()>& work)
{
    return inChild(
        [] {
            // The user id goes last: without root the other two calls would be refused.
            return ::geteuid() != 0 ||
                   (::setgroups(0, nullptr) == 0 && ::setgid(65534) == 0 && ::setuid(65534) == 0);
        },
        work);
}

std::optional<QString> onSmallTmpfs(const QString& mountPoint, qint64 bytes,
                                    const std::function<QString()>& work)
{
    const QString result = inChild(
        [&] {
            const QByteArray options = "size=" + QByteArray::number(bytes);
            // Making the mounts private keeps the tmpfs from spreading to the parent's namespace.
            return ::unshare(CLONE_NEWNS) == 0 &&
                   ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
                   ::mount("tmpfs", QFile::encodeName(mountPoint).constData(), "tmpfs", 0,
                           options.constData()) == 0;
        },
        work);
    if (result == u"<unprepared>")
        return std::nullopt;
    return result;
}
