#include "resultfile.h"

#include "exceptions.h"
#include "posixio.h"

#include <QFile>
#include <QList>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>

namespace {

constexpr qsizetype kNameLimit = 259;
// The text is converted and written a slice at a time, so that no full copy of a large
// document is made in the code page.
constexpr qsizetype kSliceUnits = qsizetype{1} << 20;

QString directoryPart(const QString& name)
{
    return name.left(name.lastIndexOf(QLatin1Char('/')) + 1);
}

bool createDirectory(const QString& path)
{
    return ::mkdir(QFile::encodeName(path).constData(), 0777) == 0;
}

// Makes sure that `dir` exists, creating the missing directories outermost first. Walks up
// instead of recursing, as a name can hold any number of separators.
bool forceDirectories(QString dir)
{
    QList<QString> missing; // innermost first
    for (;;) {
        if (dir.isEmpty())
            throw EInOutError(3, QStringLiteral("Unable to create directory"));
        if (dir.endsWith(QLatin1Char('/')))
            dir.chop(1);
        // An empty rest was the root, which always exists.
        if (dir.isEmpty() || isDirectory(dir))
            break;
        missing.append(dir);
        if (dir.size() < 3 || dir.endsWith(QLatin1Char('/')))
            break;
        dir = directoryPart(dir);
    }
    for (auto it = missing.crbegin(); it != missing.crend(); ++it) {
        if (!createDirectory(*it))
            return false;
    }
    return true;
}

QString withXmlExtension(const QString& name)
{
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const bool hasExtension = dot >= 0 && name.indexOf(QLatin1Char('/'), dot) < 0;
    if (hasExtension && QStringView(name).mid(dot).toString().toLower() == u".xml")
        return name;
    return name + QStringLiteral(".xml");
}

} // namespace

void SalvarArquivo(const QString& fileName, const QString& text)
{
    SalvarArquivo(fileName, text, CodePage::system());
}

QString prepareResultFile(const QString& fileName)
{
    if (!forceDirectories(directoryPart(fileName)))
        throw Exception(QStringLiteral("Erro na criação do diretório."));

    const QString finalName = withXmlExtension(fileName);
    if (finalName.size() > kNameLimit)
        throw EInOutError(3);
    return finalName;
}

FileDescriptor openResultFile(const QString& finalName)
{
    FileDescriptor file(::open(QFile::encodeName(finalName).constData(),
                               O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (!file.isOpen())
        throw inOutErrorForErrno(errno);
    return file;
}

void closeResultFile(FileDescriptor& file, int writeError)
{
    // A failed close replaces a failed write: it is the later and the graver news.
    if (const int closeError = file.close())
        throw inOutErrorForErrno(closeError);
    if (writeError)
        throw inOutErrorForErrno(writeError);
}

void SalvarArquivo(const QString& fileName, const QString& text, const CodePage& codePage)
{
    FileDescriptor file = openResultFile(prepareResultFile(fileName));
    int writeError = 0;
    const QStringView all(text);
    for (qsizetype at = 0; at < all.size() && writeError == 0;) {
        qsizetype length = std::min(kSliceUnits, all.size() - at);
        // A surrogate pair is never split between two slices.
        if (at + length < all.size() && all[at + length - 1].isHighSurrogate())
            --length;
        const QByteArray bytes = codePage.encode(all.mid(at, length));
        writeError = writeAll(file.get(), bytes.constData(), size_t(bytes.size()));
        at += length;
    }
    closeResultFile(file, writeError);
}
