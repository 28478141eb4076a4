#include "messages.h"

#include "conversion/decoding.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr const char* kProgram = "verlaxo-decode";

void printLine(const QString& text)
{
    const QByteArray line = text.toUtf8() + '\n';
    std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
}

} // namespace

void printError(const QString& text)
{
    printLine(QLatin1String(kProgram) + QStringLiteral(": ") + text);
}

int usageError(const QString& what)
{
    printError(what);
    printLine(QStringLiteral("Try '%1 --help' for more information.").arg(QLatin1String(kProgram)));
    return kExitUsage;
}

QString errnoText(int errnoValue)
{
    return QString::fromLocal8Bit(std::strerror(errnoValue));
}

int reportCutShort(Ending ending)
{
    if (ending == Ending::Whole)
        return kExitSuccess;
    printError(cutShortMessage());
    return kExitFailure;
}
