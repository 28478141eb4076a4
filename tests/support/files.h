#pragma once

// Files as the tests look at them: read whole, written whole.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// The bytes of the file `path`, or "<missing>" when it cannot be read.
QByteArray fileContents(const QString& path);

// The same for a name given as its bytes, as the file system takes them (any bytes, not only
// UTF-8).
QByteArray fileBytes(const QByteArray& path);

// Writes `bytes` as the file `path`, created or replaced; gives `path` back. A file that cannot
// be written fails the running test.
QString writeFile(const QString& path, const QByteArray& bytes);

// Every file and folder under `root`, relative to it and sorted, folders marked with a final "/".
QStringList treeEntries(const QString& root);

// Runs `work` in a child process that cannot override file modes (it gives up root for nobody's
// ids when it has it) and gives back what `work` returned, or "<child failed>".
QString withoutPrivileges(const std::function<QString()>& work);

// Runs `work` in a child process that sees a tmpfs of `bytes` mounted on the folder `mountPoint`
// (in a mount namespace of its own, so nothing else sees it); gives what `work` returned, or
// nothing when this machine lets no test mount (no privilege, no namespaces).
std::optional<QString> onSmallTmpfs(const QString& mountPoint, qint64 bytes,
                                    const std::function<QString()>& work);
