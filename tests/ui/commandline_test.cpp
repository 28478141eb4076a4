// The window's command line: --help and --version answer without a display, a usage error
// exits with 2, and a FILE starts the window with its text in `texto` or with the failure box.

#include "ui/commandline.h"
#include "ui/documentview.h"
#include "ui/editor/textbox.h"
#include "ui/uMain.h"

#include "ui/readingsettings.h"

#include "support/files.h"
#include "support/fixtures.h"
#include "support/gui.h"
#include "support/process.h"
#include "support/signing.h"
#include "verlaxo/version.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

namespace {

struct Said
{
    int exitCode = -1;
    QString out;
    QString err;
};

// The real program, with no display to connect to: what needs none must not try.
Said runProgram(const QStringList& arguments)
{
    const Outcome o =
        run(QStringLiteral(VERLAXO_PROGRAM), arguments,
            environmentWith({{QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb")},
                             {QStringLiteral("DISPLAY"), QString()},
                             {QStringLiteral("WAYLAND_DISPLAY"), QString()}}));
    return {o.exitCode, QString::fromLocal8Bit(o.out), QString::fromLocal8Bit(o.err)};
}

TEST(CommandLine, HelpAndVersionNeedNoDisplay)
{
    for (const char* help : {"--help", "-h"}) {
        const Said r = runProgram({QString::fromLatin1(help), QStringLiteral("ignored.b64")});
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_TRUE(r.out.startsWith(u"usage: verlaxo [--ca-dir DIR] [FILE]\n"))
            << r.out.toStdString();
        EXPECT_TRUE(r.out.contains(u"--version")) << r.out.toStdString();
        EXPECT_EQ(r.err, QString());
    }
    const Said version = runProgram({QStringLiteral("--version")});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.out, QStringLiteral("verlaxo %1\n").arg(QLatin1String(kVerlaxoVersion)));

    // After "--" it is a file name, and opening the window needs the display that is missing.
    const Said named = runProgram({QStringLiteral("--"), QStringLiteral("--help")});
    EXPECT_EQ(named.exitCode, 1);
    EXPECT_EQ(named.out, QString());
}

TEST(CommandLine, UsageErrorsExitWithTwo)
{
    const struct
    {
        QStringList arguments;
        const char* said;
    } cases[] = {
        {{QStringLiteral("--bogus")}, "verlaxo: unknown option '--bogus'"},
        {{QStringLiteral("a.b64"), QStringLiteral("b.b64")}, "verlaxo: extra operand 'b.b64'"},
        {{QStringLiteral("--"), QStringLiteral("a"), QStringLiteral("-b")},
         "verlaxo: extra operand '-b'"},
    };
    for (const auto& c : cases) {
        // Qt takes its own options before ours are looked at.
        QStringList arguments{QStringLiteral("verlaxo")};
        arguments += c.arguments;
        const CommandLine line = parseCommandLine(arguments);
        EXPECT_EQ(line.exitCode, 2) << c.said;
    }
    // The program itself, on the offscreen platform (a Qt option, taken by Qt).
    const Said r = runProgram(
        {QStringLiteral("-platform"), QStringLiteral("offscreen"), QStringLiteral("--bogus")});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_TRUE(r.err.contains(u"verlaxo: unknown option '--bogus'\n")) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(u"verlaxo --help"));

    const CommandLine fine = parseCommandLine(
        {QStringLiteral("verlaxo"), QStringLiteral("--"), QStringLiteral("-nota.b64")});
    EXPECT_FALSE(fine.exitCode);
    EXPECT_EQ(fine.file, QStringLiteral("-nota.b64"));
}

