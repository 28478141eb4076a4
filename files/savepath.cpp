#include "savepath.h"

#include "base/exceptions.h"
#include "base/posixio.h"
#include "conversion/utf8.h"

#include <QList>

#include <cerrno>
#include <climits>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr qsizetype kNameLimit = 259;

bool createFolder(const QByteArray& path)
{
    if (::mkdir(path.constData(), 0777) == 0)
        return true;
    // Another process may have made it since it was looked at: that is as good.
    return errno == EEXIST && isDirectory(path);
}

} // namespace

QByteArray folderPart(QByteArrayView name)
{
    return name.first(name.lastIndexOf('/') + 1).toByteArray();
}

QByteArray lastPart(QByteArrayView name)
{
    return name.sliced(name.lastIndexOf('/') + 1).toByteArray();
}

QByteArray fullPath(const QByteArray& name)
{
    if (name.startsWith('/'))
        return name;
    // getcwd rather than QDir: the current folder's bytes as they are.
    std::unique_ptr<char, decltype(&std::free)> cwd(::getcwd(nullptr, 0), &std::free);
    QByteArray folder = cwd ? QByteArray(cwd.get()) : QByteArray(".");
    if (!folder.endsWith('/'))
        folder += '/';
    return folder + name;
}

QByteArray nearestExistingFolder(QByteArrayView name)
{
    QByteArray folder = folderPart(name);
    while (!folder.isEmpty()) {
        if (folder == "/" || isDirectory(folder))
            return folder;
        folder.chop(1); // the "/" that ends it
        folder.truncate(folder.lastIndexOf('/') + 1);
    }
    return {};
}

qsizetype nameUnits(QByteArrayView name)
{
    const auto* p = reinterpret_cast<const unsigned char*>(name.data());
    qsizetype units = 0;
    for (qsizetype at = 0; at < name.size();) {
        const int length = utf8SequenceLength(p + at, name.size() - at);
        units += length == 4 ? 2 : 1;
        at += length == 0 ? 1 : length;
    }
    return units;
}

void forceFolders(QByteArray dir)
{
    // Walks up instead of recursing, as a name can hold any number of separators.
    QList<QByteArray> missing; // innermost first
    for (;;) {
        if (dir.isEmpty())
            throw EInOutError(3, QStringLiteral("Unable to create directory"));
        if (dir.endsWith('/'))
            dir.chop(1);
        // An empty rest was the root, which always exists.
        if (dir.isEmpty() || isDirectory(dir))
            break;
        missing.append(dir);
        if (dir.size() < 3 || dir.endsWith('/'))
            break;
        dir = folderPart(dir);
    }
    for (auto it = missing.crbegin(); it != missing.crend(); ++it) {
        if (!createFolder(*it))
            throw Exception(QStringLiteral("Erro na criação do diretório."));
    }
}

QByteArray withExtension(const QByteArray& name, QByteArrayView extension)
{
    const qsizetype dot = name.lastIndexOf('.');
    const bool hasExtension = dot >= 0 && name.indexOf('/', dot) < 0;
    if (hasExtension && name.mid(dot).toLower() == extension.toByteArray())
        return name;
    return name + extension.toByteArray();
}

void checkNameLength(QByteArrayView finalName)
{
    if (nameUnits(finalName) > kNameLimit)
        throw EInOutError(3);
}

QByteArray withLinksFollowed(QByteArray path)
{
    // As many links as the system follows in one name; a longer chain is left to fail there.
    for (int i = 0; i < 40; ++i) {
        char target[PATH_MAX];
        const ssize_t size = ::readlink(path.constData(), target, sizeof target);
        if (size <= 0)
            return path;
        const QByteArray to(target, qsizetype(size));
        path = to.startsWith('/') ? to : folderPart(path) + to;
    }
    return path;
}
