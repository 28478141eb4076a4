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
        const FileDescriptor file(::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC));
        if (!file.isOpen())
            throw inOutErrorForErrno(errno);
        // The bytes and their text (two bytes a character at most, for the code pages that read
        // in pieces) are held together for a moment.
        struct stat st;
        if (::fstat(file.get(), &st) == 0 && S_ISREG(st.st_mode))
            requireAvailableMemory(size_t(st.st_size) * 3);
        if (const int error = readAll(file.get(), bytes))
            throw inOutErrorForErrno(error);
    }
    return codePage.decode(bytes.data(), bytes.size());
}
