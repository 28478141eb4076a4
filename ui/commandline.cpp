/*
 * Takes the command line in stages. answerInformationOptions reads the raw argv and may end the
 * run early; parseCommandLine turns the remaining arguments into a CommandLine, whose exitCode is
 * set only on a usage error; applyCommandLine hands the result to the window. The start file is
 * read later, from the event loop.
 */
#include "commandline.h"

#include "documentview.h"
#include "editor/textbox.h"
#include "guard.h"
#include "placement.h"
#include "uMain.h"

#include "files/textfile.h"
#include "verlaxo/version.h"

#include <QTimer>

#include <cstdio>
#include <cstring>

namespace {

constexpr const char* kUsage = "usage: verlaxo [--ca-dir DIR] [FILE]\n"
                               "Try 'verlaxo --help' for more information.\n";
constexpr const char* kHelp =
    "usage: verlaxo [--ca-dir DIR] [FILE]\n"
    "\n"
    "Opens Verlaxo's window: paste a Base64 text of a gzip stream into the upper box and press\n"
    "\"Converter\" to see its document; \"Salvar\" saves it as an .xml file.\n"
    "\n"
    "  FILE              start with the text of FILE in the upper box\n"
    "      --ca-dir DIR  check signatures against the certificates in DIR (.crt, .cer,\n"
    "                    .pem) in this run; the folder chosen in the window (\"Pasta de\n"
    "                    certificados confiáveis…\") stays the remembered one\n"
    "  -h, --help        show this help\n"
    "      --version     show the version\n"
    "\n"
    "The options of Qt programs, such as -platform and -style, are taken as well.\n"
    "Exit status: 0 once the window is closed, 1 when it cannot open, 2 on a usage error.\n";

} // namespace

std::optional<int> answerInformationOptions(int argc, char** argv)
{
    // The arguments up to "--" are all searched, so "verlaxo a.txt --help" still prints the help.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--") == 0)
            break;
        if (std::strcmp(argv[i], "-h") == 0 || std::strcmp(argv[i], "--help") == 0) {
            std::fputs(kHelp, stdout);
            return 0;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("verlaxo %s\n", kVerlaxoVersion);
            return 0;
        }
    }
    return std::nullopt;
}

CommandLine parseCommandLine(const QStringList& arguments)
{
    CommandLine line;
    bool optionsEnded = false;
    bool haveFile = false;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& arg = arguments[i];
        if (!optionsEnded && arg == u"--") {
            optionsEnded = true;
            continue;
        }
        if (!optionsEnded && (arg == u"--ca-dir" || arg.startsWith(u"--ca-dir="))) {
            const bool separate = arg == u"--ca-dir";
            // value() gives an empty string past the end, so a trailing "--ca-dir" meets the same
            // error as "--ca-dir=". The 9 is the length of "--ca-dir=": "--ca-dir=/etc/ca" leaves
            // "/etc/ca".
            const QString folder = separate ? arguments.value(i + 1) : arg.mid(9);
            // An empty name would silently mean "no folder".
            if (folder.isEmpty()) {
                std::fputs("verlaxo: option '--ca-dir' needs a folder name\n", stderr);
                std::fputs(kUsage, stderr);
                line.exitCode = 2;
                return line;
            }
            line.trustedCertificates = folder;
            // Steps over the folder when it was an argument of its own, or it would be taken as
            // the file. A repeated option replaces the earlier folder.
            i += separate ? 1 : 0;
            continue;
        }
        // A lone "-" is a file name, as is "-x" after "--". Once a file is known, whatever arrives
        // here is an extra operand: "a.txt -x" complains of that, not of an unknown option, while
        // "a.txt --ca-dir d" was already accepted above.
        if (haveFile || (!optionsEnded && arg.size() > 1 && arg.startsWith(u'-'))) {
            const QByteArray said = QStringLiteral("verlaxo: %1 '%2'\n")
                                        .arg(haveFile ? QStringLiteral("extra operand")
                                                      : QStringLiteral("unknown option"),
                                             arg)
                                        .toLocal8Bit();
            std::fputs(said.constData(), stderr);
            std::fputs(kUsage, stderr);
            line.exitCode = 2;
            return line;
        }
        line.file = arg;
        haveFile = true;
    }
    return line;
}

void applyCommandLine(TFormDescompressao& window, const CommandLine& line)
{
    if (line.trustedCertificates)
        window.documentView()->setTrustedCertificates(*line.trustedCertificates);
    openAtStart(window, line.file);
}

void openAtStart(TFormDescompressao& window, const QString& file)
{
    if (file.isEmpty())
        return;
    // The callbacks run after this function has returned, so they hold copies of the box's pointer
    // and the file name, not references to `window` or `file`.
    TextBox* texto = window.texto;
    // Once the window manager has placed the window, and from the event loop: a failure box
    // centres itself over the window where it is, not where it was before it was placed.
    whenPlaced(&window, [texto, file] {
        // With the box as context, Qt drops the call if the box is destroyed first.
        QTimer::singleShot(0, texto, [texto, file] {
            // The file is read before setText is entered, so a failed read leaves the box's text
            // as it was.
            runGuarded(texto, [&] { texto->setText(readTextFile(file)); });
        });
    });
}
