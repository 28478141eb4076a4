// verlaxo-decode: the decoding road and the result file without a window.

#include "extract.h"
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
    "       verlaxo-decode --extract [RESPONSE] [-d DIR]\n"
    "\n"
    "Reads a Base64 text of a gzip stream from the file INPUT (standard input when INPUT is\n"
    "absent or \"-\") and writes the document it holds, byte for byte, to standard output.\n"
    "\n"
    "  -o, --output NAME  save the document as Verlaxo's window does instead: missing\n"
    "                     directories are created, \".xml\" is appended unless the name ends\n"
    "                     in it, the text is written in the locale's character set\n"
    "      --extract      read RESPONSE instead (standard input when absent or \"-\"), a\n"
    "                     response of the NF-e, CT-e or MDF-e distribution services, and\n"
    "                     write the document of every docZip in it, byte for byte, to\n"
    "                     DIR/NSU-KIND.xml (KIND from the schema: procNFe, resNFe, ...);\n"
    "                     prints one line per document: NSU, schema, access key, size in\n"
    "                     bytes and file path, tab-separated; the response's status and\n"
    "                     every document that failed go to standard error\n"
    "  -d, --directory DIR  the folder for --extract (default: the current one)\n"
    "  -h, --help         show this help\n"
    "      --version      show the version\n"
    "\n"
    "Example: verlaxo-decode --extract resposta.xml -d notas\n"
    "writes notas/000000000016215-resNFe.xml, notas/000000000016235-procNFe.xml, ... and\n"
    "prints a line for each (fields separated by tabs):\n"
    "  000000000016235  procNFe_v4.00.xsd  352006...0162351  9731  "
    "notas/000000000016235-procNFe.xml\n"
    "\n"
    "Exit status: 0 on success, 1 when nothing could be decoded or saved (with --extract:\n"
    "when any document failed or was cut short, or the response is malformed or holds no\n"
    "docZip), 2 on a usage error.\n";

struct Options
{
    QString input; // empty or "-": standard input
    std::optional<QString> output;
    bool extract = false;
    std::optional<QString> directory;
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
        if (!optionsEnded && arg == u"--extract") {
            options.extract = true;
            continue;
        }
        if (!optionsEnded && (arg == u"-d" || arg == u"--directory")) {
            if (i + 1 == argc) {
                std::fputs(kUsage, stderr);
                return kExitUsage;
            }
            options.directory = QString::fromLocal8Bit(argv[++i]);
            continue;
        }
        if (!optionsEnded && arg.startsWith(u"--directory=")) {
            options.directory = arg.mid(12);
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

    // -o belongs to one document, -d to the documents of a response.
    if (options.extract ? options.output.has_value() : options.directory.has_value()) {
        std::fputs(kUsage, stderr);
        return kExitUsage;
    }

    try {
        if (options.extract)
            return runExtract(options.input, options.directory.value_or(QString()));
        return run(options);
    } catch (...) {
        const FailureDescription failure = describeCurrentException();
        if (!failure.silent)
            printError(failure.shown);
    }
    return kExitFailure;
}
