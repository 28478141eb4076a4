#include "messages.h"

#include "conversion/decoding.h"

#include <cstdio>
#include <cstring>

void printError(const QString& text)
{
    const QByteArray line = text.toUtf8() + '\n';
    std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
}

QString errnoText(int errnoValue)
{
    return QString::fromLocal8Bit(std::strerror(errnoValue));
}

int reportCutShort(Ending ending)
{
    if (ending == Ending::Whole)
        return kExitSuccess;
    printError(QStringLiteral("verlaxo-decode: ") + cutShortMessage());
    return kExitFailure;
}
