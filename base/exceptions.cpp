/*
 * Builds the failures with their fixed texts and turns whatever is in flight into one description.
 * Constructors that take a code look up their message by it and hand it to Exception, which keeps
 * it in UTF-16 and UTF-8. describeCurrentException then rethrows the failure, sorts it by type and
 * fills the fields.
 */
#include "exceptions.h"

#include <zlib.h>

#include <cstdlib>
#include <cxxabi.h>
#include <memory>
#include <new>
#include <typeinfo>

namespace {

QString readableName(const std::type_info& type)
{
    int status = 0;
    // The demangler returns a malloc block, hence std::free; when it fails, the raw type name is
    // used.
    const std::unique_ptr<char, void (*)(void*)> readable(
        abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), std::free);
    return QString::fromLatin1(status == 0 && readable ? readable.get() : type.name());
}

} // namespace

// utf8_ is converted from message_, not from the parameter, which has been moved from by then;
// this relies on message_ being declared first.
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
    default:
        // Z_NEED_DICT, for one, is positive and gets no text here, and withFinalStop leaves that
        // empty.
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
    // "Disk full" gains a stop because "l" is above it; a text ending in "!" or ")" stays as it
    // is, while one ending in "?" becomes "?.".
    if (!message.isEmpty() && message.back() > QLatin1Char('.'))
        return message + QLatin1Char('.');
    return message;
}

FailureDescription describeCurrentException()
{
    FailureDescription failure;
    failure.className = QStringLiteral("Exception");
    try {
        // Rethrowing lets the handlers sort by type; Exception must come before std::exception,
        // its base, or address and silent would be lost.
        throw;
    } catch (const Exception& e) {
        failure.className = readableName(typeid(e));
        failure.message = e.message();
        failure.address = e.address();
        failure.silent = dynamic_cast<const EAbort*>(&e) != nullptr;
        failure.shown = withFinalStop(failure.message);
    } catch (const std::bad_alloc& e) {
        failure.className = readableName(typeid(e));
        failure.message = QString::fromLocal8Bit(e.what());
        // Only the shown text is replaced; message keeps what the library said.
        failure.shown = withFinalStop(EOutOfMemory().message());
    } catch (const std::exception& e) {
        failure.className = readableName(typeid(e));
        failure.message = QString::fromLocal8Bit(e.what());
        failure.shown = withFinalStop(failure.message);
    } catch (...) {
        failure.shown = withFinalStop(QStringLiteral("Unknown exception"));
    }
    return failure;
}
