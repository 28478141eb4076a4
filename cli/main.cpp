// verlaxo-decode: the decoding road and the save without a window.

#include "extract.h"
#include "input.h"
#include "messages.h"
#include "save.h"
#include "standardoutput.h"
#include "verify.h"

#include "base/blank.h"
#include "base/exceptions.h"
#include "conversion/decoding.h"
#include "conversion/utf8.h"
#include "files/documentfile.h"
#include "files/filereplacement.h"
#include "files/savepath.h"

#include "signature/truststore.h"
#include "verlaxo/version.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QFile>
#include <QString>

#include <algorithm>
#include <clocale>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <memory>
#include <optional>

namespace {

// Printed with fputs as it stands, so a percent sign needs no doubling and the final line break is
// in the text itself. The options and the default sizes are written out by hand here: a change to
// kOptionEntries, to the checks in parseArguments or to the defaults in ExtractBounds has to be
// carried over.
constexpr const char* kHelp =
    "usage: verlaxo-decode [-o NAME] [INPUT]\n"
    "       verlaxo-decode --verify [--ca-dir DIR] [INPUT]\n"
    "       verlaxo-decode --extract [RESPONSE] [-d DIR] [--names nsu|chave]\n"
    "                      [--max-size SIZE] [--max-total SIZE] [--verify [--ca-dir DIR]]\n"
    "\n"
    "Reads a Base64 text of a gzip stream from the file INPUT (standard input when INPUT is\n"
    "absent or \"-\") and writes the document it holds, byte for byte, to standard output.\n"
    "\n"
    "  -o, --output NAME  save the document as Verlaxo's window does instead: missing\n"
    "                     directories are created, \".xml\" is appended unless the name ends\n"
    "                     in it; the file is created or replaced only by a whole document\n"
    "                     (see \"Files\" below); a FIFO, a device or a folder at NAME is\n"
    "                     refused at once\n"
    "      --extract      read RESPONSE instead (standard input when absent or \"-\"), a\n"
    "                     response of the NF-e, CT-e or MDF-e distribution services, and\n"
    "                     write the document of every docZip in it, byte for byte, to\n"
    "                     DIR/NSU-KIND.xml (KIND from the schema: procNFe, resNFe, ...);\n"
    "                     prints one line per document: NSU, schema, access key, size in\n"
    "                     bytes and file path, tab-separated; the response's status (a\n"
    "                     SOAP Fault as \"SOAP Fault: REASON\") and every document that\n"
    "                     failed go to standard error\n"
    "  -d, --directory DIR  the folder for --extract (default: the current one); a\n"
    "                     document whose name there holds a symbolic link or anything but a\n"
    "                     regular file is reported and not written\n"
    "      --names nsu|chave  with --extract: name each document by its NSU (the default),\n"
    "                     or by its access key: CHAVE-KIND.xml, an event\n"
    "                     CHAVE-TPEVENTO-NSEQEVENTO-KIND.xml; a document without a valid\n"
    "                     key keeps its NSU name\n"
    "      --max-size SIZE   with --extract: a document larger than SIZE once inflated is\n"
    "                     reported and not written (default 256M)\n"
    "      --max-total SIZE  with --extract: what one response may write in all; a document\n"
    "                     that would go beyond it is reported and not written (default 4G)\n"
    "                     SIZE is bytes, with an optional K, M or G (powers of 1024)\n"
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
    "Files: a file is written whole or not at all. The document goes into a scratch file in\n"
    "the file's folder, is flushed to the disk, and is renamed over the name, so the name\n"
    "holds the old file or the new one whole, whatever happens: a full disk, a signal, a\n"
    "second writer. A replaced file keeps its permissions (and owner, where allowed) but is a\n"
    "new file: other hard links to the old one keep the old content. A symbolic link named\n"
    "by -o stays, and the file it leads to is replaced. After SIGKILL or a crash one hidden\n"
    "scratch file (.NAME.XXXXXX) may remain beside the name; SIGINT, SIGTERM and SIGHUP\n"
    "leave none. --extract flushes its documents in batches and prints a document's line once\n"
    "its batch is on the disk.\n"
    "\n"
    "Example: verlaxo-decode --extract resposta.xml -d notas\n"
    "writes notas/000000000016215-resNFe.xml, notas/000000000016235-procNFe.xml, ... and\n"
    "prints a line for each (fields separated by tabs):\n"
    "  000000000016235  procNFe_v4.00.xsd  352006...0162351  9731  "
    "notas/000000000016235-procNFe.xml\n"
    "\n"
    "Exit status:\n"
    "  0  the whole document was written or saved (with --verify: the signature is valid,\n"
    "     the chain left aside, or none is needed; with --extract: every document, and the\n"
    "     response's cStat, when it has one, is 137 or 138)\n"
    "  1  a failure (nothing could be read, decoded, written or saved), or a text cut short\n"
    "     (with --extract: any document failed or was cut short, or the response is\n"
    "     malformed, is a SOAP Fault, answers another cStat (656, ...: its documents are\n"
    "     written all the same), holds neither a cStat nor a docZip, or any document was\n"
    "     over a bound); with --verify: a signature that is not valid, or an NF-e, CT-e,\n"
    "     MDF-e or event without one\n"
    "  2  a usage error\n";

// Filled by the `record` functions of kOptionEntries while parseArguments walks the arguments. An
// optional keeps "not given" apart from "given with an empty value", which the checks of options
// against each other depend on. An option given twice keeps its last value.
struct Options
{
    // Names are the arguments' bytes, as the file system takes them.
    QByteArray input; // empty or "-": standard input
    std::optional<QByteArray> output;
    bool extract = false;
    std::optional<QByteArray> directory;
    // Unset rather than Nsu by default, so that an explicit "--names nsu" without --extract is
    // still noticed and refused.
    std::optional<DocumentNames> names;
    // In bytes, the suffix already applied. While unset, main keeps the default that ExtractBounds
    // brings.
    std::optional<uint64_t> maxSize;
    std::optional<uint64_t> maxTotal;
    bool verify = false;
    std::optional<QByteArray> caDir;
    bool help = false;
    bool version = false;
};

// SIZE: bytes, with an optional K, M or G (powers of 1024); nothing when it is not one.
std::optional<uint64_t> sizeValue(QByteArrayView text)
{
    // The suffix as a power of two, 0 when there is none. Another letter leaves it at 0, stays in
    // the text and fails the digit check below.
    int shift = 0;
    if (!text.isEmpty()) {
        switch (text.back()) {
        case 'K':
        case 'k':
            shift = 10;
            break;
        case 'M':
        case 'm':
            shift = 20;
            break;
        case 'G':
        case 'g':
            shift = 30;
            break;
        }
        // Shortens only this function's view, not the caller's bytes. A lone "K" becomes empty
        // here and is refused next.
        if (shift)
            text.chop(1);
    }
    // Digits alone are let through, because toULongLong would also take a sign or surrounding
    // spaces.
    if (text.isEmpty() ||
        !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    bool ok = false;
    const qulonglong value = text.toULongLong(&ok);
    // Compared before shifting, since bits shifted out of the top would be lost silently. With G
    // the limit is 2^34 - 1: "17179869183G" passes and "17179869184G" is refused. `ok` is false
    // when the digits alone exceed 64 bits.
    if (!ok || value > (std::numeric_limits<uint64_t>::max() >> shift))
        return std::nullopt;
    // "4K" arrives here as value 4 and shift 10, and gives 4096.
    return uint64_t{value} << shift;
}

// The options, by their short and long names. One that takes a value names what it takes, for
// the message when it is missing; it comes as the next argument or after "=" in the long form.
// `record` gives false when the value is not one it takes, which `refused` then tells (%1 the
// option, %2 the value).
struct OptionEntry
{
    QByteArrayView shortName; // empty when there is none
    QByteArrayView longName;
    // Does two jobs: nullptr tells parseArguments to take no value, and any other text completes
    // the message "option '%1' needs %2".
    const char* value; // nullptr for an option without a value
    // A plain function pointer, so the lambdas in the table cannot capture anything; all they
    // change is the Options passed in.
    bool (*record)(Options& options, const QByteArray& value);
    // May stay nullptr only where `record` cannot give false, as there would be no text to show
    // for the refusal.
    const char* refused = nullptr;
};

constexpr const char* kNotASize = "option '%1' takes a size (bytes, or with K, M or G), not '%2'";

// --names: "nsu" or "chave"; nothing for anything else.
std::optional<DocumentNames> namesValue(QByteArrayView text)
{
    // Compared byte for byte, so "NSU" or an empty value is refused.
    if (text == "nsu")
        return DocumentNames::Nsu;
    if (text == "chave")
        return DocumentNames::Key;
    return std::nullopt;
}

// Where the value is stored as it comes, the optional is engaged even by an empty value, so bool()
// gives true. Where it is converted first, a bad value assigns nullopt and bool() gives false:
// "--max-size 12X" ends as "option '--max-size' takes a size (bytes, or with K, M or G), not
// '12X'". The flags return the true they have just assigned.
const OptionEntry kOptionEntries[] = {
    {"-o", "--output", "a file name",
     [](Options& o, const QByteArray& value) { return bool(o.output = value); }},
    {"", "--extract", nullptr, [](Options& o, const QByteArray&) { return o.extract = true; }},
    {"-d", "--directory", "a folder name",
     [](Options& o, const QByteArray& value) { return bool(o.directory = value); }},
    {"", "--names", "nsu or chave",
     [](Options& o, const QByteArray& value) { return bool(o.names = namesValue(value)); },
     "invalid %1 value '%2'"},
    {"", "--max-size", "a size",
     [](Options& o, const QByteArray& value) { return bool(o.maxSize = sizeValue(value)); },
     kNotASize},
    {"", "--max-total", "a size",
     [](Options& o, const QByteArray& value) { return bool(o.maxTotal = sizeValue(value)); },
     kNotASize},
    {"", "--verify", nullptr, [](Options& o, const QByteArray&) { return o.verify = true; }},
    {"", "--ca-dir", "a folder name",
     [](Options& o, const QByteArray& value) { return bool(o.caDir = value); }},
    {"-h", "--help", nullptr, [](Options& o, const QByteArray&) { return o.help = true; }},
    {"", "--version", nullptr, [](Options& o, const QByteArray&) { return o.version = true; }},
};

// Gives a pointer into the static table, valid for the whole run, or nullptr. Names must match
// whole: neither a shortened "--max" nor a joined "-oNAME" is found.
const OptionEntry* findOption(QByteArrayView name)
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
    // A flag of its own, because an empty argument is a proper input (standard input) and
    // options.input could not tell it from none.
    bool haveInput = false;
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const QByteArray arg(argv[i]);
        // Only the first "--" is dropped. After it everything is an input name, so "-- -x" reads
        // the file "-x", and a second "--" is itself a name.
        if (!optionsEnded && arg == "--") {
            optionsEnded = true;
            continue;
        }
        // The size check lets a lone "-" fall through to the inputs, where it stands for standard
        // input.
        if (!optionsEnded && arg.size() > 1 && arg.startsWith('-')) {
            // Only the long form is split at "=": "--max-size=4K" gives the name "--max-size" and
            // the value "4K", while "-o=x" is looked up whole and is unknown.
            const qsizetype equals = arg.startsWith("--") ? arg.indexOf('=') : -1;
            const QByteArray name = equals < 0 ? arg : arg.left(equals);
            const OptionEntry* option = findOption(name);
            if (!option)
                return QStringLiteral("unknown option '%1'").arg(printable(name));
            // Stays empty for an option without a value. "--output=" also leaves it empty, yet
            // counts as given. A value taken from the next argument is used whatever it looks
            // like, so "-o --verify" names a file "--verify"; the ++i there keeps it from being
            // read again as an option.
            QByteArray value;
            if (option->value && equals >= 0)
                value = arg.mid(equals + 1);
            else if (option->value && i + 1 < argc)
                value = argv[++i];
            else if (option->value)
                return QStringLiteral("option '%1' needs %2")
                    .arg(QString::fromLatin1(name), QLatin1String(option->value));
            else if (equals >= 0)
                return QStringLiteral("option '%1' takes no value").arg(QString::fromLatin1(name));
            // Both places of the message are filled by one call of arg, so a "%1" typed in the
            // value is shown as it is and not replaced.
            if (!option->record(options, value))
                return QString::fromLatin1(option->refused)
                    .arg(QString::fromLatin1(name), printable(value));
            // Leaves before the checks of options against each other, so "-d x --help" still shows
            // the help. A mistake that stands before --help is reported first.
            if (options.help || options.version)
                return std::nullopt;
            continue;
        }
        if (haveInput)
            return QStringLiteral("too many inputs");
        options.input = arg;
        haveInput = true;
    }
    // -o belongs to one document, -d and the bounds to the documents of a response.
    if (options.extract && options.output)
        return QStringLiteral("option '-o' does not go with --extract");
    // The messages name the short form even when the long one was typed, as only the stored value
    // is known by now.
    if (!options.extract && options.directory)
        return QStringLiteral("option '-d' goes only with --extract");
    if (!options.extract && options.names)
        return QStringLiteral("option '--names' goes only with --extract");
    if (!options.extract && (options.maxSize || options.maxTotal))
        return QStringLiteral("options '--max-size' and '--max-total' go only with --extract");
    // --verify reports on a document and writes none, so -o would have nothing to save. With
    // --extract it is allowed, where it adds a field to each line.
    if (options.verify && options.output)
        return QStringLiteral("option '-o' does not go with --verify");
    if (!options.verify && options.caDir)
        return QStringLiteral("option '--ca-dir' goes only with --verify");
    return std::nullopt;
}

