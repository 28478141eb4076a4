#include "input.h"

#include "messages.h"

#include "base/posixio.h"
#include "conversion/utf8.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

bool isStandardInput(const QByteArray& name)
{
    return name.isEmpty() || name == "-";
}

QString inputName(const QByteArray& name)
{
    return isStandardInput(name) ? QStringLiteral("standard input")
                                 : QStringLiteral("'%1'").arg(printable(name));
}

namespace {

// Large enough that reads cost little, small enough to stay in the cache until it is decoded.
constexpr size_t kPiece = size_t{256} << 10;

int readText(int fd, CompressedInput& into)
{
    // A file's room is reserved once its first piece looks like a document, not before.
    size_t unexpected = regularFileSize(fd);
    return readInPieces(fd, kPiece, [&](const char* text, size_t size) {
        into.append(text, size);
        if (into.isNoGzip())
            return false;
        if (unexpected > size)
            into.expect(unexpected - size);
        unexpected = 0;
        return true;
    });
}

} // namespace

bool readInput(const QByteArray& name, CompressedInput& into)
{
    int error = 0;
    if (isStandardInput(name)) {
        error = readText(STDIN_FILENO, into);
    } else {
        const FileDescriptor file = openFile(name.constData(), O_RDONLY);
        error = file.isOpen() ? readText(file.get(), into) : errno;
    }
    if (error == 0)
        return true;
    printError(QStringLiteral("cannot read %1: %2").arg(inputName(name), errnoText(error)));
    return false;
}
