#pragma once

// The rules for the name of a saved document, in one place, on the name's bytes as the file
// system takes them: a name given on the command line reaches the file system exactly, bytes
// that are no UTF-8 included. The window hands over its names encoded (QFile::encodeName).

#include <QByteArray>
#include <QByteArrayView>

// The folder part of `name`: everything up to and with its last "/" (empty when it has none).
QByteArray folderPart(QByteArrayView name);

// The part after the folder part.
QByteArray lastPart(QByteArrayView name);

// `name` as a full path: a name that does not begin with "/" is taken from the current folder.
QByteArray fullPath(const QByteArray& name);

// The deepest folder of `name`'s folder part that exists (through symbolic links), with a final
// "/"; "/" when none below the root does, empty when the name has no folder part.
QByteArray nearestExistingFolder(QByteArrayView name);

// The length of `name` in the window's units: a well-formed UTF-8 sequence counts its UTF-16
// code units, every other byte one.
qsizetype nameUnits(QByteArrayView name);

// Makes sure the folder `folder` exists, creating the missing ones outermost first. An empty
// folder raises EInOutError 3 "Unable to create directory", as does a relative name whose first
// missing folder has three or more characters; a folder that cannot be created raises Exception
// "Erro na criação do diretório." (those created before stay). A folder that another process
// creates meanwhile is taken as created.
void forceFolders(QByteArray folder);

// `name` with `extension` (".xml", ".pdf") appended unless its own lower-cases to it.
QByteArray withExtension(const QByteArray& name, QByteArrayView extension);
// `name` with ".xml" appended unless its extension lower-cases to it.
inline QByteArray withXmlExtension(const QByteArray& name)
{
    return withExtension(name, ".xml");
}

// Raises EInOutError 3 "Invalid filename" when `finalName` is longer than 259 units.
void checkNameLength(QByteArrayView finalName);

// `path` with its symbolic links followed to the name they lead to (which may not exist); a
// name that is no link comes back as it is.
QByteArray withLinksFollowed(QByteArray path);
