#include "save.h"

#include "messages.h"

#include "conversion/blank.h"
#include "conversion/decoding.h"
#include "conversion/resultfile.h"
#include "conversion/resultstream.h"

#include <QDir>

namespace {

// The save dialog hands over full paths; a name given here is taken from the current folder.
QString fullPath(const QString& name)
{
    if (name.startsWith(QLatin1Char('/')))
        return name;
    return QDir::currentPath() + QLatin1Char('/') + name;
}

} // namespace

int saveToFile(ByteBuffer&& base64Text, const QString& name)
{
    QString text;
    Ending ending;
    {
        ResultStream document;
        ending = decodeBase64Gzip(std::move(base64Text), document);
        text = document.DataString();
    }
    if (ending == Ending::CutShort)
        return reportCutShort(ending);
    if (isBlank(text)) {
        printError(blankNotice());
        return kExitFailure;
    }
    SalvarArquivo(fullPath(name), text);
    return kExitSuccess;
}
