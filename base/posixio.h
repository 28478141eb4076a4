#pragma once

// The POSIX calls on file descriptors, in one place: a descriptor owned by an object, reading and
// writing whole buffers through interruptions and short transfers, and the one mapping of errno
// to EInOutError. The files written (files/) and verlaxo-decode both go through here.

#include "bytebuffer.h"
#include "exceptions.h"

#include <QByteArray>

#include <cstddef>
#include <functional>
#include <utility>

// Owns a file descriptor (or none, when given a negative one) and closes it when it goes, so that
// it is released on every path.
class FileDescriptor
{
public:
    explicit FileDescriptor(int fd) noexcept
        : fd_(fd)
    {
    }
    ~FileDescriptor();
    FileDescriptor(FileDescriptor&& other) noexcept
        : fd_(std::exchange(other.fd_, -1))
    {
    }
    FileDescriptor& operator=(FileDescriptor&& other) noexcept
    {
        FileDescriptor gone(std::exchange(fd_, std::exchange(other.fd_, -1)));
        return *this;
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    int get() const noexcept { return fd_; }
    bool isOpen() const noexcept { return fd_ >= 0; }
    // Closes now and returns 0, or the errno of the failure: a close that fails can be the first
    // news of a write that never reached the disk. The descriptor is released either way.
    int close() noexcept;

private:
    int fd_;
};

// The one way a file is opened: `path` with `flags` (O_CLOEXEC added) and, for a new file,
// `mode`. The descriptor is not open when the system refused; errno says why.
FileDescriptor openFile(const char* path, int flags, unsigned mode = 0);

// The size of the file behind `fd` when it is a regular file; 0 for anything else (a pipe, a
// terminal) and when it cannot be looked at. Only a hint for reserving room: the file can change.
size_t regularFileSize(int fd);

// Reads `fd` to its end, appending to `into`; returns 0 or the errno of the failure, with what was
// read before it left in `into`. EINTR is retried. A regular file's room is reserved and made
// present at once. Raises EOutOfMemory when the buffer cannot grow.
int readAll(int fd, ByteBuffer& into);

// Reads `fd` to its end a piece at a time, handing each piece (at most `pieceSize` bytes) to
// `take` as it comes, so that what is read need not be held whole; returns 0 or the errno of the
// failure, after the pieces read before it. EINTR is retried. Reading stops early, with 0, when
// `take` returns false; what it raises leaves at once.
int readInPieces(int fd, size_t pieceSize,
                 const std::function<bool(const char* bytes, size_t size)>& take);

// Writes all `size` bytes at `data`, going on after short writes and EINTR; returns 0 or the errno
// of the refusal. What was written before a refusal stays written.
int writeAll(int fd, const char* data, size_t size) noexcept;

// The EInOutError for a failed system call: ENOENT 2, ENOTDIR 3, EMFILE and ENFILE 4, EACCES,
// EPERM, EISDIR and EROFS 5, each with the message of its code; any other errno keeps its own
// number and reads "I/O error <errno>".
EInOutError inOutErrorForErrno(int errnoValue);

// Whether `path` names a directory (through symbolic links); false when it cannot be looked at.
bool isDirectory(const QByteArray& path);
