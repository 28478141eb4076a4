#include "input.h"

#include "messages.h"

#include "conversion/posixio.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

bool isStandardInput(const QString& name)
{
    return name.isEmpty() || name == u"-";
}

bool readInput(const QString& name, ByteBuffer& into)
{
    int error = 0;
    if (isStandardInput(name)) {
        error = readAll(STDIN_FILENO, into);
    } else {
        const FileDescriptor file(
            ::open(QFile::encodeName(name).constData(), O_RDONLY | O_CLOEXEC));
        error = file.isOpen() ? readAll(file.get(), into) : errno;
    }
    if (error == 0)
        return true;
    const QString what =
        isStandardInput(name) ? QStringLiteral("standard input") : QStringLiteral("'%1'").arg(name);
    printError(QStringLiteral("verlaxo-decode: cannot read %1: %2").arg(what, errnoText(error)));
    return false;
}