// --ca-dir DIR: the window checks signatures against DIR in this run, and what it remembers for
// the next run stays the folder chosen in the window.
TEST(CommandLine, CaDirIsTheTrustedFolderForThisRunOnly)
{
    const struct
    {
        QStringList arguments;
        std::optional<QString> folder;
        QString file;
        std::optional<int> exitCode;
    } cases[] = {
        {{QStringLiteral("--ca-dir"), QStringLiteral("/icp")}, QStringLiteral("/icp"), {}, {}},
        {{QStringLiteral("--ca-dir=/a b"), QStringLiteral("nota.b64")},
         QStringLiteral("/a b"),
         QStringLiteral("nota.b64"),
         {}},
        {{QStringLiteral("--"), QStringLiteral("--ca-dir")}, {}, QStringLiteral("--ca-dir"), {}},
        {{QStringLiteral("nota.b64"), QStringLiteral("--ca-dir")}, {}, {}, 2},
        {{QStringLiteral("--ca-dir=")}, {}, {}, 2},
        {{QStringLiteral("--ca-dir"), QString(), QStringLiteral("nota.b64")}, {}, {}, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.join(u' ').toStdString());
        const CommandLine line =
            parseCommandLine(QStringList{QStringLiteral("verlaxo")} + c.arguments);
        EXPECT_EQ(line.exitCode, c.exitCode);
        if (line.exitCode)
            continue;
        EXPECT_EQ(line.trustedCertificates, c.folder);
        EXPECT_EQ(line.file, c.file);
    }

    const QString remembered = QStringLiteral("/pasta/lembrada");
    ASSERT_TRUE(saveReadingSettings({false, 100, remembered, 400, false}));
    QTemporaryDir folder;
    writeFile(folder.filePath(QStringLiteral("raiz.pem")), TestPki::shared().root.pem());
    {
        TestWindow w;
        EXPECT_EQ(w.documentView()->trustedCertificates(), remembered);
        applyCommandLine(w, parseCommandLine({QStringLiteral("verlaxo"), QStringLiteral("--ca-dir"),
                                              folder.path()}));
        w.paste(base64Text(gzipMember(signedByCompany())));
        w.convert();
        QTRY_VERIFY(w.documentView()->signatureLabel()->fullText().endsWith(
            QStringLiteral(" · cadeia: AC Raiz de Teste")));
        // A setting written for another reason keeps the remembered folder.
        w.setZoom(120);
        QTRY_VERIFY(loadReadingSettings() == (ReadingSettings{false, 120, remembered, 400, false}));
    }
    ASSERT_TRUE(saveReadingSettings(ReadingSettings{}));
}

TEST(CommandLine, AFileStartsTheWindowWithItsText)
{
    QTemporaryDir dir;
    const QString path = writeFile(dir.filePath(QStringLiteral("nota.b64")), "H4sI\r\nAAAA\n");

    TestWindow w;
    openAtStart(w, path);
    QTRY_COMPARE(w.texto->text(), QStringLiteral("H4sI\r\nAAAA\n"));
    EXPECT_EQ(w.resultado->text(), QString());
}

TEST(CommandLine, AFileThatCannotBeReadGivesTheFailureNamingItOverTheWindow)
{
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("tmp")));
    // Opening a named pipe without a writer would wait for one, and the window with it.
    ASSERT_EQ(::mkfifo(QFile::encodeName(dir.filePath(QStringLiteral("fila"))).constData(), 0600),
              0);
    const struct
    {
        QString file;
        const char* shown;
    } cases[] = {
        {dir.filePath(QStringLiteral("nota.b64")), "nota.b64: File not found."},
        {dir.filePath(QStringLiteral("tmp")), "tmp: Is a directory."},
        {dir.filePath(QStringLiteral("fila")), "fila: Not a regular file."},
    };
    for (const auto& c : cases) {
        TestWindow w;
        SeenBox seen;
        QWidget* owner = nullptr;
        whenModal<QMessageBox>([&](QMessageBox* box) {
            seen.shown = true;
            seen.text = box->text();
            owner = box->parentWidget();
            box->button(QMessageBox::Ok)->click();
        });
        openAtStart(w, c.file);
        QTRY_VERIFY(seen.shown);
        EXPECT_EQ(seen.text, QString::fromUtf8(c.shown));
        EXPECT_EQ(owner, &w);
        EXPECT_TRUE(w.isVisible());
        EXPECT_EQ(w.texto->text(), QString());
    }
}

TEST(CommandLine, TheFileIsReadOnlyOnceTheWindowIsOnTheScreen)
{
    QTemporaryDir dir;
    const QString path = writeFile(dir.filePath(QStringLiteral("nota.b64")), "H4sI\r\nAAAA\n");
    TFormDescompressao w;
    openAtStart(w, path);
    QCoreApplication::processEvents();
    EXPECT_EQ(w.texto->text(), QString()); // not shown: not placed either
    w.show();
    QTRY_COMPARE(w.texto->text(), QStringLiteral("H4sI\r\nAAAA\n"));
}

} // namespace
