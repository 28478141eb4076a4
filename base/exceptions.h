#pragma once

// The program's failures: one family of exceptions, each carrying the exact message that the
// failure display shows. The core raises them and never catches them; one central place shows them.

#include <QByteArray>
#include <QString>

#include <exception>

class Exception : public std::exception
{
public:
    explicit Exception(QString message);

    const QString& message() const noexcept { return message_; }
    // The code address at which the failure was raised.
    const void* address() const noexcept { return address_; }
    // The message in UTF-8, for std::exception's users (logs of test failures, terminate).
    const char* what() const noexcept override { return utf8_.constData(); }

private:
    QString message_;
    QByteArray utf8_;
    const void* address_;
};

// The silent kind: reaches the central display and is shown by nobody.
class EAbort : public Exception
{
public:
    using Exception::Exception;
};

class EZLibError : public Exception
{
public:
    using Exception::Exception;
};

// A negative zlib result while inflating; the message is fixed by the result code.
class EZDecompressionError : public EZLibError
{
public:
    explicit EZDecompressionError(int zlibResult);
    int zlibResult() const noexcept { return zlibResult_; }

private:
    int zlibResult_;
};

// A file failure with the code of the I/O message table.
class EInOutError : public Exception
{
public:
    // The message is the table's text for `code`.
    explicit EInOutError(int code);
    EInOutError(int code, QString message);

    const int ErrorCode;
};

// The result (or a buffer on the way to it) cannot grow any further.
class EOutOfMemory : public Exception
{
public:
    EOutOfMemory();
};

// zlib's fixed message for a result code ("data error" for Z_DATA_ERROR, ...).
QString zlibMessage(int zlibResult);

// The I/O message table: "File not found" for 2 ... "I/O error %d" for any code without a text.
QString ioErrorMessage(int code);

// The text that the failure display shows for `message`: "." is appended when the last
// character is above "." in code order; anything else, the empty text included, is unchanged.
QString withFinalStop(const QString& message);

// The failure in flight, as the window, the last-resort display and the command line tell it.
struct FailureDescription
{
    // The dynamic type, readable ("EInOutError", "std::bad_alloc"); "Exception" for a thrown
    // value that is no std::exception.
    QString className;
    // The message as raised: Exception's message, or std::exception's what() read in the
    // locale's encoding; empty for anything else.
    QString message;
    // Where an Exception was raised; null for anything else.
    const void* address = nullptr;
    // EAbort and its kind: shown by nobody.
    bool silent = false;
    // What the failure display shows, with the final-stop rule of withFinalStop: the message, but
    // "Out of memory." for std::bad_alloc and "Unknown exception." for a value of no known type.
    QString shown;
};

// Describes the exception being handled. Call it only inside a catch block (or a function that
// one calls): with no exception in flight the program terminates.
FailureDescription describeCurrentException();
