#include "save.h"

#include "messages.h"

#include "conversion/blank.h"
#include "conversion/documentfile.h"
#include "conversion/savepath.h"

int saveToFile(const ByteBuffer& compressed, const QByteArray& name)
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
