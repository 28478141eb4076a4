// Large and hostile inputs: a document that outgrows the memory available fails with "Out of
// memory" and nothing else, the process goes on, and the next document decodes.

#include "base/exceptions.h"
#include "base/memorybudget.h"
#include "conversion/decoding.h"
#include "conversion/resultstream.h"

#include "support/fixtures.h"
#include "support/memorylimit.h"

#include <gtest/gtest.h>

namespace {

TEST(Hostile, BombBeyondTheMemoryAvailableFailsWithOutOfMemory)
{
    const QString bomb = base64Text(gzipOfZeros(qint64(300) << 20)); // 300 MB of zeros
    ASSERT_LT(bomb.size(), 2 << 20);
    {
        const MemoryLimit limit(uint64_t(128) << 20);
        try {
            decodeBase64Gzip(QStringView(bomb));
            ADD_FAILURE() << "no failure";
        } catch (const EOutOfMemory& e) {
            EXPECT_EQ(withFinalStop(e.message()), QStringLiteral("Out of memory."));
        }
        const CodePage utf8("UTF-8");
        ResultStream stream(utf8);
        EXPECT_THROW((void)decodeBase64Gzip(QStringView(bomb), stream), EOutOfMemory);
    }
    // The next document is fine, and so is the bomb with the memory to hold it.
    const QByteArray doc = sampleXml(5000);
    EXPECT_EQ(decodeBase64Gzip(QStringView(base64Text(gzipMember(doc)))).document.size(),
              size_t(doc.size()));
    EXPECT_EQ(decodeBase64Gzip(QStringView(bomb)).document.size(), size_t(300) << 20);
}

TEST(Hostile, AStatedSizeBeyondTheMemoryIsOnlyAHint)
{
    // A stream whose last four bytes claim far more than memory allows still decodes.
    const QByteArray doc = sampleXml(100000);
    QByteArray gzip = gzipMember(doc) + QByteArray("\x00\x00\x00\xf0", 4);
    const MemoryLimit limit(uint64_t(64) << 20);
    const Inflated out = decodeBase64Gzip(QStringView(base64Text(gzip)));
    EXPECT_EQ(QByteArray(out.document.data(), qsizetype(out.document.size())), doc);
    EXPECT_EQ(out.ending, Ending::Whole);
}

} // namespace
