/*
 * Gives SalvarArquivo a callback that inflates into whichever sink it supplies, then turns the
 * outcome into an exit status; exceptions from either pass through, and only a blank document
 * reaches the final message.
 */
#include "save.h"

#include "messages.h"

#include "base/blank.h"
#include "files/documentfile.h"
#include "files/savepath.h"

int saveToFile(const ByteBuffer& compressed, const QByteArray& name)
{
    const auto inflate = [&](InflateSink& sink) {
        return inflateFirstMember(compressed.data(), compressed.size(), sink);
    };
    switch (SalvarArquivo(fullPath(name), inflate)) {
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
