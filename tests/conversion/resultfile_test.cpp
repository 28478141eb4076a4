// Writing the result file: the directory rules, the forced ".xml", the name limit, the bytes
// written, and every refusal of the file system with its exact message and code.

#include "conversion/resultfile.h"

#include "conversion/exceptions.h"

#include "support/files.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cerrno>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const CodePage& utf8()
{
    static const CodePage cp("UTF-8");
    return cp;
}

// Runs `save` in the current directory `cwd` and gives back what was raised as "<code> message",
// "- message" for a plain Exception, or "" when nothing was.
QString outcome(const std::function<void()>& save)
{
    try {
        save();
    } catch (const EInOutError& e) {
        return QString::number(e.ErrorCode) + u' ' + e.message();
    } catch (const Exception& e) {
        return QStringLiteral("- ") + e.message();
    }
    return {};
}

class ResultFile : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        root = dir.path();
        previous = QDir::currentPath();
        QDir::setCurrent(root);
    }
    void TearDown() override { QDir::setCurrent(previous); }

    QString path(const QString& rel) const { return root + u'/' + rel; }

    QTemporaryDir dir;
    QString root;
    QString previous;
};

TEST_F(ResultFile, NamesAndDirectories)
{
    const struct
    {
        const char* given;   // relative to the temporary folder, made absolute
        const char* written; // the file that must hold the text
    } cases[] = {
        {"nota", "nota.xml"},
        {"nota.txt", "nota.txt.xml"},
        {"nota.", "nota..xml"},
        {"nota.XML", "nota.XML"},
        {"nota.Xml", "nota.Xml"},
        {"nota.xml", "nota.xml"},
        {"meus.dados/nota", "meus.dados/nota.xml"}, // a dot in a directory is no extension
        {"dados/", "dados/.xml"},                   // the whole name is the extension
        {"novo/sub/nota.xml", "novo/sub/nota.xml"}, // both directories created
        {"a\\b:c.xml", "a\\b:c.xml"},               // backslash and colon are ordinary
        {"x.xml/y", "x.xml/y.xml"},
        {"twice//nota", "twice/nota.xml"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.given);
        const QString text = QStringLiteral("<a>%1</a>").arg(QLatin1String(c.given));
        ASSERT_EQ(outcome([&] { SalvarArquivo(path(QString::fromUtf8(c.given)), text, utf8()); }),
                  QString());
        EXPECT_EQ(fileContents(path(QString::fromUtf8(c.written))), text.toUtf8());
    }
    EXPECT_EQ(treeEntries(root),
              QStringList({"a\\b:c.xml", "dados/", "dados/.xml", "meus.dados/",
                           "meus.dados/nota.xml", "nota..xml", "nota.XML", "nota.Xml",
                           "nota.txt.xml", "nota.xml", "novo/", "novo/sub/", "novo/sub/nota.xml",
                           "twice/", "twice/nota.xml", "x.xml/", "x.xml/y.xml"}));
}

TEST_F(ResultFile, RootCountsAsAnExistingDirectory)
{
    // Only the file is attempted: writing to "/" is refused, so the refusal is what shows.
    const QString result = outcome([] { SalvarArquivo(QStringLiteral("/"), QStringLiteral("x")); });
    EXPECT_TRUE(result == u"5 File access denied" || result.isEmpty()) << result.toStdString();
    QFile::remove(QStringLiteral("/.xml"));
}

