#include "textfile.h"

#include "bytebuffer.h"
#include "memorybudget.h"
#include "posixio.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>

QString readTextFile(const QString& path)
{
    return readTextFile(path, CodePage::system());
}

QString readTextFile(const QString& path, const CodePage& codePage)
{
    ByteBuffer bytes;
    {
        const FileDescriptor file = openFile(QFile::encodeName(path).constData(), O_RDONLY);
        if (!file.isOpen())
            throw inOutErrorForErrno(errno);
        // The bytes and their text (two bytes a character at most, for the code pages that read
        // in pieces) are held together for a moment.
        requireAvailableMemory(regularFileSize(file.get()) * 3);
        if (const int error = readAll(file.get(), bytes))
            throw inOutErrorForErrno(error);
    }
    return codePage.decode(bytes.data(), bytes.size());
}
