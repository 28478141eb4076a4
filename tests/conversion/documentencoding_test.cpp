// A document is read in the character set it declares (byte-order mark or XML declaration), and
// in the fallback only where it declares none that can be believed.

#include "conversion/documentencoding.h"

#include "support/fixtures.h"

#include <gtest/gtest.h>

namespace {

QString withStandIn(const char* before, unsigned char byte, const char* after)
{
    return QString::fromUtf8(before) + QChar(CodePage::standIn(byte)) + QString::fromUtf8(after);
}

TEST(DocumentEncoding, ReadsTheDeclaredCharacterSet)
{
    const QString joao = QStringLiteral("<x>João Conceição Alumínio €</x>");
    const QString decl16 = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-16\"?>");
    const struct
    {
        const char* what;
        QByteArray bytes;
        QByteArray name;
        size_t mark;
        QString text;
    } cases[] = {
        {"ISO-8859-1",
         "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><x>Jo\xe3o Concei\xe7\xe3o</x>",
         "ISO-8859-1", 0,
         QStringLiteral("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><x>João Conceição</x>")},
        {"windows-1252, single quotes, spaces around =",
         "<?xml version='1.0' encoding = 'windows-1252' ?><x>\x80 \x93"
         "a\x94</x>",
         "windows-1252", 0,
         QStringLiteral("<?xml version='1.0' encoding = 'windows-1252' ?><x>€ “a”</x>")},
        {"UTF-8 declared", "<?xml version=\"1.0\" encoding=\"utf-8\"?><x>Jo\xc3\xa3o</x>", "utf-8",
         0, QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?><x>João</x>")},
        {"UTF-8 mark, no declaration", "\xEF\xBB\xBF<x>Jo\xc3\xa3o</x>", "UTF-8", 3,
         QStringLiteral("<x>João</x>")},
        {"UTF-8 mark over a Latin-1 declaration",
         "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><x>\xc3\xa3</x>", "UTF-8", 3,
         QStringLiteral("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><x>ã</x>")},
        {"UTF-16LE mark", "\xFF\xFE" + utf16(decl16 + joao, false), "UTF-16LE", 2, decl16 + joao},
        {"UTF-16BE mark", "\xFE\xFF" + utf16(decl16 + joao, true), "UTF-16BE", 2, decl16 + joao},
        {"UTF-16LE without a mark", utf16(decl16 + joao, false), "UTF-16LE", 0, decl16 + joao},
        {"UTF-16BE without a mark", utf16(decl16 + joao, true), "UTF-16BE", 0, decl16 + joao},
        {"a declaration that lies: Latin-1 bytes as UTF-8",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?><x>Jo\xe3o</x>", "UTF-8", 0,
         withStandIn("<?xml version=\"1.0\" encoding=\"UTF-8\"?><x>Jo", 0xE3, "o</x>")},
        {"a byte that windows-1252 leaves undefined",
         "<?xml version=\"1.0\" encoding=\"windows-1252\"?><x>a\x81</x>", "windows-1252", 0,
         withStandIn("<?xml version=\"1.0\" encoding=\"windows-1252\"?><x>a", 0x81, "</x>")},
    };
    const CodePage latin1("ISO-8859-1");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const DocumentEncoding encoding = documentEncoding(c.bytes);
        EXPECT_EQ(encoding.name, c.name);
        EXPECT_EQ(encoding.byteOrderMark, c.mark);
        // A fallback of Latin-1 would read every case differently: the result is the document's.
        EXPECT_EQ(documentText(c.bytes, latin1), c.text);
    }
}

// What cannot be believed is not: the fallback reads the document then.
TEST(DocumentEncoding, FallsBackWhereNothingUsableIsDeclared)
{
    const QByteArray body = "><x>Jo\xe3o</x>";
    const QByteArray cases[] = {
        "<x>Jo\xe3o</x>",                                       // no declaration
        "<?xml version=\"1.0\"?>",                              // none of its own
        "<?xml version=\"1.0\" standalone=\"yes\"?>",           // other pseudo-attributes only
        "<?xml version=\"1.0\" encoding=\"x-bogus-charset\"?>", // iconv knows no such set
        "<?xml version=\"1.0\" encoding=\"UTF-16\"?>",          // 16 bits declared in 8-bit bytes
        "<?xml version=\"1.0\" encoding=\"IBM037\"?>",          // EBCDIC does not read its "<?xml"
        "<?xml version=\"1.0\" encoding=\"UTF-8//IGNORE\"?>",   // no iconv suffixes
        "<?xml version=\"1.0\" encoding=\"../../etc/x\"?>",
        "<?xml version=\"1.0\" encoding=\"\"?>",
        "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"", // never closed
        "<?xml version=\"1.0\" encoding=\"" + QByteArray(41, 'A') + "\"?>",
        "<?xml version=\"1.0\" my-encoding=\"UTF-8\"?>",
        "<?xml version=\"1.0\"" + QByteArray(1100, ' ') + "encoding=\"UTF-8\"?>",
        "<?xmlencoding=\"UTF-8\"?>",
        " <?xml version=\"1.0\" encoding=\"UTF-8\"?>", // not at the start
    };
    const CodePage latin1("ISO-8859-1");
    for (const QByteArray& head : cases) {
        SCOPED_TRACE(head.left(80).toStdString());
        const QByteArray bytes = head + body;
        EXPECT_TRUE(documentEncoding(bytes).name.isEmpty());
        EXPECT_EQ(documentText(bytes, latin1), QString::fromLatin1(bytes));
    }
    EXPECT_EQ(documentText(QByteArrayView(), latin1), QString());
    // A lone mark is a document with no text.
    EXPECT_EQ(documentText("\xFF\xFE", latin1), QString());
}

} // namespace
