// The lenient Base64 decoder: every non-symbol skipped, "=" without a role, short last groups.

#include "conversion/base64.h"

#include "support/fixtures.h"
#include "support/referencebase64.h"

#include <gtest/gtest.h>

#include <QRandomGenerator>

#include <string_view>
#include <vector>

namespace {

QByteArray decodeText(const QString& text)
{
    QByteArray out(qsizetype(decodedSizeBound(size_t(text.size()))), '\0');
    out.truncate(qsizetype(decodeLenientBase64(text, out.data())));
    return out;
}

QByteArray decodeBytes(const QByteArray& bytes)
{
    QByteArray out(qsizetype(decodedSizeBound(size_t(bytes.size()))), '\0');
    out.truncate(
        qsizetype(decodeLenientBase64(bytes.constData(), size_t(bytes.size()), out.data())));
    return out;
}

struct Case
{
    std::u16string_view text;
    const char* hex;
};

const Case kCases[] = {
    {u"", ""},
    {u"====", ""},
    {u"!@#$%^&*()[]{};'\",.<>?\\|`~", ""},
    {u"\u00e9\u00e7\u00e3", ""}, // letters outside ASCII only
    {u"Q", ""},                  // one symbol: no byte
    {u"QQ", "41"},               // two symbols: one byte
    {u"QR", "41"},               // leftover bits are dropped
    {u"QUI", "4142"},            // three symbols: two bytes
    {u"QUJD", "414243"},
    {u"QUJDRA==", "41424344"},
    {u"QUJDRA", "41424344"},                             // closing "=" not needed
    {u"QU=JD", "414243"},                                // "=" in the middle does not end a group
    {u"QQ==QQ==", "410410"},                             // two padded texts are one sequence
    {u" Q\tU\r\nJ D\n", "414243"},                       // whitespace anywhere
    {u"QU-_JD", "414243"},                               // URL-safe "-" and "_" are skipped
    {u"<b64>QUJD</b64>", "6fae105090ff6fae"},            // letters of tags are symbols too
    {std::u16string_view(u"Q\0U\u007fJD", 6), "414243"}, // control characters
    {u"\u0141QUJD", "414243"},                           // U+0141: low byte "A", still not a symbol
    {u"\uff31UJD", "5090"},                              // fullwidth Q is no symbol: "UJD" is left
    {u"\U0001F600QUJD", "414243"},                       // a surrogate pair
    {u"////", "ffffff"},
    {u"++++", "fbefbe"},
};

TEST(Base64, DecodesTheTableOfCases)
{
    for (const Case& c : kCases) {
        const QString text = QString::fromUtf16(c.text.data(), qsizetype(c.text.size()));
        SCOPED_TRACE(text.toUtf8().toHex().toStdString());
        EXPECT_EQ(decodeText(text).toHex(), QByteArray(c.hex));
        // The byte form sees the text's UTF-8 bytes, whose non-ASCII bytes are all skipped.
        EXPECT_EQ(decodeBytes(text.toUtf8()).toHex(), QByteArray(c.hex));
    }
}

TEST(Base64, AgreesWithThePlainRuleOnRandomText)
{
    const QString pool = QStringLiteral("ABCxyz019+/=-_ \r\n\t.\u00e9\u0141\u00a0");
    // A fixed seed, so that a failure is seen again; said with the failure.
    const quint32 seed = 20261216;
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    QRandomGenerator generator(seed);
    auto* rng = &generator;
    for (int round = 0; round < 2000; ++round) {
        QString text;
        const int length = int(rng->bounded(200));
        for (int i = 0; i < length; ++i)
            text.append(pool[int(rng->bounded(int(pool.size())))]);
        const QByteArray expected = referenceBase64Decode(text);
        ASSERT_EQ(decodeText(text), expected) << text.toStdString();
        ASSERT_EQ(decodeBytes(text.toUtf8()), expected) << text.toStdString();
    }
}

TEST(Base64, DecodesWrappedStandardBase64OfAnyLength)
{
    for (int size : {0, 1, 2, 3, 4, 5, 57, 58, 1000, 100000}) {
        QByteArray data(size, Qt::Uninitialized);
        for (int i = 0; i < size; ++i)
            data[i] = char(i * 131 + 7);
        const QString plain = base64Text(data);
        QString wrapped;
        for (qsizetype i = 0; i < plain.size(); i += 76)
            wrapped += plain.mid(i, 76) + QStringLiteral("\r\n");
        EXPECT_EQ(decodeText(plain), data) << size;
        EXPECT_EQ(decodeText(wrapped), data) << size;
        EXPECT_EQ(decodeBytes(wrapped.toLatin1()), data) << size;
    }
}

// `text` decoded in pieces that end at `cuts` (ascending offsets).
QByteArray decodeInPieces(const QByteArray& text, const std::vector<qsizetype>& cuts)
{
    Base64Decoder decoder;
    QByteArray out;
    qsizetype from = 0;
    auto decodePiece = [&](qsizetype to) {
        const qsizetype at = out.size();
        out.resize(at + qsizetype(Base64Decoder::roomFor(size_t(to - from))));
        out.truncate(at + qsizetype(decoder.decode(text.constData() + from, size_t(to - from),
                                                   out.data() + at)));
        from = to;
    };
    for (qsizetype cut : cuts)
        decodePiece(cut);
    decodePiece(text.size());
    char last[2];
    out.append(last, qsizetype(decoder.finish(last)));
    return out;
}

TEST(Base64, PiecesDecodeAsTheWholeText)
{
    // Every carry (one, two, three symbols) meets every kind of cut: between symbols, before
    // and after "=" and line breaks, and in the last, unfinished group.
    const QByteArray text = "H4sI=AA\r\nAAAAAAA/+y9B2A cU2Vd\n==QUJ-D_RA=QUI";
    const QByteArray whole = referenceBase64Decode(QString::fromLatin1(text));
    ASSERT_FALSE(whole.isEmpty());
    for (qsizetype i = 0; i <= text.size(); ++i) {
        for (qsizetype j = i; j <= text.size(); ++j)
            ASSERT_EQ(decodeInPieces(text, {i, j}), whole) << "cuts at " << i << ", " << j;
    }

    const QString pool = QStringLiteral("ABCxyz019+/=-_ \r\n\t.");
    // A fixed seed, so that a failure is seen again; said with the failure.
    const quint32 seed = 20261217;
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    QRandomGenerator generator(seed);
    auto* rng = &generator;
    for (int round = 0; round < 500; ++round) {
        QByteArray random;
        const int length = int(rng->bounded(300));
        for (int i = 0; i < length; ++i)
            random.append(pool[int(rng->bounded(int(pool.size())))].toLatin1());
        std::vector<qsizetype> cuts;
        for (qsizetype at = 0; at < random.size(); at += qsizetype(rng->bounded(1, 20)))
            cuts.push_back(at);
        ASSERT_EQ(decodeInPieces(random, cuts), referenceBase64Decode(QString::fromLatin1(random)))
            << random.toStdString();
    }
}

TEST(Base64, APieceDecoderStartsAfreshAfterTheLastGroup)
{
    Base64Decoder decoder;
    char out[8];
    EXPECT_EQ(decoder.decode("QUJ", 3, out), 0u);
    ASSERT_EQ(decoder.finish(out), 2u);
    EXPECT_EQ(QByteArray(out, 2), QByteArray("AB"));
    // Nothing of the first text is carried into the next.
    EXPECT_EQ(decoder.decode("QUJD", 4, out), 3u);
    EXPECT_EQ(QByteArray(out, 3), QByteArray("ABC"));
    EXPECT_EQ(decoder.finish(out), 0u);
}

} // namespace
