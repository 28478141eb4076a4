// Saving a document as it is inflated: SalvarArquivo's rules and messages for its bytes, files
// created or replaced only by a whole document, by rename (permissions kept, links not), and
// names that are not regular files or are refused by their folder.

#include "conversion/documentfile.h"
#include "conversion/exceptions.h"

#include "support/files.h"
#include "support/fixtures.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct stat statOf(const QString& path)
{
    struct stat st = {};
    ::lstat(QFile::encodeName(path).constData(), &st);
    return st;
}

// A document to save: inflating `gzip` from held bytes, counting the passes.
struct Document
{
    explicit Document(QByteArray member)
        : gzip(std::move(member))
    {
    }

    InflateDocument inflate()
    {
        return [this](InflateSink& sink) {
            ++passes;
            return inflateFirstMember(gzip.constData(), size_t(gzip.size()), sink);
        };
    }

    QByteArray gzip;
    int passes = 0;
};

// What a save gave: "saved", "cut short", "blank", "<code> message" for an EInOutError, "- message"
// for another Exception.
QString saving(const std::function<DocumentSaved()>& save)
{
    try {
        switch (save()) {
        case DocumentSaved::Saved:
            return QStringLiteral("saved");
        case DocumentSaved::CutShort:
            return QStringLiteral("cut short");
        case DocumentSaved::Blank:
            return QStringLiteral("blank");
        }
    } catch (const EInOutError& e) {
        return QString::number(e.ErrorCode) + u' ' + e.message();
    } catch (const ENotRegularFile& e) {
        return QStringLiteral("not regular: ") + e.message();
    } catch (const Exception& e) {
        return QStringLiteral("- ") + e.message();
    }
    return {};
}

QString saving(const QString& name, Document& document)
{
    return saving(
        [&] { return saveInflatedDocument(QFile::encodeName(name), document.inflate()); });
}

// Bytes that are no text in any code page come out as they went in.
const QByteArray kDocument = sampleXml(300000) + "\xc3\xa7\xff\x00\r\n";

class DocumentFile : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        root = dir.path();
    }

    QString path(const QString& rel) const { return root + u'/' + rel; }

    QTemporaryDir dir;
    QString root;
};

TEST_F(DocumentFile, NewFilesFollowTheSaveRules)
{
    writeFile(path("dados.txt"), "");
    const struct
    {
        const char* name;
        const char* outcome;
        QStringList after; // what is under the folder afterwards
    } cases[] = {
        {"novo/sub/nota", "saved", {"dados.txt", "novo/", "novo/sub/", "novo/sub/nota.xml"}},
        {"nota.XML", "saved", {"dados.txt", "nota.XML"}},
        {"nota.txt", "saved", {"dados.txt", "nota.txt.xml"}},
        {"dados.txt/nota", "- Erro na criação do diretório.", {"dados.txt"}},
        {"nome-longo/nnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnn"
         "nnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnn"
         "nnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnn",
         "3 Invalid filename",
         {"dados.txt", "nome-longo/"}}, // as SalvarArquivo: the folder comes before the limit
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Document document(gzipMember(kDocument));
        EXPECT_EQ(saving(path(QString::fromUtf8(c.name)), document), QString::fromUtf8(c.outcome));
        // The scratch file leaves no trace, and the document was inflated once.
        EXPECT_EQ(treeEntries(root), c.after);
        EXPECT_EQ(document.passes, 1);
        for (const QString& entry : c.after) {
            if (entry.endsWith(QLatin1String(".xml"), Qt::CaseInsensitive)) {
                EXPECT_EQ(fileContents(path(entry)), kDocument);
            }
        }
        QDir(path("novo")).removeRecursively();
        QDir(path("nome-longo")).removeRecursively();
        QFile::remove(path("nota.XML"));
        QFile::remove(path("nota.txt.xml"));
    }
    Document document(gzipMember(kDocument));
    EXPECT_EQ(saving(QStringLiteral("nota"), document),
              QStringLiteral("3 Unable to create directory"));
}

