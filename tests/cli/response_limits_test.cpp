// verlaxo-decode --extract under a small memory limit: a DTD entity bomb is refused before it
// costs anything, and a response far larger than the limit (an endless text, a large escaped
// response, a large docZip) streams through a pipe.

#include "support/files.h"
#include "support/fixtures.h"
#include "support/process.h"
#include "support/responses.h"
#include "support/signing.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>

namespace {

constexpr qint64 kLimit = qint64(192) << 20; // address space, Qt's libraries included
// With --verify: room for the workers' stacks, heaps and trees too (they need about 230 MB with
// documents of 2 MB; without a bound on the documents waiting, 600 MB of them do not fit).
constexpr qint64 kVerifyLimit = qint64(320) << 20;

// Pieces of `head`, then `repeat` `times` over, then `tail`, for fedThroughPipe.
std::function<QByteArray()> pieces(QByteArray head, QByteArray repeat, qint64 times,
                                   QByteArray tail)
{
    return [=, stage = 0, left = times]() mutable -> QByteArray {
        switch (stage) {
        case 0:
            stage = 1;
            return head;
        case 1:
            if (left-- > 0)
                return repeat;
            stage = 2;
            return tail;
        default:
            return {};
        }
    };
}

QStringList filesIn(const QString& dir)
{
    return QDir(dir).entryList(QDir::Files, QDir::Name);
}

class ResponseLimits : public testing::Test
{
protected:
    void SetUp() override
    {
#if defined(__SANITIZE_ADDRESS__)
        GTEST_SKIP() << "AddressSanitizer reserves more address space than the limit allows";
#endif
    }
};

TEST_F(ResponseLimits, DtdEntityBombIsRefusedUnread)
{
    QTemporaryDir dir;
    // 754 KB that would expand to a gigabyte.
    const QString bomb =
        writeFile(dir.filePath(QStringLiteral("bomb.xml")), entityBomb(4000, 250000));
    const Outcome r = fedThroughPipe(QStringLiteral(VERLAXO_DECODE),
                                     {QStringLiteral("--extract"), bomb, QStringLiteral("-d"),
                                      dir.filePath(QStringLiteral("out"))},
                                     kLimit, [] { return QByteArray(); });
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, QByteArray("verlaxo-decode: the response has a DTD (<!DOCTYPE ...>) at line "
                                "2, which is not accepted.\n"));
    EXPECT_EQ(r.out, QByteArray());
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("out"))));
}

TEST_F(ResponseLimits, LargeResponsesStream)
{
    const QByteArray key = accessKeyFor(3);
    const QByteArray doc = resNFe(key);
    const QByteArray zip = docZip("000000000000003", "resNFe_v1.01.xsd", packed(doc));
    const QByteArray mega = QByteArray(1 << 20, 'x');
    // A docZip of 64 MB of Base64: 48 MB of gzip bytes that inflate to as much again.
    QByteArray random(48 << 20, Qt::Uninitialized);
    QRandomGenerator(7).fillRange(reinterpret_cast<quint32*>(random.data()), random.size() / 4);
    const QByteArray large = packed(random);
    const qsizetype quarter = large.size() / 4;
    const struct
    {
        const char* what;
        std::function<QByteArray()> input;
        QByteArray document;
    } cases[] = {
        {"an endless text node",
         pieces("<retDistDFeInt><obs>", mega, 1024, "</obs>" + zip + "</retDistDFeInt>"), doc},
        {"an escaped response of 500 MB",
         pieces("<log>" + escapedText("<retDistDFeInt><obs>"), escapedText(mega), 500,
                escapedText("</obs>" + zip + "</retDistDFeInt>") + "</log>"),
         doc},
        {"a docZip of 64 MB",
         [&, at = qsizetype(-1)]() mutable -> QByteArray {
             if (at < 0) {
                 at = 0;
                 return "<retDistDFeInt><docZip NSU=\"000000000000003\" "
                        "schema=\"resNFe_v1.01.xsd\">";
             }
             if (at >= large.size()) {
                 if (at > large.size())
                     return {};
                 ++at;
                 return "</docZip></retDistDFeInt>";
             }
             const QByteArray piece = large.sliced(at, std::min(quarter, large.size() - at));
             at += piece.size();
             return piece;
         },
         random},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        const Outcome r = fedThroughPipe(
            QStringLiteral(VERLAXO_DECODE),
            {QStringLiteral("--extract"), QStringLiteral("-d"), dir.path()}, kLimit, c.input);
        EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
        EXPECT_EQ(r.err, QByteArray());
        EXPECT_EQ(filesIn(dir.path()), QStringList{QStringLiteral("000000000000003-resNFe.xml")});
        EXPECT_TRUE(fileContents(dir.filePath(QStringLiteral("000000000000003-resNFe.xml"))) ==
                    c.document);
    }
}

// A docZip of 512 MB of Base64 that is no gzip stream is refused at its first bytes, in a third
// of that memory: the rest of its text is skipped, and the next document is written.
TEST_F(ResponseLimits, DocZipThatIsNoGzipIsRefusedAtOnce)
{
    const QByteArray doc = resNFe(accessKeyFor(4));
    QTemporaryDir dir;
    const Outcome r = fedThroughPipe(
        QStringLiteral(VERLAXO_DECODE),
        {QStringLiteral("--extract"), QStringLiteral("-d"), dir.path()}, kLimit,
        pieces("<retDistDFeInt><docZip NSU=\"1\">", QByteArray(1 << 20, 'Q'), 512,
               "</docZip>" + docZip("2", "resNFe_v1.01.xsd", packed(doc)) + "</retDistDFeInt>"));
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, QByteArray("verlaxo-decode: NSU 1: data error.\n"));
    EXPECT_EQ(filesIn(dir.path()), QStringList{QStringLiteral("2-resNFe.xml")});
    EXPECT_TRUE(fileContents(dir.filePath(QStringLiteral("2-resNFe.xml"))) == doc);
}

// --extract --verify reads documents faster than its workers check them: the documents waiting
// for a worker are bounded, so 600 MB of large signed documents go through in 320 MB of address
// space (threads and their heaps included), each one checked.
TEST_F(ResponseLimits, VerifiedDocumentsWaitWithinABound)
{
    constexpr int kDocuments = 300;
    // Many small elements: slow to check (a tree to build and canonicalize), quick to inflate.
    const QByteArray element =
        "<obsCont xCampo=\"c\"><xTexto>" + QByteArray(200, 't') + "</xTexto></obsCont>";
    const QByteArray many =
        replaceFirst(sampleNfe(), "</infAdic>", element.repeated(8000) + "</infAdic>");
    const QByteArray text = packed(signDocument(many, TestPki::shared().company));
    int next = 0;
    const auto input = [&]() -> QByteArray {
        if (next == 0) {
            ++next;
            return "<retDistDFeInt>";
        }
        if (next <= kDocuments) {
            const QByteArray nsu = QByteArray::number(next++).rightJustified(15, '0');
            return docZip(nsu, "procNFe_v4.00.xsd", text);
        }
        if (next++ == kDocuments + 1)
            return "</retDistDFeInt>";
        return {};
    };
    QTemporaryDir dir;
    const Outcome r = fedThroughPipe(
        QStringLiteral(VERLAXO_DECODE),
        {QStringLiteral("--extract"), QStringLiteral("--verify"), QStringLiteral("-d"), dir.path()},
        kVerifyLimit, input);
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(r.out.count("\tvalida\n"), kDocuments);
}

} // namespace
