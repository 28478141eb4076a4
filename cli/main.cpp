// verlaxo-decode: the decoding road and the result file without a window.

#include "extract.h"
#include "input.h"
#include "messages.h"
#include "save.h"
#include "standardoutput.h"
#include "verify.h"

#include "conversion/blank.h"
#include "conversion/decoding.h"
#include "conversion/exceptions.h"
#include "signature/truststore.h"

#include "verlaxo/version.h"

#include <QString>
#include <QStringView>

#include <clocale>
#include <cstdio>
#include <memory>
#include <optional>

namespace {

constexpr const char* kHelp =
    "usage: verlaxo-decode [-o NAME] [INPUT]\n"
    "       verlaxo-decode --verify [--ca-dir DIR] [INPUT]\n"
    "       verlaxo-decode --extract [RESPONSE] [-d DIR] [--verify [--ca-dir DIR]]\n"
    "\n"
    "Reads a Base64 text of a gzip stream from the file INPUT (standard input when INPUT is\n"
    "absent or \"-\") and writes the document it holds, byte for byte, to standard output.\n"
    "\n"
    "  -o, --output NAME  save the document as Verlaxo's window does instead: missing\n"
    "                     directories are created, \".xml\" is appended unless the name ends\n"
    "                     in it; the file is created or replaced only by a whole document\n"
    "      --extract      read RESPONSE instead (standard input when absent or \"-\"), a\n"
    "                     response of the NF-e, CT-e or MDF-e distribution services, and\n"
    "                     write the document of every docZip in it, byte for byte, to\n"
    "                     DIR/NSU-KIND.xml (KIND from the schema: procNFe, resNFe, ...);\n"
    "                     prints one line per document: NSU, schema, access key, size in\n"
    "                     bytes and file path, tab-separated; the response's status and\n"
    "                     every document that failed go to standard error\n"
    "  -d, --directory DIR  the folder for --extract (default: the current one)\n"
    "      --verify       check the document's XML signatures instead of writing it: one\n"
    "                     line per signature, tab-separated: state (valida, alterado,\n"
    "                     invalida, sem-assinatura, nao-suportada, nao-se-aplica), signed\n"
    "                     Id, signer, CNPJ or CPF, certificate validity, chain; with\n"
    "                     --extract, the state as a sixth field of each line\n"
    "      --ca-dir DIR   with --verify: trust the certificates in DIR (.crt, .cer, .pem;\n"
    "                     PEM or DER) and check each signer's chain at the document's\n"
    "                     date; without it the chain is \"cadeia não verificada\"\n"
    "  -h, --help         show this help\n"
    "      --version      show the version\n"
    "\n"
    "Into a pipe or a terminal the document is held whole and written only once all of it\n"
    "was decoded, so a failure writes nothing there (a text cut short still writes the part\n"
    "it holds). Into a file or /dev/null it goes a piece at a time, and a failure cuts the\n"
    "file back to what it was.\n"
    "\n"
    "Example: verlaxo-decode --extract resposta.xml -d notas\n"
    "writes notas/000000000016215-resNFe.xml, notas/000000000016235-procNFe.xml, ... and\n"
    "prints a line for each (fields separated by tabs):\n"
    "  000000000016235  procNFe_v4.00.xsd  352006...0162351  9731  "
    "notas/000000000016235-procNFe.xml\n"
    "\n"
    "Exit status:\n"
    "  0  the whole document was written or saved (with --extract: every document; with\n"
    "     --verify: the signature is valid, the chain left aside, or none is needed)\n"
    "  1  a failure (nothing could be read, decoded, written or saved), or a text cut short\n"
    "     (with --extract: any document failed or was cut short, or the response is\n"
    "     malformed or holds no docZip); with --verify: a signature that is not valid, or\n"
    "     an NF-e, CT-e, MDF-e or event without one\n"
    "  2  a usage error\n";

struct Options
{
    QString input; // empty or "-": standard input
    std::optional<QString> output;
    bool extract = false;
    std::optional<QString> directory;
    bool help = false;
    bool version = false;
    bool verify = false;
    std::optional<QString> caDir;
};

// The options, by their short and long names. One that takes a value names what it takes, for
// the message when it is missing; it comes as the next argument or after "=" in the long form.
struct OptionEntry
{
    QStringView shortName; // empty when there is none
    QStringView longName;
    const char* value; // nullptr for an option without a value
    void (*record)(Options& options, const QString& value);
};

const OptionEntry kOptionEntries[] = {
    {u"-o", u"--output", "a file name", [](Options& o, const QString& value) { o.output = value; }},
    {u"", u"--extract", nullptr, [](Options& o, const QString&) { o.extract = true; }},
    {u"-d", u"--directory", "a folder name",
     [](Options& o, const QString& value) { o.directory = value; }},
    {u"", u"--verify", nullptr, [](Options& o, const QString&) { o.verify = true; }},
    {u"", u"--ca-dir", "a folder name", [](Options& o, const QString& value) { o.caDir = value; }},
    {u"-h", u"--help", nullptr, [](Options& o, const QString&) { o.help = true; }},
    {u"", u"--version", nullptr, [](Options& o, const QString&) { o.version = true; }},
};

const OptionEntry* findOption(QStringView name)
{
    for (const OptionEntry& option : kOptionEntries) {
        if (name == option.longName || (!option.shortName.isEmpty() && name == option.shortName))
            return &option;
    }
    return nullptr;
}

// Reads the arguments into `options`; gives what was wrong with them, or nothing. Stops at
// --help and --version, which need nothing else.
std::optional<QString> parseArguments(int argc, char** argv, Options& options)
{
    bool haveInput = false;
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const QString arg = QString::fromLocal8Bit(argv[i]);
        if (!optionsEnded && arg == u"--") {
            optionsEnded = true;
            continue;
        }
        if (!optionsEnded && arg.size() > 1 && arg.startsWith(QLatin1Char('-'))) {
            const qsizetype equals = arg.startsWith(u"--") ? arg.indexOf(QLatin1Char('=')) : -1;
            const QString name = equals < 0 ? arg : arg.left(equals);
            const OptionEntry* option = findOption(name);
            if (!option)
                return QStringLiteral("unknown option '%1'").arg(name);
            QString value;
            if (option->value && equals >= 0)
                value = arg.mid(equals + 1);
            else if (option->value && i + 1 < argc)
                value = QString::fromLocal8Bit(argv[++i]);
            else if (option->value)
                return QStringLiteral("option '%1' needs %2")
                    .arg(name, QLatin1String(option->value));
            else if (equals >= 0)
                return QStringLiteral("option '%1' takes no value").arg(name);
            option->record(options, value);
            if (options.help || options.version)
                return std::nullopt;
            continue;
        }
        if (haveInput)
            return QStringLiteral("too many inputs");
        options.input = arg;
        haveInput = true;
    }
    // -o belongs to one document, -d to the documents of a response.
    if (options.extract && options.output)
        return QStringLiteral("option '-o' does not go with --extract");
    if (!options.extract && options.directory)
        return QStringLiteral("option '-d' goes only with --extract");
    if (options.verify && options.output)
        return QStringLiteral("option '-o' does not go with --verify");
    if (!options.verify && options.caDir)
        return QStringLiteral("option '--ca-dir' goes only with --verify");
    return std::nullopt;
}

