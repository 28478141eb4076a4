#include "documentfile.h"

#include "blank.h"
#include "posixio.h"
#include "resultfile.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The deepest folder of `fileName`'s folder part that exists: every folder below it would be
// created on its file system. Empty when the name has no folder part that exists.
QString nearestExistingFolder(const QString& fileName)
{
    QString folder = fileName.left(fileName.lastIndexOf(QLatin1Char('/')) + 1);
    while (!folder.isEmpty()) {
        if (isDirectory(folder))
            return folder;
        folder.chop(1); // the "/" that ends it
        folder.truncate(folder.lastIndexOf(QLatin1Char('/')) + 1);
    }
    return {};
}

// An unnamed file that holds the document until it is known to be whole. The system removes it
// when it is closed, unless it was given a name.
class Scratch
{
public:
    // One in `folder`, or none where the file system has no unnamed files or refuses one.
    explicit Scratch(const QString& folder)
    {
        if (folder.isEmpty())
            return;
        const int fd =
            ::open(QFile::encodeName(folder).constData(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
        if (fd >= 0)
            file_.emplace(fd);
    }

    bool holdsDocument() const { return file_.has_value(); }

    // Appends a piece. A refusal gives the scratch file up, and the room it took with it.
    void append(const char* bytes, size_t size)
    {
        if (!file_)
            return;
        if (writeAll(file_->get(), bytes, size) != 0) {
            drop();
            return;
        }
        size_ += size;
    }

    void drop() { file_.reset(); }

    // Gives the document the name `finalName` if nothing bears it yet (not even a link to
    // nowhere); false when it cannot. A refused close, the last news of the writes, is raised.
    bool linkAs(const QString& finalName)
    {
        const QByteArray self = "/proc/self/fd/" + QByteArray::number(file_->get());
        if (::linkat(AT_FDCWD, self.constData(), AT_FDCWD, QFile::encodeName(finalName).constData(),
                     AT_SYMLINK_FOLLOW) != 0)
            return false;
        if (const int closeError = file_->close())
            throw inOutErrorForErrno(closeError);
        return true;
    }

    // Copies the document into `fd` from its first byte, leaving `fd`'s offset where it was;
    // gives 0 or the errno of the failure.
    int copyTo(int fd) const
    {
        loff_t from = 0;
        loff_t to = 0;
        while (size_t(from) < size_) {
            const ssize_t copied =
                ::copy_file_range(file_->get(), &from, fd, &to, size_ - size_t(from), 0);
            if (copied < 0 && errno == EINTR)
                continue;
            if (copied < 0)
                return errno;
            if (copied == 0)
                return EIO; // the scratch file is shorter than what was written to it
        }
        return 0;
    }

private:
    std::optional<FileDescriptor> file_;
    size_t size_ = 0;
};

// The first pass: learns whether the document is blank and keeps it in the scratch file.
class Proof : public InflateSink
{
public:
    explicit Proof(Scratch& scratch)
        : scratch_(scratch)
    {
    }

    bool blank() const { return blank_; }

    size_t take(const char* bytes, size_t size, bool) override
    {
        if (blank_)
            blank_ = isBlank(QByteArrayView(bytes, qsizetype(size)));
        scratch_.append(bytes, size);
        return size;
    }

private:
    Scratch& scratch_;
    bool blank_ = true;
};

// A refused write, carried out of the inflating that it stops.
struct WriteRefused
{
    int error;
};

class FileWriter : public InflateSink
{
public:
    explicit FileWriter(int fd)
        : fd_(fd)
    {
    }

    size_t take(const char* bytes, size_t size, bool) override
    {
        if (const int error = writeAll(fd_, bytes, size))
            throw WriteRefused{error};
        return size;
    }

private:
    int fd_;
};

} // namespace

DocumentSaved saveInflatedDocument(const QString& fileName, const InflateDocument& inflate)
{
    Scratch scratch(nearestExistingFolder(fileName));
    Proof proof(scratch);
    if (inflate(proof) == Ending::CutShort)
        return DocumentSaved::CutShort;
    if (proof.blank())
        return DocumentSaved::Blank;

    const QString finalName = prepareResultFile(fileName);
    if (scratch.holdsDocument() && scratch.linkAs(finalName))
        return DocumentSaved::Saved;
    // An existing file is written, not replaced, so that it stays the same file.
    FileDescriptor file = openResultFile(finalName);
    if (scratch.holdsDocument() && scratch.copyTo(file.get()) == 0) {
        closeResultFile(file, 0);
        return DocumentSaved::Saved;
    }
    // No copy: the document is inflated again, straight into the file, after the scratch file
    // has given back its room. A copy cut off halfway wrote the same bytes that now come again.
    scratch.drop();
    int writeError = 0;
    try {
        FileWriter writer(file.get());
        (void)inflate(writer);
    } catch (const WriteRefused& refused) {
        writeError = refused.error;
    }
    closeResultFile(file, writeError);
    return DocumentSaved::Saved;
}

DocumentSaved saveDocument(const QString& fileName, QByteArrayView document)
{
    return saveInflatedDocument(fileName, [document](InflateSink& sink) {
        sink.take(document.data(), size_t(document.size()), true);
        return Ending::Whole;
    });
}
