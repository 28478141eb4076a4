#include "process.h"

#include <QFile>
#include <QThread>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

Outcome outcomeOf(QProcess& process)
{
    const bool ended = process.waitForFinished(120000);
    return {ended && process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            process.readAllStandardOutput(), process.readAllStandardError()};
}

Outcome shell(const QString& script, const QStringList& args)
{
    QProcess p;
    p.start(QStringLiteral("/bin/sh"),
            QStringList{QStringLiteral("-c"), script, QStringLiteral("sh")} + args);
    return outcomeOf(p);
}

bool waitUntil(const std::function<bool()>& ready, int timeoutMs)
{
    for (int waited = 0; waited < timeoutMs; waited += 2) {
        if (ready())
            return true;
        QThread::msleep(2);
    }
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
        if (size > 0 && QByteArray(target, size).startsWith(prefix) &&
            ::stat(path.constData(), &st) == 0 && S_ISREG(st.st_mode))
            largest = std::max<qint64>(largest, st.st_size);
    }
    ::closedir(listing);
    return largest;
}
