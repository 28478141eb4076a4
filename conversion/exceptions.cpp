/*
 * Gives the exceptions their texts: zlib results and I/O codes go through fixed tables, the code
 * stays on the exception beside its message, and the base class holds the text as a QString and as
 * UTF-8.
 */
#include "exceptions.h"

#include <zlib.h>

// The UTF-8 copy is made from message_, as the parameter has been moved from by then; message_
// must therefore be declared before utf8_.
Exception::Exception(QString message)
    : message_(std::move(message))
    , utf8_(message_.toUtf8())
    , address_(__builtin_return_address(0))
{
}

EZDecompressionError::EZDecompressionError(int zlibResult)
    : EZLibError(zlibMessage(zlibResult))
    , zlibResult_(zlibResult)
{
}

EReadError::EReadError()
    : EStreamError(QStringLiteral("Stream read error"))
{
}

EInOutError::EInOutError(int code)
    : EInOutError(code, ioErrorMessage(code))
{
}

EInOutError::EInOutError(int code, QString message)
    : Exception(std::move(message))
    , ErrorCode(code)
{
}

EOutOfMemory::EOutOfMemory()
    : Exception(QStringLiteral("Out of memory"))
{
}

QString zlibMessage(int zlibResult)
{
    switch (zlibResult) {
    case Z_ERRNO:
        return QStringLiteral("file error");
    case Z_STREAM_ERROR:
        return QStringLiteral("stream error");
    case Z_DATA_ERROR:
        return QStringLiteral("data error");
    case Z_MEM_ERROR:
        return QStringLiteral("insufficient memory");
    case Z_BUF_ERROR:
        return QStringLiteral("buffer error");
    case Z_VERSION_ERROR:
        return QStringLiteral("incompatible version");
    // Results that are not failures, such as Z_OK and Z_STREAM_END, give a null string.
    default:
        return QString();
    }
}

QString ioErrorMessage(int code)
{
    switch (code) {
    case 2:
        return QStringLiteral("File not found");
    case 3:
        return QStringLiteral("Invalid filename");
    case 4:
        return QStringLiteral("Too many open files");
    case 5:
        return QStringLiteral("File access denied");
    case 100:
        return QStringLiteral("Read beyond end of file");
    case 101:
        return QStringLiteral("Disk full");
    case 106:
        return QStringLiteral("Invalid numeric input");
    default:
        return QStringLiteral("I/O error %1").arg(code);
    }
}

QString withFinalStop(const QString& message)
{
    // Compares code units: "data error" gains a stop, while a text ending in ".", "!" or ")" comes
    // back unchanged.
    if (!message.isEmpty() && message.back() > QLatin1Char('.'))
        return message + QLatin1Char('.');
    return message;
}
