#pragma once

// A file replaced whole or not at all: the new content goes into a scratch file in the folder of
// the name, is made durable, and is renamed over the name. At every moment the name holds the
// old file exactly or the new one whole; a failure removes the scratch file and leaves the name
// as it was. The old file's permissions (and owner, where the system allows it) pass to the new
// one; its other hard links keep the old content, as the name now holds another file.
//
// The scratch file has no name (O_TMPFILE) where the file system offers that, and gets a hidden
// one (".NAME.XXXXXX") only between two calls made with SIGINT, SIGTERM and SIGHUP blocked, so
// that after a SIGKILL at most that one name remains. Elsewhere it has the hidden name from the
// start; removeScratchFilesOnSignals() makes those signals remove it before the program ends.

#include "base/exceptions.h"
#include "base/posixio.h"

#include <QByteArray>
#include <QString>

#include <cstddef>

// A name that holds neither a regular file nor a folder (a FIFO, a device, a symbolic link where
// one is not followed): it is never opened for writing and never replaced. The message reads
// "'NAME' is a FIFO, not a regular file; it was left as it is".
class ENotRegularFile : public Exception
{
public:
    using Exception::Exception;
};

// Raises EInOutError 5 "File access denied" for a folder, ENotRegularFile for anything else of
// `mode` (st_mode) that is not a regular file, named `shownName` in the message.
void refuseUnlessRegular(unsigned mode, const QString& shownName);

class FileReplacement
{
public:
    // A scratch file in the folder `folder` (a descriptor of it, which must outlive the object)
    // meant for `name`, relative to it (in a folder below it, of the same file system, that may
    // be made before the commit). `shownName` names the file in messages. Raises as
    // refuseUnlessRegular when `name` exists as anything but a regular file (a symbolic link
    // included: it is not followed), and the folder's EInOutError (inOutErrorForErrno) when it
    // refuses a new file.
    FileReplacement(int folder, QByteArray name, QString shownName);
    // An uncommitted scratch file goes, and the room it took.
    ~FileReplacement();
    FileReplacement(const FileReplacement&) = delete;
    FileReplacement& operator=(const FileReplacement&) = delete;

    const QByteArray& name() const { return name_; }
    // The bytes written so far.
    size_t size() const { return size_; }

    // Appends `size` bytes; a refusal raises its EInOutError (the scratch file stays, to go with
    // the object).
    void write(const char* bytes, size_t size);
    // Makes the content durable on its own (fdatasync); raises the EInOutError of a refusal.
    void flush();
    // Starts writing the content to the disk without waiting, so that a later flush of a whole
    // batch (flushFileSystem) finds most of it written.
    void startWriteback();
    // Puts the scratch file in the name's place, with the old file's permissions and owner, and
    // closes it. Raises as refuseUnlessRegular when the name now holds anything but a regular
    // file, the EInOutError of a refusal otherwise; the name is then as it was. The folder is not
    // flushed: see flushFolder.
    void commit();

private:
    void createNamed();
    void forget();

    int folder_;
    QByteArray name_;
    QString shownName_;
    FileDescriptor file_;
    QByteArray scratchName_; // empty for an unnamed scratch file
    int slot_ = -1;          // its entry for the signal handler
    size_t size_ = 0;
    bool committed_ = false;
};

// Makes the entries of the folder `folder` (a descriptor of it) durable (fsync); raises the
// EInOutError of a refusal.
void flushFolder(int folder);

// Makes the file data of the whole file system of `folder` durable at once (syncfs), for a batch
// of files; raises the EInOutError of a refusal.
void flushFileSystem(int folder);

// Makes SIGINT, SIGTERM and SIGHUP remove the named scratch files in progress, then end the
// program as the signal would.
void removeScratchFilesOnSignals();

// Opens the folder `path` for working in it (O_DIRECTORY, links followed); raises
// inOutErrorForErrno's EInOutError.
FileDescriptor openFolder(const QByteArray& path);
