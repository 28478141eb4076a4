// The code page: bytes read as text and written back, never failing and never losing a byte.

#include "conversion/codepage.h"

#include "support/fixtures.h"

#include <gtest/gtest.h>

#include <QRandomGenerator>

namespace {

QString units(std::initializer_list<char16_t> list)
{
    return QString(reinterpret_cast<const QChar*>(std::data(list)), qsizetype(list.size()));
}

// The length is passed explicitly, so a zero byte is decoded like the others instead of ending the
// text.
QString decode(const CodePage& cp, const QByteArray& bytes)
{
    return cp.decode(bytes.constData(), size_t(bytes.size()));
}

// Random bytes with a fair share of well-formed multi-byte sequences, so that both the
// defined and the undefined paths are taken.
QByteArray randomBytes(QRandomGenerator& rng, int size)
{
    static const QByteArray pieces[] = {
        "a",        "<x>",      "\xc3\xa7", "\xe2\x82\xac", "\xf0\x9f\x98\x80", "\xed\xa0\x80",
        "\xc0\xaf", "\x80",     "\xff",     "\x81",         "\x8d\x9d",         "\xa4\xa2",
        "\x82\xa0", "\x8e\xa1", "\x1b$B",
    };
    QByteArray out;
    // The size is a minimum: a four-byte piece added at 9 of 10 bytes gives 13.
    while (out.size() < size) {
        if (rng.bounded(2))
            out.append(pieces[rng.bounded(int(std::size(pieces)))]);
        else
            out.append(char(rng.bounded(256)));
    }
    return out;
}

// The parameter is a code page name, used both to build the CodePage and as the name it must
// report.
class RoundTrip : public testing::TestWithParam<const char*>
{
};

TEST_P(RoundTrip, AnyBytesWriteBackUnchanged)
{
    const CodePage cp(GetParam());
    // An unknown name falls back to UTF-8, which would pass the round trip too; without this check
    // the test could succeed without touching the page it names.
    ASSERT_EQ(cp.name(), QByteArray(GetParam())) << "iconv does not know this code page";
    const quint32 seed = 20261215;
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    QRandomGenerator rng(seed);
    // Every single byte, then random texts.
    for (int b = 0; b < 256; ++b) {
        const QByteArray one(1, char(b));
        ASSERT_EQ(cp.encode(decode(cp, one)), one) << b;
    }
    for (int round = 0; round < 300; ++round) {
        const QByteArray bytes = randomBytes(rng, int(rng.bounded(1, 400)));
        ASSERT_EQ(cp.encode(decode(cp, bytes)).toHex(), bytes.toHex());
    }
}

INSTANTIATE_TEST_SUITE_P(SingleAndMultiByte, RoundTrip,
                         testing::Values("UTF-8", "ISO-8859-1", "CP1252", "ISO-8859-15",
                                         "ISO-8859-7", "CP1251", "KOI8-R", "CP437", "CP1255",
                                         "EUC-JP", "SHIFT_JIS", "GB18030", "BIG5", "EUC-KR"),
                         [](const auto& instance) {
                             // GoogleTest accepts only letters, digits and underscores in these
                             // names, so "ISO-8859-1" becomes "ISO_8859_1".
                             QByteArray n(instance.param);
                             return n.replace('-', '_').toStdString();
                         });

TEST(CodePage, ReadsKnownBytes)
{
    // Each row is checked in both directions. A byte that cannot be decoded becomes the code unit
    // 0xDC00 plus its value, so 0x81 in CP1252 gives 0xDC81, and encoding turns that unit back
    // into the byte. In a malformed sequence each bad byte gets its own unit, while valid bytes
    // after it are still read: e7616f keeps its "a" and "o".
    const struct
    {
        const char* codePage;
        const char* hex;
        QString text;
    } cases[] = {
        {"CP1252", "61e7e36f", QStringLiteral("a\u00e7\u00e3o")},
        {"CP1252", "80", QStringLiteral("\u20ac")},
        {"CP1252", "81", units({0xDC81})}, // one of the five undefined bytes
        {"CP1252", "8d8f909d", units({0xDC8D, 0xDC8F, 0xDC90, 0xDC9D})},
        {"ISO-8859-1", "e7", QStringLiteral("\u00e7")},
        {"ISO-8859-1", "81", QStringLiteral("\u0081")},
        {"UTF-8", "61c3a7c3a36f", QStringLiteral("a\u00e7\u00e3o")},
        {"UTF-8", "f09f9880", QStringLiteral("\U0001F600")},
        {"UTF-8", "c3", units({0xDCC3})},                     // cut short
        {"UTF-8", "c0af", units({0xDCC0, 0xDCAF})},           // overlong
        {"UTF-8", "eda080", units({0xDCED, 0xDCA0, 0xDC80})}, // surrogate
        {"UTF-8", "f4908080", units({0xDCF4, 0xDC90, 0xDC80, 0xDC80})},
        {"UTF-8", "e7616f", units({0xDCE7, u'a', u'o'})}, // CP1252 bytes
        {"UTF-8", "", QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.codePage) + " " + c.hex);
        const CodePage cp(c.codePage);
        EXPECT_EQ(decode(cp, fromHex(c.hex)), c.text);
        EXPECT_EQ(cp.encode(c.text).toHex(), QByteArray(c.hex));
    }
}

