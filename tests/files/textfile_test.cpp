// Reading a text file as a paste: its bytes in the code page with stand-ins for undefined
// ones, and every failure with the file system's message, naming the file, or "Out of memory.".

#include "files/textfile.h"

#include "base/exceptions.h"

#include "support/files.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

namespace {

QString outcome(const QString& path, const CodePage& codePage)
{
    try {
        return QStringLiteral("text ") + readTextFile(path, codePage);
    } catch (const EInOutError& e) {
        return QStringLiteral("%1 %2").arg(e.ErrorCode).arg(e.message());
    } catch (const Exception& e) {
        return e.message();
    }
}

TEST(TextFile, ReadsTheBytesAsAPasteDoes)
{
    QTemporaryDir dir;
    const QString path =
        writeFile(dir.filePath(QStringLiteral("nota.b64")), "H4sI\r\nAA\r\xe7\xff\n");

    const CodePage latin1("ISO-8859-1");
    const CodePage utf8("UTF-8");
    EXPECT_EQ(outcome(path, latin1), QStringLiteral("text H4sI\r\nAA\r\u00e7\u00ff\n"));
    // Bytes that are no UTF-8 come in as stand-ins, to be written back as they were.
    EXPECT_EQ(outcome(path, utf8), QStringLiteral("text H4sI\r\nAA\r") +
                                       QChar(CodePage::standIn(0xe7)) +
                                       QChar(CodePage::standIn(0xff)) + QStringLiteral("\n"));

    // An empty file, and a file whose size the system does not tell (read as it comes).
    QFile empty(dir.filePath(QStringLiteral("empty")));
    ASSERT_TRUE(empty.open(QIODevice::WriteOnly));
    empty.close();
    EXPECT_EQ(outcome(empty.fileName(), utf8), QStringLiteral("text "));
    EXPECT_TRUE(outcome(QStringLiteral("/proc/self/status"), utf8).startsWith(u"text Name:"));
}

TEST(TextFile, FailuresGiveTheFileSystemsMessageAndNameTheFile)
{
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("tmp"));
    ASSERT_TRUE(QDir().mkdir(folder));
    QFile plain(dir.filePath(QStringLiteral("plain")));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    // Far more than any machine has, without taking any disk: the memory is refused up front.
    QFile huge(dir.filePath(QStringLiteral("huge")));
    ASSERT_TRUE(huge.open(QIODevice::WriteOnly));
    ASSERT_TRUE(huge.resize(qint64(64) << 30));
    huge.close();
    // A named pipe with no writer: opening it for reading would wait for one.
    const QString fifo = dir.filePath(QStringLiteral("fila"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);

    const CodePage utf8("UTF-8");
    const struct
    {
        QString path;
        const char* expected;
    } cases[] = {
        {dir.filePath(QStringLiteral("nota.b64")), "2 nota.b64: File not found"},
        {QStringLiteral("nota.b64"), "2 nota.b64: File not found"},
        {dir.filePath(QStringLiteral("plain/below")), "3 below: Invalid filename"},
        // A folder says so, by its own name however it was written.
        {folder, "5 tmp: Is a directory"},
        {folder + QStringLiteral("//"), "5 tmp: Is a directory"},
        {QStringLiteral("/"), "5 /: Is a directory"},
        {QString(), "2 File not found"},
        // Whatever is no regular file, refused at once: its reading may never end.
        {fifo, "5 fila: Not a regular file"},
        {QStringLiteral("/dev/zero"), "5 zero: Not a regular file"},
        // Opened, but refused on reading.
        {QStringLiteral("/proc/self/mem"), "5 mem: I/O error 5"},
        {huge.fileName(), "Out of memory"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(outcome(c.path, utf8), QString::fromUtf8(c.expected)) << c.path.toStdString();
}

} // namespace
