// Failures inside the window's handlers: each reaches the failure box, the window takes input
// again, and the same command works at once afterwards.

#include "ui/application.h"
#include "ui/editor/textbox.h"
#include "ui/uMain.h"

#include "base/exceptions.h"
#include "base/memorybudget.h"

#include "support/fixtures.h"
#include "support/gui.h"
#include "support/memorylimit.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

namespace {

TEST(WindowFaults, ConverterOutOfMemoryThenWorks)
{
    TestWindow w;
    const QString bomb = base64Text(gzipOfZeros(qint64(300) << 20));
    w.texto->setText(bomb);
    setAvailableMemoryForTesting(uint64_t(160) << 20);
    SeenBox seen;
    whenBox(seen);
    QTest::mouseClick(w.btnConverter, Qt::LeftButton);
    setAvailableMemoryForTesting(std::nullopt);
    EXPECT_EQ(seen.text, QStringLiteral("Out of memory."));
    EXPECT_EQ(seen.icon, QMessageBox::Critical);
    EXPECT_TRUE(w.resultado->text().isEmpty());
    EXPECT_EQ(w.texto->text(), bomb);

    const QByteArray doc = sampleXml(2000);
    w.texto->setText(base64Text(gzipMember(doc)));
    QTest::mouseClick(w.btnConverter, Qt::LeftButton);
    EXPECT_EQ(w.resultado->text(), QString::fromUtf8(doc));
}

// A device at the name (here /dev/full, through a link) is refused with its message, a folder
// with the system's "File access denied.", and the window goes on; a full file system is
// SalvarArquivo's test (AFullFileSystemTakesNothing).
TEST(WindowFaults, SalvarOnADeviceOrAFolderThenWorks)
{
    QTemporaryDir dir;
    ASSERT_EQ(::symlink("/dev/full",
                        QFile::encodeName(dir.filePath(QStringLiteral("full.xml"))).constData()),
              0);
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("pasta.xml")));
    TestWindow w;
    const QByteArray doc = sampleXml(2000);
    w.texto->setText(base64Text(gzipMember(doc)));
    QTest::mouseClick(w.btnConverter, Qt::LeftButton);

    const struct
    {
        const char* name;
        QString shown;
    } cases[] = {
        {"full", QStringLiteral("'%1' is a device, not a regular file; it was left as it is.")
                     .arg(dir.filePath(QStringLiteral("full.xml")))},
        {"pasta", QStringLiteral("File access denied.")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        w.activateWindow();
        whenSaveDialog(dir.filePath(QString::fromLatin1(c.name)));
        SeenBox seen;
        whenBox(seen);
        QTest::mouseClick(w.btnSalvar, Qt::LeftButton);
        EXPECT_EQ(seen.text, c.shown);
        EXPECT_EQ(w.resultado->text(), QString::fromUtf8(doc));
    }
    EXPECT_TRUE(QFileInfo(dir.filePath(QStringLiteral("pasta.xml"))).isDir());

    whenSaveDialog(dir.filePath(QStringLiteral("ok")));
    QTest::mouseClick(w.btnSalvar, Qt::LeftButton);
    QFile saved(dir.filePath(QStringLiteral("ok.xml")));
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(), doc);
}

TEST(WindowFaults, PasteBeyondTheAddressSpaceThenWorks)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer reserves the address space that this test limits";
#else
    TestWindow w;
    w.texto->setFocus();
    const QString huge(qsizetype(96) << 20, QLatin1Char('A')); // 192 MB of text
    QGuiApplication::clipboard()->setText(huge);

    // Room for the window to go on, not for another copy of the text.
    AddressSpaceLimit limit(rlim_t(96) << 20);
    ASSERT_TRUE(limit.isSet());
    SeenBox seen;
    whenBox(seen);
    QTest::keyClick(w.texto, Qt::Key_V, Qt::ControlModifier);
    limit.lift();
    EXPECT_EQ(seen.text, QStringLiteral("Out of memory."));
    EXPECT_TRUE(w.texto->text().isEmpty());

    QTest::keyClick(w.texto, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(w.texto->text().size(), huge.size());
#endif
}

// An event handler that fails without a guard of its own still reaches the failure box.
class Failing : public QObject
{
public:
    bool event(QEvent* e) override
    {
        if (e->type() == QEvent::User)
            throw EInOutError(5);
        return QObject::event(e);
    }
};

TEST(WindowFaults, UnguardedFailuresReachTheBoxThroughNotify)
{
    Failing failing;
    for (int time = 0; time < 2; ++time) {
        SeenBox seen;
        whenBox(seen);
        QEvent event(QEvent::User);
        QCoreApplication::sendEvent(&failing, &event);
        EXPECT_EQ(seen.text, QStringLiteral("File access denied."));
    }
}

} // namespace
