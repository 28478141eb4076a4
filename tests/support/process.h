#pragma once

// Programs run as a user runs them, and what they gave.

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <functional>
#include <sys/types.h>
#include <utility>

struct Outcome
{
    int exitCode = -1; // -1: it crashed or did not end in time
    QByteArray out;
    QByteArray err;
};

// Waits up to two minutes for `process`, started, to end, and gathers what it gave.
Outcome outcomeOf(QProcess& process);

// Runs `program` with `args` in `environment`, as outcomeOf waits for it.
Outcome run(const QString& program, const QStringList& args,
            const QProcessEnvironment& environment);

// Runs `program` with `args` as a user runs it from a terminal in `workDir` (the tests' own when
// empty) under the locale `locale` (LC_ALL): `input`, whole, is its standard input, then closed.
Outcome runWithInput(const QString& program, const QStringList& args, const QByteArray& input,
                     const QString& workDir = {},
                     const QString& locale = QStringLiteral("C.UTF-8"));

// The environment of the tests with these variables set (and those named with no value
// removed), for a program started from them.
QProcessEnvironment environmentWith(const QList<std::pair<QString, QString>>& changes);

// Runs `script` with /bin/sh, `args` as its $1, $2, ...; standard output and error are the
// shell's own, so redirections in the script reach the program as the shell opens them.
Outcome shell(const QString& script, const QStringList& args = {});

// Runs `program` with `args` under a limit of `addressSpace` bytes (prlimit --as), its standard
// input written from `next` a piece at a time until `next` gives an empty piece: the input goes
// through a pipe, never held whole here, and may be far larger than the limit.
Outcome fedThroughPipe(const QString& program, const QStringList& args, qint64 addressSpace,
                       const std::function<QByteArray()>& next);

// Asks `ready` again and again, a few milliseconds apart, until it holds or `timeoutMs` passed;
// gives whether it held. For what a running program does on its own time (a file that grows).
bool waitUntil(const std::function<bool()>& ready, int timeoutMs = 60000);

// The size of the largest file that the process `pid` holds open under the folder `folder`
// (a scratch file, named or not); -1 when it holds none there.
qint64 openFileSizeUnder(qint64 pid, const QString& folder);
