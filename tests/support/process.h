#pragma once

// Programs run as a user runs them, and what they gave.

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <functional>
#include <sys/types.h>

struct Outcome
{
    int exitCode = -1; // -1: it crashed or did not end in time
    QByteArray out;
    QByteArray err;
};

// Waits up to two minutes for `process`, started, to end, and gathers what it gave.
Outcome outcomeOf(QProcess& process);

// Runs `script` with /bin/sh, `args` as its $1, $2, ...; standard output and error are the
// shell's own, so redirections in the script reach the program as the shell opens them.
Outcome shell(const QString& script, const QStringList& args = {});

// Asks `ready` again and again, a few milliseconds apart, until it holds or `timeoutMs` passed;
// gives whether it held. For what a running program does on its own time (a file that grows).
bool waitUntil(const std::function<bool()>& ready, int timeoutMs = 60000);

// The size of the largest file that the process `pid` holds open under the folder `folder`
// (a scratch file, named or not); -1 when it holds none there.
qint64 openFileSizeUnder(qint64 pid, const QString& folder);
