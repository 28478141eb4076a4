/*
 * Runs the application's start and makes failures during it end in a readable message and exit
 * code 1. The message handler covers Qt's fatal errors, so it has to be installed before the
 * application object is made; startUp catches the exceptions.
 */
#include "startup.h"

#include "application.h"

#include <QCoreApplication>

#include <cstdio>
#include <unistd.h>

namespace {

QtMessageHandler previousHandler = nullptr;

void startUpMessageHandler(QtMsgType type, const QMessageLogContext& context,
                           const QString& message)
{
    const auto* app = qobject_cast<TApplication*>(QCoreApplication::instance());
    const bool startingUp = !app || app->isStartingUp();
    // A fatal message during start-up must not be passed on or returned from, since Qt aborts the
    // process after the handler.
    if (type != QtFatalMsg || !startingUp) {
        if (previousHandler)
            previousHandler(type, context, message);
        return;
    }
    // Qt's text runs on with advice for developers; its first paragraph says what failed.
    const QString reason = message.section(QStringLiteral("\n\n"), 0, 0).trimmed();
    const QByteArray bytes = TApplication::lastResortText(QStringLiteral("Exception"),
                                                          __builtin_return_address(0), reason)
                                 .toLocal8Bit();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
    // _exit skips the flushing of stdio's buffers.
    std::fflush(stderr);
    ::_exit(1);
}

} // namespace

void catchFatalStartUpErrors()
{
    previousHandler = qInstallMessageHandler(startUpMessageHandler);
}

int startUp(TApplication& application, const std::function<void()>& createForms)
{
    // Run stays outside the try: the last resort is for start-up only.
    try {
        application.Initialize();
        application.MainFormOnTaskBar = true;
        createForms();
    } catch (...) {
        return application.ShowLastResort();
    }
    return application.Run();
}
