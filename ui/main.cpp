// Verlaxo: Base64 text of a gzip stream in, the XML document out.

#include "application.h"
#include "startup.h"
#include "uMain.h"

TFormDescompressao* FormDescompressao = nullptr;

int main(int argc, char** argv)
{
    catchFatalStartUpErrors();
    TApplication Application(argc, argv);
    return startUp(Application, [&] { Application.CreateForm(FormDescompressao); });
}
