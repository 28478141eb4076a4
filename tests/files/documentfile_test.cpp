// Saving a document as it is inflated: SalvarArquivo's rules for names and folders (the forced
// ".xml", the 259-unit limit, relative names) and its messages, the bytes written as they are,
// files created or replaced only by a whole document, by rename (permissions kept, links not),
// and names that are not regular files or are refused by their folder or a full file system.

#include "base/exceptions.h"
#include "files/documentfile.h"

#include "support/files.h"
#include "support/fixtures.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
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
    return saving([&] { return SalvarArquivo(QFile::encodeName(name), document.inflate()); });
}

// Saves `bytes` under `name` as the window does: inflated from a gzip member of them.
QString saving(const QByteArray& name, const QByteArray& bytes)
{
    Document document(gzipMember(bytes));
    return saving([&] { return SalvarArquivo(name, document.inflate()); });
}
QString saving(const QString& name, const QByteArray& bytes)
{
    return saving(QFile::encodeName(name), bytes);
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
        {"empty", gzipMember(""), "blank"},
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
                      return SalvarArquivo(QFile::encodeName(path("old.xml")), document.inflate(),
                                           CutShortDocument::Saved);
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
// inflated, and is left as it is: a folder with the system's "File access denied", the others
// with what they are.
TEST_F(DocumentFile, NamesThatAreNoRegularFilesAreRefused)
{
    ASSERT_EQ(::symlink("/dev/full", QFile::encodeName(path("full.xml")).constData()), 0);
    QDir(root).mkdir(QStringLiteral("folder.xml"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(path("fifo.xml")).constData(), 0644), 0);
    const struct
    {
        const char* name;
        const char* refusal; // %1: the final name
    } cases[] = {
        {"full", "not regular: '%1' is a device, not a regular file; it was left as it is"},
        {"folder", "5 File access denied"},
        {"fifo.xml", "not regular: '%1' is a FIFO, not a regular file; it was left as it is"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Document document(gzipMember(kDocument));
        const QString finalName =
            path(QString::fromUtf8(c.name).replace(QStringLiteral(".xml"), QString()) + ".xml");
        EXPECT_EQ(saving(path(QString::fromUtf8(c.name)), document),
                  QString::fromUtf8(c.refusal).arg(finalName));
        EXPECT_EQ(document.passes, 0);
    }
    EXPECT_EQ(treeEntries(root), QStringList({"fifo.xml", "folder.xml/", "full.xml"}));
}

// Names are bytes: one that is no UTF-8 is written as it is, and each such byte counts as one
// unit of the 259 (a well-formed character as its UTF-16 units).
TEST_F(DocumentFile, NamesAreBytes)
{
    const QByteArray folder = QFile::encodeName(root) + '/';
    const qsizetype room = 259 - folder.size() - 4; // what ".xml" leaves of the limit
    ASSERT_GT(room, 10);
    auto save = [&](const QByteArray& name) { return saving(folder + name, QByteArray("<a/>")); };
    const QByteArray bad = "bad\xffname";
    EXPECT_EQ(save(bad), QStringLiteral("saved"));
    EXPECT_EQ(fileBytes(folder + bad + ".xml"), QByteArray("<a/>"));
    // "ç" is two bytes and one unit; "\xfe" one byte and one unit.
    const QByteArray fits = QByteArray(room - 2, 'n') + "\xc3\xa7\xfe";
    EXPECT_EQ(save(fits), QStringLiteral("saved"));
    EXPECT_EQ(save("x" + fits), QStringLiteral("3 Invalid filename"));
}

// The name rules, run from a folder of their own so that relative names land in it.
class SaveRules : public DocumentFile
{
protected:
    void SetUp() override
    {
        DocumentFile::SetUp();
        previous = QDir::currentPath();
        QDir::setCurrent(root);
    }
    void TearDown() override { QDir::setCurrent(previous); }

    QString previous;
};

TEST_F(SaveRules, NamesAndFolders)
{
    const struct
    {
        const char* given;   // relative to the temporary folder, made absolute
        const char* written; // the file that must hold the document
    } cases[] = {
        {"nota", "nota.xml"},
        {"nota.txt", "nota.txt.xml"},
        {"nota.", "nota..xml"},
        {"nota.XML", "nota.XML"},
        {"nota.Xml", "nota.Xml"},
        {"nota.xml", "nota.xml"},
        {"meus.dados/nota", "meus.dados/nota.xml"}, // a dot in a folder is no extension
        {"dados/", "dados/.xml"},                   // the whole name is the extension
        {"novo/sub/nota.xml", "novo/sub/nota.xml"}, // both folders created
        {"a\\b:c.xml", "a\\b:c.xml"},               // backslash and colon are ordinary
        {"x.xml/y", "x.xml/y.xml"},
        {"twice//nota", "twice/nota.xml"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.given);
        const QByteArray bytes = QByteArray("<a>") + c.given + "</a>";
        ASSERT_EQ(saving(path(QString::fromUtf8(c.given)), bytes), QStringLiteral("saved"));
        EXPECT_EQ(fileContents(path(QString::fromUtf8(c.written))), bytes);
    }
    EXPECT_EQ(treeEntries(root),
              QStringList({"a\\b:c.xml", "dados/", "dados/.xml", "meus.dados/",
                           "meus.dados/nota.xml", "nota..xml", "nota.XML", "nota.Xml",
                           "nota.txt.xml", "nota.xml", "novo/", "novo/sub/", "novo/sub/nota.xml",
                           "twice/", "twice/nota.xml", "x.xml/", "x.xml/y.xml"}));
}

TEST_F(SaveRules, RootCountsAsAnExistingFolder)
{
    // Only the file is attempted: writing to "/" is refused, so the refusal is what shows.
    const QString result = saving(QByteArray("/"), QByteArray("x"));
    EXPECT_TRUE(result == u"5 File access denied" || result == u"saved") << result.toStdString();
    QFile::remove(QStringLiteral("/.xml"));
}

TEST_F(SaveRules, RelativeNames)
{
    const struct
    {
        const char* given;
        const char* raised;
        QStringList left;
    } cases[] = {
        {"nota.xml", "3 Unable to create directory", {}},
        {"ab/nota", "saved", {"ab/", "ab/nota.xml"}},
        {"a/nota", "saved", {"a/", "a/nota.xml"}},
        {"abc/nota", "3 Unable to create directory", {}},
        {"abc/def/nota", "3 Unable to create directory", {}},
        {"ab/cde/nota", "saved", {"ab/", "ab/cde/", "ab/cde/nota.xml"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.given);
        QDir(root).removeRecursively();
        QDir().mkpath(root);
        QDir::setCurrent(root);
        EXPECT_EQ(saving(QByteArray(c.given), QByteArray("t")), QString::fromUtf8(c.raised));
        EXPECT_EQ(treeEntries(root), c.left);
    }
}

TEST_F(SaveRules, FoldersThatCannotBeCreated)
{
    writeFile(path("dados.txt"), "old");
    EXPECT_EQ(saving(path("dados.txt/nota.xml"), QByteArray("t")),
              QStringLiteral("- Erro na criação do diretório."));
    EXPECT_EQ(saving(path("dados.txt/sub/nota.xml"), QByteArray("t")),
              QStringLiteral("- Erro na criação do diretório."));
    // Folders made before the failure stay; the ones after it are not attempted.
    const QString tooLong(300, u'd');
    EXPECT_EQ(saving(path("made/") + tooLong + "/x/nota", QByteArray("t")),
              QStringLiteral("- Erro na criação do diretório."));
    EXPECT_EQ(treeEntries(root), QStringList({"dados.txt", "made/"}));
    EXPECT_EQ(fileContents(path("dados.txt")), QByteArray("old"));
}

TEST_F(SaveRules, NameLimit)
{
    // Names of an exact total length: the folder's path, "/", then padding and the extension.
    auto named = [&](qsizetype total, const QString& ending) {
        const qsizetype pad = total - root.size() - 1 - ending.size();
        return root + u'/' + QString(pad, ending.isEmpty() ? u'e' : u'n') + ending;
    };
    ASSERT_LT(root.size(), 200);
    EXPECT_EQ(saving(named(259, ".xml"), QByteArray("x")), QStringLiteral("saved"));
    EXPECT_TRUE(QFile::exists(named(259, ".xml")));
    EXPECT_EQ(saving(named(260, ".xml"), QByteArray("x")), QStringLiteral("3 Invalid filename"));
    EXPECT_EQ(saving(named(255, ""), QByteArray("x")), QStringLiteral("saved"));
    EXPECT_EQ(saving(named(256, ""), QByteArray("x")), QStringLiteral("3 Invalid filename"));
    EXPECT_EQ(treeEntries(root).size(), 2);
    // The folder check comes first: a new folder stays although the name is refused.
    EXPECT_EQ(saving(root + "/new/" + QString(300, u'n'), QByteArray("x")),
              QStringLiteral("3 Invalid filename"));
    EXPECT_TRUE(QFileInfo(path("new")).isDir());
}

// The bytes as they were inflated, whatever they say of themselves: line ends, bytes that are
// no UTF-8, a declaration they do not keep, and a document of many inflated pieces.
TEST_F(SaveRules, ContentIsTheDocumentAndNothingElse)
{
    QByteArray big(3 << 20, 'a');
    big.append("\xf0\x9f\x98\x80"
               "end");
    const QByteArray cases[] = {
        "<a>\r\n<b/>\r\n</a>",
        "<a>\n<b/>\r</a>\n",
        "a\xc3\xa7\xc3\xa3o",
        "x\x81\xff",
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\xe7",
        big,
    };
    for (const QByteArray& bytes : cases) {
        SCOPED_TRACE(bytes.left(40).toHex().toStdString());
        EXPECT_EQ(saving(path("out.xml"), bytes), QStringLiteral("saved"));
        EXPECT_TRUE(fileContents(path("out.xml")) == bytes);
    }
}

// The window's Salvar on a full file system: a new name is not made, an existing file keeps its
// old content exactly, and no scratch file stays.
TEST_F(SaveRules, AFullFileSystemTakesNothing)
{
    const QString mnt = path("mnt");
    QDir().mkpath(mnt);
    const QByteArray bytes(96 << 10, 'x');
    const auto outcomeOnFullDisk = onSmallTmpfs(mnt, 64 << 10, [&] {
        writeFile(mnt + QStringLiteral("/old.xml"), QByteArray(40 << 10, 'o'));
        const QString created = saving(mnt + "/new", bytes);
        const QString replaced = saving(mnt + "/old", bytes);
        return created + u'|' + replaced + u'|' + treeEntries(mnt).join(u',') + u'|' +
               QString::number(fileContents(mnt + "/old.xml") == QByteArray(40 << 10, 'o'));
    });
    if (!outcomeOnFullDisk)
        GTEST_SKIP() << "this machine lets no test mount a tmpfs";
    EXPECT_EQ(*outcomeOnFullDisk, QStringLiteral("28 I/O error 28|28 I/O error 28|old.xml|1"));
}

TEST_F(SaveRules, FileSystemRefusals)
{
    QDir(root).mkdir(QStringLiteral("folder.xml"));
    ASSERT_EQ(::symlink("/dev/full", QFile::encodeName(path("full.xml")).constData()), 0);
    ASSERT_EQ(
        ::symlink("/nonexistent-verlaxo/x", QFile::encodeName(path("dangling.xml")).constData()),
        0);

    // A folder or a device is never opened for writing, whatever the document.
    EXPECT_EQ(saving(path("folder"), QByteArray("t")), QStringLiteral("5 File access denied"));
    for (const char* bytes : {"t", ""}) {
        EXPECT_EQ(saving(path("full"), QByteArray(bytes)),
                  QStringLiteral("not regular: '%1' is a device, not a regular file; it was left "
                                 "as it is")
                      .arg(path("full.xml")));
    }
    EXPECT_EQ(saving(path("dangling"), QByteArray("t")), QStringLiteral("2 File not found"));
    EXPECT_TRUE(QFileInfo(path("folder.xml")).isDir());
}

TEST_F(SaveRules, PermissionRefusalsLeaveEverythingAsItWas)
{
    // Readable and passable for anyone, writable for nobody but the owner.
    ::chmod(QFile::encodeName(root).constData(), 0755);
    writeFile(path("protected.xml"), "kept");
    ::chmod(QFile::encodeName(path("protected.xml")).constData(), 0444);
    QDir(root).mkdir(QStringLiteral("locked"));
    writeFile(path("locked/old.xml"), "old");
    ::chmod(QFile::encodeName(path("locked")).constData(), 0555);

    const auto unprivileged = [&](const char* name) {
        return withoutPrivileges([&] { return saving(path(name), QByteArray("new")); });
    };
    EXPECT_EQ(unprivileged("protected.xml"), QStringLiteral("5 File access denied"));
    EXPECT_EQ(unprivileged("locked/new"), QStringLiteral("5 File access denied"));
    EXPECT_EQ(unprivileged("locked/sub/new"), QStringLiteral("- Erro na criação do diretório."));
    EXPECT_EQ(fileContents(path("protected.xml")), QByteArray("kept"));
    EXPECT_EQ(treeEntries(root), QStringList({"locked/", "locked/old.xml", "protected.xml"}));
    ::chmod(QFile::encodeName(path("locked")).constData(), 0755);
}

} // namespace