TEST_F(ResultFile, RelativeNames)
{
    const struct
    {
        const char* given;
        const char* raised;
        QStringList left;
    } cases[] = {
        {"nota.xml", "3 Unable to create directory", {}},
        {"ab/nota", "", {"ab/", "ab/nota.xml"}},
        {"a/nota", "", {"a/", "a/nota.xml"}},
        {"abc/nota", "3 Unable to create directory", {}},
        {"abc/def/nota", "3 Unable to create directory", {}},
        {"ab/cde/nota", "", {"ab/", "ab/cde/", "ab/cde/nota.xml"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.given);
        QDir(root).removeRecursively();
        QDir().mkpath(root);
        QDir::setCurrent(root);
        EXPECT_EQ(outcome([&] {
                      SalvarArquivo(QString::fromUtf8(c.given), QStringLiteral("t"), utf8());
                  }),
                  QString::fromUtf8(c.raised));
        EXPECT_EQ(treeEntries(root), c.left);
    }
}

TEST_F(ResultFile, DirectoriesThatCannotBeCreated)
{
    writeFile(path("dados.txt"), "old");
    EXPECT_EQ(
        outcome([&] { SalvarArquivo(path("dados.txt/nota.xml"), QStringLiteral("t"), utf8()); }),
        QStringLiteral("- Erro na criação do diretório."));
    EXPECT_EQ(outcome([&] {
                  SalvarArquivo(path("dados.txt/sub/nota.xml"), QStringLiteral("t"), utf8());
              }),
              QStringLiteral("- Erro na criação do diretório."));
    // Directories made before the failure stay; the ones after it are not attempted.
    const QString tooLong(300, u'd');
    EXPECT_EQ(outcome([&] {
                  SalvarArquivo(path("made/") + tooLong + "/x/nota", QStringLiteral("t"), utf8());
              }),
              QStringLiteral("- Erro na criação do diretório."));
    EXPECT_EQ(treeEntries(root), QStringList({"dados.txt", "made/"}));
    EXPECT_EQ(fileContents(path("dados.txt")), QByteArray("old"));
}

TEST_F(ResultFile, NameLimit)
{
    // Names of an exact total length: the folder's path, "/", then padding and the extension.
    auto named = [&](qsizetype total, const QString& ending) {
        const qsizetype pad = total - root.size() - 1 - ending.size();
        return root + u'/' + QString(pad, ending.isEmpty() ? u'e' : u'n') + ending;
    };
    ASSERT_LT(root.size(), 200);
    EXPECT_EQ(outcome([&] { SalvarArquivo(named(259, ".xml"), "x", utf8()); }), QString());
    EXPECT_TRUE(QFile::exists(named(259, ".xml")));
    EXPECT_EQ(outcome([&] { SalvarArquivo(named(260, ".xml"), "x", utf8()); }),
              QStringLiteral("3 Invalid filename"));
    EXPECT_EQ(outcome([&] { SalvarArquivo(named(255, ""), "x", utf8()); }), QString());
    EXPECT_EQ(outcome([&] { SalvarArquivo(named(256, ""), "x", utf8()); }),
              QStringLiteral("3 Invalid filename"));
    EXPECT_EQ(treeEntries(root).size(), 2);
    // The directory check comes first: a new folder stays although the name is refused.
    EXPECT_EQ(outcome([&] { SalvarArquivo(root + "/new/" + QString(300, u'n'), "x", utf8()); }),
              QStringLiteral("3 Invalid filename"));
    EXPECT_TRUE(QFileInfo(path("new")).isDir());
}

TEST_F(ResultFile, ContentIsTheTextAndNothingElse)
{
    const CodePage cp1252("CP1252");
    const struct
    {
        QString text;
        const CodePage& cp;
        QByteArray bytes;
    } cases[] = {
        {QString(), utf8(), QByteArray()},
        {QStringLiteral("a\u00e7\u00e3o"), cp1252, QByteArray("\x61\xe7\xe3\x6f")},
        {QStringLiteral("a\u00e7\u00e3o"), utf8(), QByteArray("a\xc3\xa7\xc3\xa3o")},
        {QStringLiteral("<a>\r\n<b/>\r\n</a>"), utf8(), QByteArray("<a>\r\n<b/>\r\n</a>")},
        {QStringLiteral("<a>\n<b/>\r</a>\n"), utf8(), QByteArray("<a>\n<b/>\r</a>\n")},
        {QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\u00e7"), cp1252,
         QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\xe7")},
        {QStringLiteral("x") + QChar(0xDC81), cp1252, QByteArray("x\x81")},
        {QStringLiteral("\u4e2d and the rest"), cp1252, QByteArray("? and the rest")},
    };
    for (const auto& c : cases) {
        SalvarArquivo(path("out.xml"), c.text, c.cp);
        EXPECT_EQ(fileContents(path("out.xml")).toHex(), c.bytes.toHex());
    }
    // Larger than one slice of the writer, with a surrogate pair across the slice boundary.
    QString big(1 << 20, u'a');
    big[(1 << 20) - 1] = QChar(0xD83D);
    big += QChar(0xDE00) + QStringLiteral("end");
    SalvarArquivo(path("big.xml"), big, utf8());
    EXPECT_EQ(fileContents(path("big.xml")), big.toUtf8());
}

TEST_F(ResultFile, ExistingFileIsReplaced)
{
    writeFile(path("nota.xml"), QByteArray(1000, 'o'));
    SalvarArquivo(path("nota.xml"), QStringLiteral("new"), utf8());
    EXPECT_EQ(fileContents(path("nota.xml")), QByteArray("new"));
}

// The window's Salvar on a full file system: a new name is not made, an existing file keeps its
// old content exactly, and no scratch file stays.
TEST_F(ResultFile, AFullFileSystemTakesNothing)
{
    const QString mnt = path("mnt");
    QDir().mkpath(mnt);
    const QString text(96 << 10, u'x');
    const auto outcomeOnFullDisk = onSmallTmpfs(mnt, 64 << 10, [&] {
        writeFile(mnt + QStringLiteral("/old.xml"), QByteArray(40 << 10, 'o'));
        const QString created = outcome([&] { SalvarArquivo(mnt + "/new", text, utf8()); });
        const QString replaced = outcome([&] { SalvarArquivo(mnt + "/old", text, utf8()); });
        return created + u'|' + replaced + u'|' + treeEntries(mnt).join(u',') + u'|' +
               QString::number(fileContents(mnt + "/old.xml") == QByteArray(40 << 10, 'o'));
    });
    if (!outcomeOnFullDisk)
        GTEST_SKIP() << "this machine lets no test mount a tmpfs";
    EXPECT_EQ(*outcomeOnFullDisk, QStringLiteral("28 I/O error 28|28 I/O error 28|old.xml|1"));
}

TEST_F(ResultFile, FileSystemRefusals)
{
    QDir(root).mkdir(QStringLiteral("folder.xml"));
    ASSERT_EQ(::symlink("/dev/full", QFile::encodeName(path("full.xml")).constData()), 0);
    ASSERT_EQ(
        ::symlink("/nonexistent-verlaxo/x", QFile::encodeName(path("dangling.xml")).constData()),
        0);

    // A folder or a device is never opened for writing, whatever the text.
    EXPECT_EQ(outcome([&] { SalvarArquivo(path("folder"), "t", utf8()); }),
              QStringLiteral("- '%1' is a folder, not a regular file; it was left as it is")
                  .arg(path("folder.xml")));
    for (const char* text : {"t", ""}) {
        EXPECT_EQ(outcome([&] { SalvarArquivo(path("full"), QString::fromUtf8(text), utf8()); }),
                  QStringLiteral("- '%1' is a device, not a regular file; it was left as it is")
                      .arg(path("full.xml")));
    }
    EXPECT_EQ(outcome([&] { SalvarArquivo(path("dangling"), "t", utf8()); }),
              QStringLiteral("2 File not found"));
    EXPECT_TRUE(QFileInfo(path("folder.xml")).isDir());
}

// Runs `save` in a child process that cannot override file modes (it gives up root when it
// has it), and gives back its outcome().
QString outcomeWithoutPrivileges(const std::function<void()>& save)
{
    return withoutPrivileges([&] { return outcome(save); });
}

TEST_F(ResultFile, PermissionRefusalsLeaveEverythingAsItWas)
{
    // Readable and passable for anyone, writable for nobody but the owner.
    ::chmod(QFile::encodeName(root).constData(), 0755);
    writeFile(path("protected.xml"), "kept");
    ::chmod(QFile::encodeName(path("protected.xml")).constData(), 0444);
    QDir(root).mkdir(QStringLiteral("locked"));
    writeFile(path("locked/old.xml"), "old");
    ::chmod(QFile::encodeName(path("locked")).constData(), 0555);

    EXPECT_EQ(
        outcomeWithoutPrivileges([&] { SalvarArquivo(path("protected.xml"), "new", utf8()); }),
        QStringLiteral("5 File access denied"));
    EXPECT_EQ(outcomeWithoutPrivileges([&] { SalvarArquivo(path("locked/new"), "new", utf8()); }),
              QStringLiteral("5 File access denied"));
    EXPECT_EQ(
        outcomeWithoutPrivileges([&] { SalvarArquivo(path("locked/sub/new"), "new", utf8()); }),
        QStringLiteral("- Erro na criação do diretório."));
    EXPECT_EQ(fileContents(path("protected.xml")), QByteArray("kept"));
    EXPECT_EQ(treeEntries(root), QStringList({"locked/", "locked/old.xml", "protected.xml"}));
    ::chmod(QFile::encodeName(path("locked")).constData(), 0755);
}

} // namespace