// The road of a single document: read and decode the Base64, turn away what is too little to be a
// document, then verify, save or write it out. Gives the exit status; failures raised as
// exceptions pass through to main.
int run(const Options& options, const TrustStore* trust)
{
    // A FIFO, a device or a folder at the name is refused before anything is read.
    if (options.output)
        requireRegularTarget(fullPath(*options.output));
    // Declared outside the block so that the input's own state is gone before the document is
    // decoded; only the compressed bytes go on.
    ByteBuffer compressed;
    {
        CompressedInput input;
        // The reason has already been printed by readInput.
        if (!readInput(options.input, input))
            return kExitFailure;
        // Asked ahead of the size check, which a blank text would fail too, so that it gets its
        // own notice.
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
    // The order of these three does not matter for --verify and -o, since parseArguments refuses
    // them together; standard output is what remains when neither is given.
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

    // A scratch file in progress goes with the program when it is interrupted.
    removeScratchFilesOnSignals();

    Options options;
    // A text here means wrong usage and ends with status 2, before anything is read or written.
    if (const auto wrong = parseArguments(argc, argv, options))
        return usageError(*wrong);
    // At most one of help and version is set, because parsing stops at the first of them.
    if (options.help) {
        std::fputs(kHelp, stdout);
        return kExitSuccess;
    }
    if (options.version) {
        std::printf("verlaxo-decode %s\n", kVerlaxoVersion);
        return kExitSuccess;
    }

    // Covers the loading of certificates and both roads, so an exception such as EOutOfMemory from
    // readInput ends as a message and status 1, not as an abort.
    try {
        std::optional<QString> caDir;
        if (options.caDir)
            caDir = QFile::decodeName(*options.caDir);
        // Owned here and lent as a plain pointer to runExtract or run, both of which return before
        // it is destroyed.
        const std::unique_ptr<TrustStore> trust = loadTrustStore(caDir);
        if (options.extract) {
            // Starts from the struct's own defaults and replaces just what was given: "--max-size
            // 4K" sets bounds.document to 4096 and leaves bounds.total alone.
            ExtractBounds bounds;
            bounds.document = options.maxSize.value_or(bounds.document);
            bounds.total = options.maxTotal.value_or(bounds.total);
            return runExtract(options.input, options.directory.value_or(QByteArray()), bounds,
                              options.names.value_or(DocumentNames::Nsu), options.verify,
                              trust.get());
        }
        return run(options, trust.get());
    } catch (...) {
        // Has to be called inside the handler, where the exception is still the current one. A
        // silent failure prints nothing but still gives the failure status below.
        const FailureDescription failure = describeCurrentException();
        if (!failure.silent)
            printError(failure.shown);
    }
    // Reached only from the handler, as both roads in the try block return.
    return kExitFailure;
}
