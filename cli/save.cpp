#include "save.h"

#include "messages.h"

#include "conversion/blank.h"
#include "conversion/documentfile.h"

#include <QDir>

QString fullPath(const QString& name)
{
    if (name.startsWith(QLatin1Char('/')))
        return name;
    return QDir::currentPath() + QLatin1Char('/') + name;
}

int saveToFile(const ByteBuffer& compressed, const QString& name)
{
    const auto inflate = [&](InflateSink& sink) {
        return inflateFirstMember(compressed.data(), compressed.size(), sink);
    };
    switch (saveInflatedDocument(fullPath(name), inflate)) {
    case DocumentSaved::Saved:
        return kExitSuccess;
    case DocumentSaved::CutShort:
        return reportCutShort(Ending::CutShort);
    case DocumentSaved::Blank:
        break;
    }
    printError(blankNotice());
    return kExitFailure;
}
