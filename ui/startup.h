#pragma once

#include <functional>

class TApplication;

// The start-up sequence after the application object exists: Initialize, MainFormOnTaskBar,
// `createForms`, Run. A failure before the event loop runs shows the last-resort box and gives
// exit code 1; otherwise the exit code of the event loop (0 once the main window is closed).
int startUp(TApplication& application, const std::function<void()>& createForms);

// Until the event loop runs, a fatal error of Qt's (no display to connect to, no platform
// plugin) prints the last-resort text on standard error and ends the process with code 1,
// instead of aborting with a core dump.
void catchFatalStartUpErrors();
