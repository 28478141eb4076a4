#include "input.h"

#include "messages.h"

#include "conversion/posixio.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

bool isStandardInput(const QString& name)
{
    return name.isEmpty() || name == u"-";
}

namespace {

// Large enough that reads cost little, small enough to stay in the cache until it is decoded.
constexpr size_t kPiece = size_t{256} << 10;

int readText(int fd, CompressedInput& into)
{
    struct stat st;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0)
        into.expect(size_t(st.st_size));
    return readInPieces(fd, kPiece,
                        [&](const char* text, size_t size) { into.append(text, size); });
}

} // namespace

bool readInput(const QString& name, CompressedInput& into)
{
    int error = 0;
    if (isStandardInput(name)) {
        error = readText(STDIN_FILENO, into);
    } else {
        const FileDescriptor file(
            ::open(QFile::encodeName(name).constData(), O_RDONLY | O_CLOEXEC));
        error = file.isOpen() ? readText(file.get(), into) : errno;
    }
    if (error == 0)
        return true;
    const QString what =
        isStandardInput(name) ? QStringLiteral("standard input") : QStringLiteral("'%1'").arg(name);
    printError(QStringLiteral("cannot read %1: %2").arg(what, errnoText(error)));
    return false;
}
