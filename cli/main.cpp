// verlaxo-decode: the decoding road and the result file without a window.

#include "input.h"
#include "messages.h"
#include "save.h"
#include "standardoutput.h"

#include "conversion/blank.h"
#include "conversion/exceptions.h"

#include "verlaxo/version.h"

#include <QString>

#include <clocale>
#include <cstdio>
#include <optional>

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

struct Options
{
    QString input; // empty or "-": standard input
    std::optional<QString> output;
};

int run(const Options& options)
{
    ByteBuffer input;
    if (!readInput(options.input, input))
        return kExitFailure;
    if (isBlank(QByteArrayView(input.data(), qsizetype(input.size())))) {
        printError(blankNotice());
        return kExitFailure;
    }
    if (options.output)
        return saveToFile(std::move(input), *options.output);
    return writeToStandardOutput(std::move(input));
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
            return kExitSuccess;
        }
        if (!optionsEnded && arg == u"--version") {
            std::printf("verlaxo-decode %s\n", kVerlaxoVersion);
            return kExitSuccess;
        }
        if (!optionsEnded && (arg == u"-o" || arg == u"--output")) {
            if (i + 1 == argc) {
                std::fputs(kUsage, stderr);
                return kExitUsage;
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
            return kExitUsage;
        }
        if (haveInput) {
            std::fputs(kUsage, stderr);
            return kExitUsage;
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
    return kExitFailure;
}
