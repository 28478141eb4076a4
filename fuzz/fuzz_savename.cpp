// Any name under a temporary folder: no crash, only the documented failures, and on success the
// file that the name rules give, holding the document's bytes.

#include "check.h"

#include "base/exceptions.h"
#include "files/documentfile.h"

#include "support/fixtures.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdint>
#include <memory>

namespace {

bool isDocumentedFailure(const Exception& e)
{
    static const QStringList messages = {QStringLiteral("Unable to create directory"),
                                         QStringLiteral("Erro na criação do diretório."),
                                         QStringLiteral("Invalid filename"),
                                         QStringLiteral("File not found"),
                                         QStringLiteral("Too many open files"),
                                         QStringLiteral("File access denied")};
    return messages.contains(e.message()) || e.message().startsWith(QStringLiteral("I/O error "));
}

QString expectedFinalName(const QString& name)
{
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot >= 0 && name.indexOf(u'/', dot) < 0 && name.mid(dot).toLower() == u".xml")
        return name;
    return name + QStringLiteral(".xml");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::unique_ptr<QTemporaryDir> root = std::make_unique<QTemporaryDir>();
    static const QByteArray gzip = gzipMember("x\xc3\xa7");
    const QString relative =
        QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    // Names stay under the temporary folder: no way up, no NUL (which ends a path at the system).
    if (relative.contains(QStringLiteral("..")) || relative.contains(QChar(0)))
        return 0;
    const QString name = root->path() + u'/' + relative;
    try {
        const auto inflate = [](InflateSink& sink) {
            return inflateFirstMember(gzip.constData(), size_t(gzip.size()), sink);
        };
        FUZZ_CHECK(SalvarArquivo(QFile::encodeName(name), inflate) == DocumentSaved::Saved);
        const QString written = expectedFinalName(name);
        QFile f(written);
        FUZZ_CHECK(f.open(QIODevice::ReadOnly));
        FUZZ_CHECK(f.readAll() == QByteArray("x\xc3\xa7"));
        FUZZ_CHECK(written.size() <= 259);
    } catch (const Exception& e) {
        FUZZ_CHECK(isDocumentedFailure(e));
    }
    // Start each name from an empty folder.
    QDir(root->path()).removeRecursively();
    QDir().mkpath(root->path());
    return 0;
}
