#pragma once

// The window's command line: verlaxo [--ca-dir DIR] [FILE], verlaxo --help, verlaxo --version.

#include <QString>
#include <QStringList>

#include <optional>

class TFormDescompressao;

// Answers --help (-h) and --version on standard output, before anything needs a display.
// Gives the exit code, 0, when it did; nothing when the window is to open. "--" ends the
// options.
std::optional<int> answerInformationOptions(int argc, char** argv);

// The file to start with, from the arguments that Qt's own options (-platform, -style ...)
// were taken from. A usage error (an unknown option, more than one file) is said on standard
// error and gives the exit code 2.
struct CommandLine
{
    QString file; // empty: none
    // --ca-dir DIR: the folder of trusted certificates for this run.
    std::optional<QString> trustedCertificates;
    std::optional<int> exitCode;
};
CommandLine parseCommandLine(const QStringList& arguments);

// What `line` asks of the window: the folder of trusted certificates for this run (the one
// remembered between runs is left as it is), and the file to start with (openAtStart).
void applyCommandLine(TFormDescompressao& window, const CommandLine& line);

// Once the window is shown and placed (whenPlaced), puts the text of `file` in `texto` (nothing
// is converted); a file that cannot be read brings the failure box with the file error's
// message, which names the file, over the window.
void openAtStart(TFormDescompressao& window, const QString& file);
