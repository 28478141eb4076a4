// A document's access key is the model's, by exact path, with a right check digit; it comes the
// same whether the document is read whole or fed in pieces of any size, and the search ends where
// the key is certain; a DTD or a fault of the XML ends it with what was found before.

#include "response/accesskey.h"
#include "support/responses.h"

#include <gtest/gtest.h>

namespace {

// `text` in UTF-16 with its byte order mark.
QByteArray utf16(const QByteArray& text)
{
    const QString s = QChar(QChar::ByteOrderMark) + QString::fromLatin1(text);
    return QByteArray(reinterpret_cast<const char*>(s.utf16()), s.size() * 2);
}

TEST(AccessKey, Rules)
{
    const QByteArray key = accessKeyFor(42);
    const QByteArray other = accessKeyFor(43);
    const struct
    {
        const char* what;
        QByteArray document;
        QByteArray key;
    } cases[] = {
        {"chNFe", resNFe(key), key},
        // An authorised document's own Id comes first and is its key.
        {"the Id of infCte before its chCTe",
         procCTe(key).replace("<chCTe>" + key, "<chCTe>" + other), key},
        {"a chCTe outside its path",
         "<cteProc><chCTe>" + key + "</chCTe><CTe><infCte Id=\"CTe" + other +
             "\"/></CTe></cteProc>",
         other},
        {"a chNFe anywhere is no key",
         "<nfeProc><NFe><infNFe Id=\"NFe123\"/></NFe><chNFe>" + key + "</chNFe></nfeProc>",
         {}},
        {"a wrong check digit",
         "<NFe><infNFe Id=\"NFe" + key.left(43) +
             QByteArray::number((key.right(1).toInt() + 1) % 10) + "\"/></NFe>",
         {}},
        {"chMDFe", procMDFe(key), key},
        {"chNFe inside infEvento", procEventoNFe(key), key},
        {"only the Id of infNFe", "<NFe><infNFe Id=\"NFe" + key + "\"><ide/></infNFe></NFe>", key},
        {"only the Id of infCte", "<CTe><infCte versao=\"4.00\" Id=\"CTe" + key + "\"/></CTe>",
         key},
        {"only the Id of infMDFe", "<MDFe><infMDFe Id=\"MDFe" + key + "\"/></MDFe>", key},
        {"an event's Id is not its key",
         "<evento><infEvento Id=\"ID110111" + key + "01\"/></evento>",
         {}},
        {"a blank chNFe, then the Id",
         "<nfeProc><NFe><infNFe Id=\"NFe" + key + "\"/></NFe><chNFe> </chNFe></nfeProc>", key},
        {"spaces around the key", "<resNFe><chNFe>\n  " + key + "\n</chNFe></resNFe>", key},
        {"ISO-8859-1",
         "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><resNFe><xNome>Jo\xe3o</xNome><chNFe>" +
             key + "</chNFe></resNFe>",
         key},
        {"a fault after the key", resNFe(key) + "<broken", key},
        {"a fault before the key", "<resNFe><a></b><chNFe>" + key + "</chNFe></resNFe>", {}},
        {"none", "<resEvento><tpEvento>110111</tpEvento></resEvento>", {}},
        {"not XML", "\x1f\x8b\x08", {}},
        {"empty", "", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(accessKey(c.document), QString::fromLatin1(c.key));
    }
}

// The rules above, with the document fed a piece at a time: the key is the same, and found
// before the end where the rules say the search ends.
TEST(AccessKey, FedInPieces)
{
    const QByteArray key = accessKeyFor(7);
    const QByteArray other = accessKeyFor(8);
    const struct
    {
        const char* what;
        QByteArray document;
        QByteArray key;
        qsizetype doneBy; // the bytes after which the search is over; -1: only at the end
    } cases[] = {
        {"the Id of an authorised document", procNFe(key, 20000), key,
         procNFe(key, 20000).indexOf("<ide>") + 1},
        {"a chNFe", resNFe(key), key, resNFe(key).indexOf("</chNFe>") + 9},
        {"an event's Id, then its chNFe", procEventoNFe(key), key,
         procEventoNFe(key).indexOf("</chNFe>") + 9},
        {"an Id that is no key", "<nfeProc><NFe><infNFe Id=\"NFe123\"/></NFe></nfeProc>", {}, -1},
        {"a chNFe in UTF-16",
         utf16("<?xml version=\"1.0\" encoding=\"UTF-16\"?><resNFe><chNFe>" + other +
               "</chNFe></resNFe>"),
         other, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (const qsizetype piece : {qsizetype(1), qsizetype(7), qsizetype(4096)}) {
            SCOPED_TRACE(piece);
            AccessKeyScanner scanner;
            qsizetype fed = 0;
            while (fed < c.document.size() && !scanner.done()) {
                const qsizetype n = std::min(piece, c.document.size() - fed);
                scanner.feed(QByteArrayView(c.document).sliced(fed, n));
                fed += n;
            }
            if (c.doneBy >= 0) {
                EXPECT_TRUE(scanner.done());
                EXPECT_LE(fed, c.doneBy + piece);
            }
            scanner.finish();
            EXPECT_TRUE(scanner.done());
            EXPECT_EQ(scanner.key(), QString::fromLatin1(c.key));
        }
    }
}

// What a document could do to the reader it cannot do to the search: a DTD ends it unread, an
// entity is never replaced, and a key is never held beyond the bound.
TEST(AccessKey, HostileDocuments)
{
    const QByteArray key = accessKeyFor(9);
    const struct
    {
        const char* what;
        QByteArray document;
        QString key;
    } cases[] = {
        {"a DTD with the key in an entity",
         "<!DOCTYPE resNFe [<!ENTITY k \"" + key + "\">]><resNFe><chNFe>&k;</chNFe></resNFe>",
         {}},
        {"a DTD fetched from the network",
         "<!DOCTYPE resNFe SYSTEM \"http://127.0.0.1:9/x.dtd\"><resNFe><chNFe>" + key +
             "</chNFe></resNFe>",
         {}},
        {"an undeclared entity", "<resNFe><chNFe>&k;" + key + "</chNFe></resNFe>", {}},
        {"a chNFe of a megabyte",
         "<resNFe><chNFe>" + QByteArray(1 << 20, '1') + "</chNFe></resNFe>",
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(accessKey(c.document), c.key);
    }
}

} // namespace
