// Verlaxo: Base64 text of a gzip stream in, the XML document out.

#include "application.h"
#include "commandline.h"
#include "startup.h"
#include "uMain.h"

// Null until CreateForm in main fills it; applyCommandLine dereferences it right after, so those
// two calls keep their order.
TFormDescompressao* FormDescompressao = nullptr;

int main(int argc, char** argv)
{
    catchFatalStartUpErrors();
    // Answered options end the run here, before a TApplication is built.
    if (const std::optional<int> answered = answerInformationOptions(argc, argv))
        return *answered;
    TApplication Application(argc, argv);
    const CommandLine line = parseCommandLine(Application.arguments());
    if (line.exitCode)
        return *line.exitCode;
    return startUp(Application, [&] {
        Application.CreateForm(FormDescompressao);
        applyCommandLine(*FormDescompressao, line);
    });
}