TEST_F(DocumentFile, OnlyAWholeDocumentCreatesOrReplaces)
{
    const QByteArray member = gzipMember(kDocument);
    GzipOptions wrongCrc;
    wrongCrc.crcDelta = 1;
    writeFile(path("old.xml"), "old content");
    const QStringList before = treeEntries(root);

    const struct
    {
        const char* what;
        QByteArray gzip;
        const char* outcome;
    } cases[] = {
        {"cut in the header", member.left(5), "cut short"},
        {"cut in the data", member.left(member.size() / 2), "cut short"},
        {"cut in the trailer", member.left(member.size() - 1), "cut short"},
        {"no bytes at all", QByteArray(), "cut short"},
        {"corrupt", gzipMember(kDocument, wrongCrc), "- data error"},
        {"blank", gzipMember(" \r\n\t "), "blank"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (const char* name : {"old.xml", "novo/sub/new"}) {
            Document document(c.gzip);
            EXPECT_EQ(saving(path(QString::fromUtf8(name)), document),
                      QString::fromUtf8(c.outcome));
            EXPECT_EQ(document.passes, 1);
            EXPECT_EQ(fileContents(path("old.xml")), QByteArray("old content"));
            EXPECT_EQ(treeEntries(root), before);
        }
    }
}

// Where the window saves a document cut short, it is written as far as it was inflated; nothing
// is written where that is blank or the stream is corrupt.
TEST_F(DocumentFile, ACutShortDocumentSavedGoesAsFarAsItWent)
{
    const QByteArray member = gzipMember(kDocument);
    const auto inflated = [](const QByteArray& gzip) {
        const Inflated part = inflateFirstMember(gzip.constData(), size_t(gzip.size()));
        return QByteArray(part.document.data(), qsizetype(part.document.size()));
    };
    const QByteArray half = member.left(member.size() / 2);
    GzipOptions wrongCrc;
    wrongCrc.crcDelta = 1;
    ASSERT_GT(inflated(half).size(), 1000);
    ASSERT_LT(inflated(half).size(), kDocument.size());
    const struct
    {
        const char* what;
        QByteArray gzip;
        const char* outcome;
        QByteArray file;
    } cases[] = {
        {"cut in the data", half, "saved", inflated(half)},
        {"cut in the trailer", member.left(member.size() - 1), "saved", kDocument},
        {"cut in the header: nothing inflated", member.left(5), "blank", "old content"},
        {"corrupt", gzipMember(kDocument, wrongCrc), "- data error", "old content"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        writeFile(path("old.xml"), "old content");
        Document document(c.gzip);
        EXPECT_EQ(saving([&] {
                      return saveInflatedDocument(QFile::encodeName(path("old.xml")),
                                                  document.inflate(), CutShortDocument::Saved);
                  }),
                  QString::fromUtf8(c.outcome));
        EXPECT_TRUE(fileContents(path("old.xml")) == c.file);
    }
}

// The file is replaced by another: it keeps the old one's permissions; a symbolic link stays and
// leads to the new document; a second hard link keeps the old content.
TEST_F(DocumentFile, AnExistingFileIsReplacedWithItsPermissions)
{
    writeFile(path("nota.xml"), QByteArray(5000000, 'o'));
    ::chmod(QFile::encodeName(path("nota.xml")).constData(), 0640);
    ASSERT_EQ(::link(QFile::encodeName(path("nota.xml")).constData(),
                     QFile::encodeName(path("outro.xml")).constData()),
              0);
    ASSERT_EQ(::symlink("nota.xml", QFile::encodeName(path("atalho.xml")).constData()), 0);

    for (const char* name : {"nota.xml", "atalho.xml"}) {
        SCOPED_TRACE(name);
        const struct stat before = statOf(path("nota.xml"));
        Document document(gzipMember(kDocument + name));
        EXPECT_EQ(saving(path(QString::fromUtf8(name)), document), QStringLiteral("saved"));
        EXPECT_EQ(document.passes, 1);
        EXPECT_EQ(fileContents(path("nota.xml")), kDocument + name);
        const struct stat after = statOf(path("nota.xml"));
        EXPECT_NE(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_mode, before.st_mode);
        EXPECT_EQ(after.st_nlink, 1u);
        EXPECT_TRUE(S_ISLNK(statOf(path("atalho.xml")).st_mode));
        EXPECT_EQ(fileContents(path("outro.xml")), QByteArray(5000000, 'o'));
        EXPECT_EQ(treeEntries(root), QStringList({"atalho.xml", "nota.xml", "outro.xml"}));
    }
}

// A folder that refuses new files gets nothing: not even a writable file in it is written in
// place, and the document is not inflated for nothing.
TEST_F(DocumentFile, AFolderThatRefusesNewFilesGetsNothing)
{
    ::chmod(QFile::encodeName(root).constData(), 0755);
    QDir(root).mkdir(QStringLiteral("locked"));
    writeFile(path("locked/own.xml"), "old content");
    ::chmod(QFile::encodeName(path("locked/own.xml")).constData(), 0666);
    ::chmod(QFile::encodeName(path("locked")).constData(), 0555);

    for (const char* name : {"locked/own.xml", "locked/new.xml"}) {
        const QString outcome = withoutPrivileges([&] {
            Document document(gzipMember(kDocument));
            return saving(path(QString::fromUtf8(name)), document) +
                   QStringLiteral(", %1 passes").arg(document.passes);
        });
        EXPECT_EQ(outcome, QStringLiteral("5 File access denied, 0 passes")) << name;
    }
    EXPECT_EQ(fileContents(path("locked/own.xml")), QByteArray("old content"));
    EXPECT_EQ(treeEntries(path("locked")), QStringList({"own.xml"}));
    ::chmod(QFile::encodeName(path("locked")).constData(), 0755);
}

// A name that holds a device, a folder or a FIFO (or a link to one) is refused before anything is
// inflated, and is left as it is.
TEST_F(DocumentFile, NamesThatAreNoRegularFilesAreRefused)
{
    ASSERT_EQ(::symlink("/dev/full", QFile::encodeName(path("full.xml")).constData()), 0);
    QDir(root).mkdir(QStringLiteral("folder.xml"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(path("fifo.xml")).constData(), 0644), 0);
    const struct
    {
        const char* name;
        const char* kind;
    } cases[] = {{"full", "a device"}, {"folder", "a folder"}, {"fifo.xml", "a FIFO"}};
    for (const auto& c : cases) {
        Document document(gzipMember(kDocument));
        const QString finalName =
            path(QString::fromUtf8(c.name).replace(QStringLiteral(".xml"), QString()) + ".xml");
        EXPECT_EQ(
            saving(path(QString::fromUtf8(c.name)), document),
            QStringLiteral("not regular: '%1' is %2, not a regular file; it was left as it is")
                .arg(finalName, QString::fromUtf8(c.kind)));
        EXPECT_EQ(document.passes, 0);
    }
    EXPECT_EQ(treeEntries(root), QStringList({"fifo.xml", "folder.xml/", "full.xml"}));
}

// A document held whole as bytes takes the same road: whole or nothing, blank or nothing.
TEST_F(DocumentFile, ADocumentHeldAsBytesTakesTheSameRoad)
{
    writeFile(path("dados.txt"), "x");
    writeFile(path("old.xml"), "old content");
    auto save = [&](const char* name, const QByteArray& bytes) {
        return saving([&] { return saveDocument(path(name), bytes); });
    };
    EXPECT_EQ(save("novo/sub/nota", kDocument), QStringLiteral("saved"));
    EXPECT_EQ(fileContents(path("novo/sub/nota.xml")).toHex(), kDocument.toHex());
    EXPECT_EQ(save("old", " \r\n\t"), QStringLiteral("blank"));
    EXPECT_EQ(fileContents(path("old.xml")), QByteArray("old content"));
    EXPECT_EQ(save("old", "<a/>"), QStringLiteral("saved"));
    EXPECT_EQ(fileContents(path("old.xml")), QByteArray("<a/>"));
    EXPECT_EQ(save("dados.txt/nota", kDocument), QStringLiteral("- Erro na criação do diretório."));
    EXPECT_EQ(saving([&] { return saveDocument(path(QString(300, u'n')), kDocument); }),
              QStringLiteral("3 Invalid filename"));
}

// Names are bytes: one that is no UTF-8 is written as it is, and each such byte counts as one
// unit of the 259 (a well-formed character as its UTF-16 units).
TEST_F(DocumentFile, NamesAreBytes)
{
    const QByteArray folder = QFile::encodeName(root) + '/';
    const qsizetype room = 259 - folder.size() - 4; // what ".xml" leaves of the limit
    ASSERT_GT(room, 10);
    auto save = [&](const QByteArray& name) {
        return saving([&] { return saveDocument(folder + name, QByteArrayView("<a/>")); });
    };
    const QByteArray bad = "bad\xffname";
    EXPECT_EQ(save(bad), QStringLiteral("saved"));
    EXPECT_EQ(fileBytes(folder + bad + ".xml"), QByteArray("<a/>"));
    // "ç" is two bytes and one unit; "\xfe" one byte and one unit.
    const QByteArray fits = QByteArray(room - 2, 'n') + "\xc3\xa7\xfe";
    EXPECT_EQ(save(fits), QStringLiteral("saved"));
    EXPECT_EQ(save("x" + fits), QStringLiteral("3 Invalid filename"));
}

} // namespace
