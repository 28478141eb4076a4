#include "standardoutput.h"

#include "messages.h"

#include "base/posixio.h"
#include "conversion/gzipinflate.h"

#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <system_error>
#include <unistd.h>

namespace {

// Standard output where a failure can be undone, written a piece at a time.
class OutputPieces : public InflateSink
{
public:
    // Null when standard output is not such a place.
    static std::unique_ptr<OutputPieces> forStandardOutput()
    {
        struct stat st;
        if (::fstat(STDOUT_FILENO, &st) != 0)
            return nullptr;
        if (S_ISCHR(st.st_mode) && st.st_rdev == makedev(1, 3))
            return std::unique_ptr<OutputPieces>(new OutputPieces(-1, 0));
        if (!S_ISREG(st.st_mode))
            return nullptr;
        const int flags = ::fcntl(STDOUT_FILENO, F_GETFL);
        const off_t at = ::lseek(STDOUT_FILENO, 0, SEEK_CUR);
        if (flags < 0 || (!(flags & O_APPEND) && at != st.st_size))
            return nullptr; // writing there would overwrite bytes that a failure cannot restore
        return std::unique_ptr<OutputPieces>(new OutputPieces(at, st.st_size));
    }

    size_t take(const char* bytes, size_t size, bool) override
    {
        // Leaves the inflate loop by an exception of its own, told apart from decoding failures.
        if (const int err = writeAll(STDOUT_FILENO, bytes, size))
            throw std::system_error(err, std::generic_category());
        return size;
    }

    // Takes back what was written: the file gets its old length again.
    void undo() const
    {
        if (start_ < 0)
            return;
        if (::ftruncate(STDOUT_FILENO, oldSize_) == 0)
            ::lseek(STDOUT_FILENO, start_, SEEK_SET);
    }

private:
    OutputPieces(off_t start, off_t oldSize)
        : start_(start)
        , oldSize_(oldSize)
    {
    }
    off_t start_;
    off_t oldSize_;
};

// How the document went out: 0 or the errno of the refused write, and how the text ended.
struct Written
{
    int error = 0;
    Ending ending = Ending::Whole;
};

Written writeDocument(const ByteBuffer& compressed)
{
    if (auto pieces = OutputPieces::forStandardOutput()) {
        try {
            return {0, inflateFirstMember(compressed.data(), compressed.size(), *pieces)};
        } catch (const std::system_error& e) {
            pieces->undo();
            return {e.code().value(), Ending::Whole};
        } catch (...) {
            pieces->undo();
            throw;
        }
    }
    const Inflated document = inflateFirstMember(compressed.data(), compressed.size());
    return {writeAll(STDOUT_FILENO, document.document.data(), document.document.size()),
            document.ending};
}

} // namespace

int writeToStandardOutput(const ByteBuffer& compressed)
{
    const Written written = writeDocument(compressed);
    if (written.error) {
        printError(
            QStringLiteral("cannot write to standard output: %1").arg(errnoText(written.error)));
        return kExitFailure;
    }
    return reportCutShort(written.ending);
}
