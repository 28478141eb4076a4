/*
 * Starts programs through QProcess and gathers their exit code and output, and looks at running
 * ones from outside. The runners differ in how they set up the process and feed it; the waiting
 * and reading are left to outcomeOf. Each QProcess lives on its runner's stack, so a program that
 * outlasts the wait is killed when the runner returns.
 */
#include "process.h"

#include <QFile>
#include <QThread>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

Outcome outcomeOf(QProcess& process)
{
    const bool ended = process.waitForFinished(120000);
    const bool normal = ended && process.exitStatus() == QProcess::NormalExit;
    QByteArray err = process.readAllStandardError();
    // A program that crashed, never started or never ended says so where its messages go.
    if (!normal)
        err += "\n[" + process.errorString().toUtf8() + "]\n";
    return {normal ? process.exitCode() : -1, process.readAllStandardOutput(), err};
}

Outcome run(const QString& program, const QStringList& args, const QProcessEnvironment& environment)
{
    QProcess p;
    p.setProcessEnvironment(environment);
    p.start(program, args);
    return outcomeOf(p);
}

Outcome runWithInput(const QString& program, const QStringList& args, const QByteArray& input,
                     const QString& workDir, const QString& locale)
{
    QProcess p;
    p.setProcessEnvironment(environmentWith({{QStringLiteral("LC_ALL"), locale}}));
    if (!workDir.isEmpty())
        p.setWorkingDirectory(workDir);
    p.start(program, args);
    p.write(input);
    p.closeWriteChannel();
    return outcomeOf(p);
}

QProcessEnvironment environmentWith(const QList<std::pair<QString, QString>>& changes)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // A null QString removes the variable, while an empty but non-null one sets it to the empty
    // string.
    for (const auto& [name, value] : changes) {
        if (value.isNull())
            env.remove(name);
        else
            env.insert(name, value);
    }
    return env;
}

Outcome shell(const QString& script, const QStringList& args)
{
    QProcess p;
    // sh takes the first word after the script as $0, so the extra "sh" fills that place and
    // `args` begin at $1.
    p.start(QStringLiteral("/bin/sh"),
            QStringList{QStringLiteral("-c"), script, QStringLiteral("sh")} + args);
    return outcomeOf(p);
}

Outcome fedThroughPipe(const QString& program, const QStringList& args, qint64 addressSpace,
                       const std::function<QByteArray()>& next)
{
    QProcess p;
    // prlimit sets the limit and then becomes the program by exec, so the exit code and output are
    // the program's own.
    p.start(QStringLiteral("prlimit"),
            QStringList{QStringLiteral("--as=%1").arg(addressSpace), program} + args);
    if (!p.waitForStarted(60000))
        return {};
    // A program that stops reading (it refused the input) ends the writing too.
    for (QByteArray piece = next(); !piece.isEmpty() && p.state() == QProcess::Running;
         piece = next()) {
        p.write(piece);
        // write() only queues the bytes in this process; draining the queue before asking for the
        // next piece keeps the input from piling up here.
        while (p.bytesToWrite() > 0 && p.state() == QProcess::Running)
            p.waitForBytesWritten(1000);
    }
    p.closeWriteChannel();
    return outcomeOf(p);
}

bool waitUntil(const std::function<bool()>& ready, int timeoutMs)
{
    for (int waited = 0; waited < timeoutMs; waited += 2) {
        if (ready())
            return true;
        QThread::msleep(2);
    }
    // One last look after the final sleep; with a timeout of 0 it is the only one.
    return ready();
}

qint64 openFileSizeUnder(qint64 pid, const QString& folder)
{
    const QByteArray fds = "/proc/" + QByteArray::number(pid) + "/fd";
    const QByteArray prefix = QFile::encodeName(folder) + '/';
    qint64 largest = -1;
    DIR* listing = ::opendir(fds.constData());
    if (!listing)
        return largest;
    while (const dirent* entry = ::readdir(listing)) {
        const QByteArray path = fds + '/' + entry->d_name;
        char target[4096];
        const ssize_t size = ::readlink(path.constData(), target, sizeof target);
        struct stat st;
        // Through the /proc link, stat reaches the open file itself, so one already unlinked still
        // counts. The slash that ends `prefix` keeps /tmp/ab from matching /tmp/abc.
        if (size > 0 && QByteArray(target, size).startsWith(prefix) &&
            ::stat(path.constData(), &st) == 0 && S_ISREG(st.st_mode))
            largest = std::max<qint64>(largest, st.st_size);
    }
    ::closedir(listing);
    return largest;
}
