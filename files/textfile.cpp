#include "textfile.h"

#include "base/bytebuffer.h"
#include "base/memorybudget.h"
#include "base/posixio.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>

namespace {

// The file as a failure names it: "nota.b64" for "/home/ana/nota.b64", "tmp" for "/tmp/". A
// person who dropped a file or typed its name knows where it is; its name says which one failed.
QString shownName(QString path)
{
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path == u"/" ? path : path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

// Not an errno: a file that is there and could be opened, but is no regular file.
constexpr int kNotRegular = -1;

EInOutError failureFor(const QString& path, int errnoValue)
{
    const EInOutError plain = inOutErrorForErrno(errnoValue == kNotRegular ? EACCES : errnoValue);
    const QString name = shownName(path);
    if (name.isEmpty())
        return plain;
    // The table says "File access denied" for a folder or a pipe, which sends a person to its
    // rights.
    const QString reason = errnoValue == EISDIR        ? QStringLiteral("Is a directory")
                           : errnoValue == kNotRegular ? QStringLiteral("Not a regular file")
                                                       : plain.message();
    return EInOutError(plain.ErrorCode, name + QStringLiteral(": ") + reason);
}

} // namespace

QString readTextFile(const QString& path)
{
    return readTextFile(path, CodePage::system());
}

QString readTextFile(const QString& path, const CodePage& codePage)
{
    ByteBuffer bytes;
    {
        // Without blocking: opening a named pipe waits for a writer, which may never come. A
        // pipe, a device or a socket is then refused: its reading may never end either.
        const FileDescriptor file =
            openFile(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK);
        if (!file.isOpen())
            throw failureFor(path, errno);
        struct stat st;
        if (::fstat(file.get(), &st) != 0)
            throw failureFor(path, errno);
        if (S_ISDIR(st.st_mode))
            throw failureFor(path, EISDIR);
        if (!S_ISREG(st.st_mode))
            throw failureFor(path, kNotRegular);
        requireAvailableMemory(regularFileSize(file.get()) * 3);
        // The bytes and their text (two bytes a character at most, for the code pages that read
        // in pieces) are held together for a moment.
        if (const int error = readAll(file.get(), bytes))
            throw failureFor(path, error);
    }
    return codePage.decode(bytes.data(), bytes.size());
}
