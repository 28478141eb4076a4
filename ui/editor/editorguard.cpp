#include "editorguard.h"

#include <QDebug>
#include <QObject>

#include <cstdio>
#include <exception>

namespace editor {

namespace {

FailureHandler& failureHandler()
{
    static FailureHandler handler;
    return handler;
}

// A box on its own, with no owner to show its failures: the message goes to the log.
void logFailure(QObject* sender)
{
    QString message;
    try {
        throw;
    } catch (const std::exception& e) {
        message = QString::fromUtf8(e.what());
    } catch (...) {
        message = QStringLiteral("unknown failure");
    }
    qWarning().noquote() << (sender ? sender->metaObject()->className() : "editor")
                         << "failed:" << message;
}

} // namespace

void setFailureHandler(FailureHandler handler)
{
    failureHandler() = std::move(handler);
}

void handleFailure(QObject* sender) noexcept
{
    try {
        if (const FailureHandler& handler = failureHandler())
            handler(sender);
        else
            logFailure(sender);
    } catch (...) {
        // The handler failed in turn (no memory even for it): say it where still possible.
        std::fputs("TextBox: a failure could not be reported\n", stderr);
    }
}

} // namespace editor
