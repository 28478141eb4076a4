/*
 * Wraps the system calls so that callers see whole transfers and get 0 or an errno back. The
 * reading and writing loops retry on EINTR and return other failures as numbers, which
 * inOutErrorForErrno can turn into an exception. Descriptors from openFile close themselves, or
 * earlier through close when the result matters.
 */
#include "posixio.h"

#include "pagefaults.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

FileDescriptor::~FileDescriptor()
{
    if (fd_ >= 0)
        ::close(fd_);
}

int FileDescriptor::close() noexcept
{
    const int result = ::close(fd_);
    // Forgotten even on failure, or the destructor would close the number again, perhaps after it
    // was given to another file.
    fd_ = -1;
    return result == 0 ? 0 : errno;
}

FileDescriptor openFile(const char* path, int flags, unsigned mode)
{
    return FileDescriptor(::open(path, flags | O_CLOEXEC, mode_t(mode)));
}

size_t regularFileSize(int fd)
{
    struct stat st;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0)
        return size_t(st.st_size);
    // Files under /proc also land here, as they report size 0; readAll then just grows as it goes.
    return 0;
}

int readAll(int fd, ByteBuffer& into)
{
    if (const size_t size = regularFileSize(fd)) {
        // One byte more than the file, so that the read that finds its end needs no growth.
        into.reserve(into.size() + size + 1);
        populate(into.data() + into.size(), size);
    }
    for (;;) {
        // A read into no room returns 0, which would pass for the end of the file.
        into.reserveMore(1);
        const size_t before = into.size();
        into.resize(into.capacity());
        const ssize_t got = ::read(fd, into.data() + before, into.size() - before);
        // Cuts the size back to the bytes really read; a result of -1 adds none, and errno
        // survives because nothing is reallocated.
        into.resize(before + size_t(std::max<ssize_t>(got, 0)));
        if (got == 0)
            return 0;
        if (got < 0 && errno != EINTR)
            return errno;
    }
}

int readInPieces(int fd, size_t pieceSize,
                 const std::function<bool(const char* bytes, size_t size)>& take)
{
    const auto piece = std::make_unique<char[]>(pieceSize);
    for (;;) {
        // pieceSize must be above 0, or the first read returns 0 and passes for the end.
        const ssize_t got = ::read(fd, piece.get(), pieceSize);
        if (got == 0)
            return 0;
        if (got > 0) {
            if (!take(piece.get(), size_t(got)))
                return 0;
        } else if (errno != EINTR)
            return errno;
    }
}

int writeAll(int fd, const char* data, size_t size) noexcept
{
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        data += written;
        size -= size_t(written);
    }
    return 0;
}

EInOutError inOutErrorForErrno(int errnoValue)
{
    switch (errnoValue) {
    case ENOENT:
        return EInOutError(2);
    case ENOTDIR:
        return EInOutError(3);
    case EMFILE:
    case ENFILE:
        return EInOutError(4);
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS:
        return EInOutError(5);
    default:
        // Not through the table: errno 5 (EIO) is no access problem, 100 no end of file.
        return EInOutError(errnoValue, QStringLiteral("I/O error %1").arg(errnoValue));
    }
}

bool isDirectory(const QByteArray& path)
{
    struct stat st;
    return ::stat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode);
}
