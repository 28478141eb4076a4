#pragma once

// Files as the tests look at them: read whole, written whole.

#include <QByteArray>
#include <QString>

// The bytes of the file `path`, or "<missing>" when it cannot be read.
QByteArray fileContents(const QString& path);

// Writes `bytes` as the file `path`, created or replaced; gives `path` back. A file that cannot
// be written fails the running test.
QString writeFile(const QString& path, const QByteArray& bytes);
