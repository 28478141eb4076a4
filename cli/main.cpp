// verlaxo-decode: the decoding road and the result file without a window.

#include "conversion/blank.h"
#include "conversion/bytebuffer.h"
#include "conversion/codepage.h"
#include "conversion/decoding.h"
#include "conversion/exceptions.h"
#include "conversion/memorybudget.h"
#include "conversion/resultfile.h"
#include "conversion/resultstream.h"

#include <QDir>
#include <QFile>
#include <QString>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <new>
#include <optional>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <system_error>
#include <unistd.h>

namespace {

constexpr const char* kUsage = "usage: verlaxo-decode [-o NAME] [INPUT]\n";
constexpr const char* kHelp =
    "usage: verlaxo-decode [-o NAME] [INPUT]\n"
    "\n"
    "Reads a Base64 text of a gzip stream from the file INPUT (standard input when INPUT is\n"
    "absent or \"-\") and writes the document it holds, byte for byte, to standard output.\n"
    "\n"
    "  -o, --output NAME  save the document as Verlaxo's window does instead: missing\n"
    "                     directories are created, \".xml\" is appended unless the name ends\n"
    "                     in it, the text is written in the locale's character set\n"
    "  -h, --help         show this help\n"
    "      --version      show the version\n"
    "\n"
    "Exit status: 0 on success, 1 when nothing could be decoded or saved, 2 on a usage error.\n";
constexpr const char* kBlankNotice = "Informar mensagem para conversão";

struct Options
{
    QString input; // empty or "-": standard input
    std::optional<QString> output;
};

void printError(const QString& text)
{
    const QByteArray line = text.toUtf8() + '\n';
    std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
}

// Reads the whole of `fd`; returns 0 or the errno of the failure.
int readAll(int fd, ByteBuffer& into)
{
    struct stat st;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
        into.reserve(size_t(st.st_size) + 1);
        populate(into.data(), size_t(st.st_size));
    }
    for (;;) {
        if (into.size() == into.capacity())
            into.reserve(std::max<size_t>(into.capacity() * 2, 1 << 20));
        const size_t before = into.size();
        into.resize(into.capacity());
        const ssize_t got = ::read(fd, into.data() + before, into.size() - before);
        into.resize(before + size_t(std::max<ssize_t>(got, 0)));
        if (got == 0)
            return 0;
        if (got < 0 && errno != EINTR)
            return errno;
    }
}

int writeAll(int fd, const char* p, size_t left)
{
    while (left > 0) {
        const ssize_t written = ::write(fd, p, left);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        p += written;
        left -= size_t(written);
    }
    return 0;
}

// Standard output takes the document a piece at a time when a failure can be undone there:
// /dev/null, or a regular file written at its end, which is cut back to its old length. Anywhere
// else (a pipe, a terminal) a failure must leave nothing behind, so the document is held whole
// first.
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

// The blank test on the text's bytes: in UTF-8 every character above U+0020 has a byte above 0x20.
bool isBlank(const char* p, size_t n)
{
    return std::all_of(p, p + n, [](char c) { return static_cast<unsigned char>(c) <= 0x20; });
}

// Gives the exit code for a document that ended as `ending`, after telling of a cut.
int reportCutShort(Ending ending)
{
    if (ending == Ending::Whole)
        return 0;
    printError(QStringLiteral("verlaxo-decode: ") + cutShortMessage());
    return 1;
}

// The save dialog hands over full paths; a name given here is taken from the current folder.
QString fullPath(const QString& name)
{
    if (name.startsWith(QLatin1Char('/')))
        return name;
    return QDir::currentPath() + QLatin1Char('/') + name;
}

int run(const Options& options)
{
    ByteBuffer input;
    const bool fromStdin = options.input.isEmpty() || options.input == u"-";
    const int fd = fromStdin
                       ? STDIN_FILENO
                       : ::open(QFile::encodeName(options.input).constData(), O_RDONLY | O_CLOEXEC);
    const int readError = fd < 0 ? errno : readAll(fd, input);
    if (!fromStdin && fd >= 0)
        ::close(fd);
    if (readError) {
        const QString name = fromStdin ? QStringLiteral("standard input")
                                       : QStringLiteral("'%1'").arg(options.input);
        printError(QStringLiteral("verlaxo-decode: cannot read %1: %2")
                       .arg(name, QString::fromLocal8Bit(std::strerror(readError))));
        return 1;
    }
    if (isBlank(input.data(), input.size())) {
        printError(QString::fromUtf8(kBlankNotice));
        return 1;
    }

    if (!options.output) {
        int writeError = 0;
        Ending ending = Ending::Whole;
        if (auto pieces = OutputPieces::forStandardOutput()) {
            try {
                ending = decodeBase64Gzip(std::move(input), *pieces);
            } catch (const std::system_error& e) {
                pieces->undo();
                writeError = e.code().value();
            } catch (...) {
                pieces->undo();
                throw;
            }
        } else {
            // A text cut short still gives what it holds, as gzip -dc does.
            const Inflated document = decodeBase64Gzip(std::move(input));
            ending = document.ending;
            writeError =
                writeAll(STDOUT_FILENO, document.document.data(), document.document.size());
        }
        if (writeError) {
            printError(QStringLiteral("verlaxo-decode: cannot write to standard output: %1")
                           .arg(QString::fromLocal8Bit(std::strerror(writeError))));
            return 1;
        }
        return reportCutShort(ending);
    }

    QString text;
    Ending ending;
    {
        ResultStream document;
        ending = decodeBase64Gzip(std::move(input), document);
        text = document.DataString();
    }
    // A document that is not whole never replaces a file.
    if (ending == Ending::CutShort)
        return reportCutShort(ending);
    if (isBlank(text)) {
        printError(QString::fromUtf8(kBlankNotice));
        return 1;
    }
    SalvarArquivo(fullPath(*options.output), text);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    // The locale's character set names the code page and its transliterations.
    std::setlocale(LC_ALL, "");

    Options options;
    bool haveInput = false;
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const QString arg = QString::fromLocal8Bit(argv[i]);
        if (!optionsEnded && (arg == u"-h" || arg == u"--help")) {
            std::fputs(kHelp, stdout);
            return 0;
        }
        if (!optionsEnded && arg == u"--version") {
            std::puts("verlaxo-decode 1.0.0");
            return 0;
        }
        if (!optionsEnded && (arg == u"-o" || arg == u"--output")) {
            if (i + 1 == argc) {
                std::fputs(kUsage, stderr);
                return 2;
            }
            options.output = QString::fromLocal8Bit(argv[++i]);
            continue;
        }
        if (!optionsEnded && arg.startsWith(u"--output=")) {
            options.output = arg.mid(9);
            continue;
        }
        if (!optionsEnded && arg == u"--") {
            optionsEnded = true;
            continue;
        }
        if (!optionsEnded && arg.size() > 1 && arg.startsWith(QLatin1Char('-'))) {
            std::fputs(kUsage, stderr);
            return 2;
        }
        if (haveInput) {
            std::fputs(kUsage, stderr);
            return 2;
        }
        options.input = arg;
        haveInput = true;
    }

    try {
        return run(options);
    } catch (...) {
        const FailureDescription failure = describeCurrentException();
        if (!failure.silent)
            printError(failure.shown);
    }
    return 1;
}
