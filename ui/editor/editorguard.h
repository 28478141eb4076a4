#pragma once

// The guard around every entry from Qt into the editor: the box's event handlers and timers, its
// menu's actions, the questions of input methods and screen readers. Debian's Qt GUI libraries
// are built without exception support, so a failure must never unwind through their frames;
// under the guard it goes to the failure handler that the editor's owner sets, and the event
// loop goes on. The editor shows no failure itself: the program decides how failures are shown.

#include <functional>
#include <utility>

class QObject;

namespace editor {

// Called from a catch block with the object whose event failed (a TextBox); `throw;` inside it
// gives the failure in flight. Whatever it raises in turn is dropped.
using FailureHandler = std::function<void(QObject* sender)>;

// Makes `handler` the one that every box's failures go to; an empty function restores the
// default, which logs the failure's message with qWarning and goes on. Set from the GUI thread,
// before or between events.
void setFailureHandler(FailureHandler handler);

// Hands the failure in flight (call from a catch block) to the failure handler. Never raises.
void handleFailure(QObject* sender) noexcept;

// Runs `handler`; a failure that leaves it goes to the failure handler, not on. `sender` is the
// object whose event it handles.
template <typename Handler> void runGuarded(QObject* sender, Handler&& handler) noexcept
{
    try {
        std::forward<Handler>(handler)();
    } catch (...) {
        handleFailure(sender);
    }
}

} // namespace editor
