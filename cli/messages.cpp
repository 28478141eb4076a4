/*
 * Builds the program's messages and output fields. Errors pass through an escaping step, then go
 * to standard error as one UTF-8 line, while fields are returned to the caller to print. The
 * functions that give an exit status print their reason first.
 */
#include "messages.h"

#include "conversion/decoding.h"
#include "conversion/utf8.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr const char* kProgram = "verlaxo-decode";

// Does no escaping, so text from outside must come through printError.
void printLine(const QString& text)
{
    const QByteArray line = text.toUtf8() + '\n';
    std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
}

} // namespace

void printError(const QString& text)
{
    QString shown;
    shown.reserve(text.size());
    for (const QChar c : text) {
        const char16_t code = c.unicode();
        if (code < 0x20 || (code >= 0x7f && code < 0xa0) || code == 0x2028 || code == 0x2029)
            shown += QStringLiteral("\\u%1").arg(uint(code), 4, 16, QLatin1Char('0'));
        else
            shown += c;
    }
    printLine(QLatin1String(kProgram) + QStringLiteral(": ") + shown);
}

QByteArray field(const QByteArray& bytes)
{
    return bytes.isEmpty() ? QByteArray("-") : printable(bytes).toUtf8();
}

QByteArray field(const QString& text)
{
    return field(text.toUtf8());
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
