#pragma once

// The guard around every entry from Qt into the tool's code: click handlers, event handlers,
// timers. Debian's Qt GUI libraries are built without exception support, so a failure must never
// unwind through their frames; under the guard it goes to the application's central failure
// display instead (TApplication::HandleException), and the event loop goes on. The application
// object's `notify` stays as the backstop for whatever runs unguarded. The text boxes, a library
// of their own, have their own guard (editor/editorguard.h), whose failures the application
// object hands to the same display.

#include <utility>

class QObject;

// Hands the failure in flight (call from a catch block) to the central failure display.
void guardedFailure(QObject* sender) noexcept;

// Runs `handler`; a failure that leaves it is shown, not passed on. `sender` is the object whose
// event it handles.
template <typename Handler> void runGuarded(QObject* sender, Handler&& handler) noexcept
{
    try {
        std::forward<Handler>(handler)();
    } catch (...) {
        guardedFailure(sender);
    }
}
