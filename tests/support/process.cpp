#include "process.h"

Outcome outcomeOf(QProcess& process)
{
    const bool ended = process.waitForFinished(120000);
    return {ended && process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            process.readAllStandardOutput(), process.readAllStandardError()};
}

Outcome run(const QString& program, const QStringList& args, const QProcessEnvironment& environment)
{
    QProcess p;
    p.setProcessEnvironment(environment);
    p.start(program, args);
    return outcomeOf(p);
}

QProcessEnvironment environmentWith(const QList<std::pair<QString, QString>>& changes)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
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
    p.start(QStringLiteral("/bin/sh"),
            QStringList{QStringLiteral("-c"), script, QStringLiteral("sh")} + args);
    return outcomeOf(p);
}

Outcome fedThroughPipe(const QString& program, const QStringList& args, qint64 addressSpace,
                       const std::function<QByteArray()>& next)
{
    QProcess p;
    p.start(QStringLiteral("prlimit"),
            QStringList{QStringLiteral("--as=%1").arg(addressSpace), program} + args);
    if (!p.waitForStarted(60000))
        return {};
    // A program that stops reading (it refused the input) ends the writing too.
    for (QByteArray piece = next(); !piece.isEmpty() && p.state() == QProcess::Running;
         piece = next()) {
        p.write(piece);
        while (p.bytesToWrite() > 0 && p.state() == QProcess::Running)
            p.waitForBytesWritten(1000);
    }
    p.closeWriteChannel();
    return outcomeOf(p);
}