TEST(CodePage, LongAsciiAndMixedTextsPassTheFastPaths)
{
    const CodePage utf8("UTF-8");
    QByteArray bytes = sampleXml(10000);
    // The later offset is filled first, so that it is counted in the original sample; the three
    // bytes inserted at 33 then move this sequence to 5004.
    bytes.insert(5001, "\xc3\xa7\xff");
    bytes.insert(33, "\xe2\x82\xac");
    const QString text = decode(utf8, bytes);
    // Qt decodes the invalid byte as U+FFFD. As 0xFF is the one bad byte inserted, replacing that
    // character with 0xDCFF gives the expected text.
    EXPECT_EQ(text, QString::fromUtf8(bytes).replace(QChar(0xFFFD), QChar(0xDCFF)));
    EXPECT_EQ(utf8.encode(text), bytes);
}

TEST(CodePage, CharactersTheCodePageLacksAreSubstituted)
{
    // 0xDE00 lies outside 0xDC80 to 0xDCFF, the units that stand for bytes 0x80 to 0xFF, so it is
    // substituted rather than written back as a byte.
    const struct
    {
        const char* codePage;
        QString text;
    } cases[] = {
        {"ISO-8859-1", QStringLiteral("a\u4e2db")}, // no transliteration: "?"
        {"ISO-8859-1", QStringLiteral("a\u20acb")}, // transliterated, or "?"
        {"CP1252", QStringLiteral("a\U0001F600b")},
        {"UTF-8", units({u'a', 0xD800, u'b'})}, // a lone high surrogate
        {"UTF-8", units({u'a', 0xDE00, u'b'})}, // a lone low one, no stand-in
        {"EUC-JP", QStringLiteral("a\U0001F600b")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.codePage);
        const QByteArray out = CodePage(c.codePage).encode(c.text);
        // At least one byte must stand between "a" and "b"; with a dropped character the result
        // "ab" would pass the checks below, as the loop would have nothing to test.
        ASSERT_GE(out.size(), 3);
        EXPECT_TRUE(out.startsWith('a') && out.endsWith('b')) << out.toStdString();
        const QByteArray middle = out.mid(1, out.size() - 2);
        // The substitute may depend on iconv's transliteration, so it is only required to be
        // printable ASCII.
        for (char m : middle)
            EXPECT_TRUE(m >= 0x20 && m < 0x7f) << middle.toStdString();
    }
    EXPECT_EQ(CodePage("ISO-8859-1").encode(QStringLiteral("a\u4e2db")), QByteArray("a?b"));
}

TEST(CodePage, UnknownNamesFallBackToUtf8)
{
    const CodePage cp("NO-SUCH-CODE-PAGE");
    EXPECT_EQ(cp.name(), QByteArray("UTF-8"));
    // Two bytes show that UTF-8 is really in use; ISO-8859-1 would write the single byte e7.
    EXPECT_EQ(cp.encode(QStringLiteral("\u00e7")), QByteArray("\xc3\xa7"));
}

} // namespace