int run(const Options& options, const TrustStore* trust)
{
    ByteBuffer compressed;
    {
        CompressedInput input;
        if (!readInput(options.input, input))
            return kExitFailure;
        if (input.isBlank()) {
            printError(blankNotice());
            return kExitFailure;
        }
        compressed = input.finish();
    }
    if (compressed.size() < kLeastCompressedDocument) {
        printError(noDocumentMessage());
        return kExitFailure;
    }
    if (options.verify)
        return verifyDocument(compressed, trust);
    if (options.output)
        return saveToFile(compressed, *options.output);
    return writeToStandardOutput(compressed);
}

} // namespace

int main(int argc, char** argv)
{
    // The locale's character set reads the arguments and the system's messages (strerror).
    std::setlocale(LC_ALL, "");

    Options options;
    if (const auto wrong = parseArguments(argc, argv, options))
        return usageError(*wrong);
    if (options.help) {
        std::fputs(kHelp, stdout);
        return kExitSuccess;
    }
    if (options.version) {
        std::printf("verlaxo-decode %s\n", kVerlaxoVersion);
        return kExitSuccess;
    }

    try {
        const std::unique_ptr<TrustStore> trust = loadTrustStore(options.caDir);
        if (options.extract && options.verify)
            verifyExtractedDocuments(trust.get());
        if (options.extract)
            return runExtract(options.input, options.directory.value_or(QString()));
        return run(options, trust.get());
    } catch (...) {
        const FailureDescription failure = describeCurrentException();
        if (!failure.silent)
            printError(failure.shown);
    }
    return kExitFailure;
}
