// The decoding road: Base64 text of a gzip stream in, the first member's document out, with
// zlib's fixed messages for malformed streams, and streams cut short giving what they hold and
// saying that they were cut.

#include "base/exceptions.h"
#include "conversion/decoding.h"
#include "conversion/gzipinflate.h"
#include "conversion/resultstream.h"

#include "support/fixtures.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include <functional>

namespace {

QByteArray bytesOf(const ByteBuffer& out)
{
    return QByteArray(out.data(), qsizetype(out.size()));
}

QByteArray inflated(const QByteArray& gzip)
{
    return bytesOf(inflateFirstMember(gzip.constData(), size_t(gzip.size())).document);
}

Ending endingOf(const QByteArray& gzip)
{
    return inflateFirstMember(gzip.constData(), size_t(gzip.size())).ending;
}

QByteArray road(const QString& text)
{
    return bytesOf(decodeBase64Gzip(QStringView(text)).document);
}

// The ending that every form of the road gives for `text`; a failure of the test when they
// disagree.
Ending roadEnding(const QString& text)
{
    const Ending ending = decodeBase64Gzip(QStringView(text)).ending;
    const CodePage utf8("UTF-8");
    ResultStream stream(utf8);
    EXPECT_EQ(decodeBase64Gzip(QStringView(text), stream), ending);
    return ending;
}

// The message of the EZDecompressionError that inflating `gzip` raises, or "" when none.
QString failureOf(const QByteArray& gzip)
{
    try {
        inflated(gzip);
    } catch (const EZDecompressionError& e) {
        return e.message();
    }
    return {};
}

const QByteArray kDocument = sampleXml(5000);

TEST(Decoding, FullRoadFromBase64TextInEveryLayout)
{
    const QString plain = base64Text(gzipMember(kDocument));
    QString lines, spaced, unpadded = plain;
    for (qsizetype i = 0; i < plain.size(); i += 76)
        lines += plain.mid(i, 76) + QStringLiteral("\r\n");
    for (qsizetype i = 0; i < plain.size(); i += 13)
        spaced += plain.mid(i, 13) + QStringLiteral(" \t\n");
    while (unpadded.endsWith(QLatin1Char('=')))
        unpadded.chop(1);
    for (const QString& text : {plain, lines, spaced, unpadded,
                                QStringLiteral("\n\n  ") + plain + QStringLiteral("  \n")}) {
        EXPECT_EQ(road(text), kDocument);
        EXPECT_EQ(roadEnding(text), Ending::Whole);
    }
}

// Too few symbols for a whole member: nothing, said to be cut short, or a data error.
TEST(Decoding, FewSymbolsGiveNothingOrDataError)
{
    struct Case
    {
        QString text;
        bool fails;
    };
    const Case cases[] = {
        {QString(), false},
        {QStringLiteral("===="), false},
        {QStringLiteral("\u00e9\u00e7"), false},
        {QStringLiteral("H"), false},   // one symbol: no byte
        {QStringLiteral("Hw"), false},  // one byte, 1F
        {QStringLiteral("H4s"), false}, // two bytes, 1F 8B: a header cut short
        {QStringLiteral("H4t"), false}, // also 1F 8B: the last symbol's spare bits are dropped
        {QStringLiteral("H4A"), true},  // two bytes, 1F 80
        {QStringLiteral("AAA"), true},  // two bytes, 00 00
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        if (c.fails) {
            try {
                road(c.text);
                ADD_FAILURE() << "no failure";
            } catch (const EZDecompressionError& e) {
                EXPECT_EQ(e.message(), QStringLiteral("data error"));
            }
        } else {
            EXPECT_EQ(road(c.text), QByteArray());
            EXPECT_EQ(roadEnding(c.text), Ending::CutShort);
        }
    }
}

TEST(Decoding, MalformedStreamsFailWithDataError)
{
    auto withOptions = [](std::function<void(GzipOptions&)> change) {
        GzipOptions o;
        change(o);
        return gzipMember(kDocument, o);
    };
    QByteArray badDeflate = gzipMember(kDocument);
    badDeflate[10] = char(0xFF); // first block: BTYPE 11, reserved
    QByteArray zip = QByteArray("PK\x03\x04\x14\x00\x00\x00\x08\x00", 10) + rawDeflate(kDocument);

    const struct
    {
        const char* what;
        QByteArray gzip;
    } cases[] = {
        {"zlib stream", zlibStream(kDocument)},
        {"raw deflate", rawDeflate(kDocument)},
        {"ZIP archive", zip},
        {"plain text", kDocument},
        {"method 7", withOptions([](GzipOptions& o) { o.method = 7; })},
        {"reserved flag 0x20", withOptions([](GzipOptions& o) { o.flags = 0x20; })},
        {"reserved flag 0x40", withOptions([](GzipOptions& o) { o.flags = 0x40; })},
        {"reserved flag 0x80", withOptions([](GzipOptions& o) { o.flags = 0x80; })},
        {"header CRC wrong", withOptions([](GzipOptions& o) {
             o.flags = FHCRC;
             o.headerCrcDelta = 1;
         })},
        {"CRC-32 wrong", withOptions([](GzipOptions& o) { o.crcDelta = 1; })},
        {"length wrong", withOptions([](GzipOptions& o) { o.lengthDelta = 1; })},
        {"invalid deflate data", badDeflate},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(failureOf(c.gzip), QStringLiteral("data error"));
        // The same through Base64, as the user pastes it.
        EXPECT_THROW(road(base64Text(c.gzip)), EZDecompressionError);
    }
}

TEST(Decoding, HeaderFieldsAreSkippedOrChecked)
{
    GzipOptions all;
    all.flags = FTEXT | FHCRC | FEXTRA | FNAME | FCOMMENT;
    all.extra = QByteArray("AB\x04\x00"
                           "data",
                           8);
    all.name = "nota.xml";
    all.comment = "exported";
    all.mtime = 0x5F5E1000;
    all.extraFlags = 4;
    all.os = 0;
    auto with = [](std::function<void(GzipOptions&)> change) {
        GzipOptions o;
        change(o);
        return o;
    };
    const GzipOptions one[] = {
        with([](GzipOptions& o) { o.flags = FTEXT; }),
        with([](GzipOptions& o) { o.flags = FHCRC; }),
        with([](GzipOptions& o) {
            o.flags = FEXTRA;
            o.extra = "xyz";
        }),
        with([](GzipOptions& o) {
            o.flags = FNAME;
            o.name = "a.xml";
        }),
        with([](GzipOptions& o) {
            o.flags = FCOMMENT;
            o.comment = "c";
        }),
        with([](GzipOptions& o) {
            o.extraFlags = 2;
            o.os = 255;
        }),
        all,
    };
    for (const GzipOptions& o : one)
        EXPECT_EQ(inflated(gzipMember(kDocument, o)), kDocument) << int(o.flags);
}

TEST(Decoding, OnlyTheFirstMemberIsRead)
{
    const QByteArray member = gzipMember(kDocument);
    const QByteArray tails[] = {
        gzipMember("second document"), QByteArray(64, '\0'),
        QByteArray("trailing text after the stream"),
        QByteArray("\x1f\x8b\x08\xff garbage", 13), // a broken second member is never looked at
    };
    for (const QByteArray& tail : tails) {
        EXPECT_EQ(inflated(member + tail), kDocument) << tail.toHex().toStdString();
        EXPECT_EQ(endingOf(member + tail), Ending::Whole) << tail.toHex().toStdString();
    }
}

TEST(Decoding, EmptyDocument)
{
    EXPECT_EQ(inflated(gzipMember(QByteArray())), QByteArray());
    EXPECT_EQ(road(base64Text(gzipMember(QByteArray()))), QByteArray());
    EXPECT_EQ(roadEnding(base64Text(gzipMember(QByteArray()))), Ending::Whole);
}

// Cut at every point (header, data, each trailer byte): never a failure, always a prefix of the
// document and always said to be cut; nothing from a cut header, everything from a cut trailer.
TEST(Decoding, StreamsCutShortGiveWhatTheyHold)
{
    GzipOptions o;
    o.flags = FHCRC | FEXTRA | FNAME | FCOMMENT;
    o.extra = "xy";
    o.name = "n";
    o.comment = "c";
    const QByteArray document = sampleXml(3000);
    const QByteArray member = gzipMember(document, o);
    const int headerSize = gzipHeaderSize(o);
    for (int cut = 0; cut < member.size(); ++cut) {
        SCOPED_TRACE(cut);
        QByteArray out;
        ASSERT_NO_THROW(out = inflated(member.left(cut)));
        ASSERT_TRUE(document.startsWith(out));
        EXPECT_EQ(endingOf(member.left(cut)), Ending::CutShort);
        if (cut <= headerSize) {
            EXPECT_TRUE(out.isEmpty());
        }
        if (cut >= member.size() - 8) {
            EXPECT_EQ(out, document);
        }
    }
    EXPECT_EQ(endingOf(member), Ending::Whole);
    // As the user pastes it: cut in the header, in the data, in the trailer.
    const QString text = base64Text(member);
    for (qsizetype keep : {qsizetype(4), text.size() / 2, text.size() - 4})
        EXPECT_EQ(roadEnding(text.left(keep)), Ending::CutShort) << keep;
}

// A trailer check is made only when its four bytes are all there.
TEST(Decoding, WrongTrailerFieldsCountOnlyWhenComplete)
{
    GzipOptions badCrc;
    badCrc.crcDelta = 1;
    GzipOptions badLength;
    badLength.lengthDelta = 1;
    const QByteArray crcWrong = gzipMember(kDocument, badCrc);
    const QByteArray lengthWrong = gzipMember(kDocument, badLength);
    const qsizetype n = crcWrong.size();
    EXPECT_EQ(inflated(crcWrong.left(n - 5)), kDocument); // 3 of its 4 bytes
    EXPECT_EQ(endingOf(crcWrong.left(n - 5)), Ending::CutShort);
    EXPECT_EQ(failureOf(crcWrong.left(n - 4)), QStringLiteral("data error"));
    EXPECT_EQ(inflated(lengthWrong.left(n - 1)), kDocument); // length incomplete
    EXPECT_EQ(failureOf(lengthWrong), QStringLiteral("data error"));
}

TEST(Decoding, LargeDocumentsWithAndWithoutALengthHint)
{
    const QByteArray big = sampleXml(3 << 20);
    const QByteArray member = gzipMember(big);
    EXPECT_EQ(inflated(member), big);
    // Trailing bytes make the last four anything: the output must grow on its own.
    EXPECT_EQ(inflated(member + QByteArray("\x01\x00\x00\x00", 4)), big);
    EXPECT_EQ(inflated(member + QByteArray("\xff\xff\xff\x7f", 4)), big);
    const QByteArray cut = inflated(member.left(member.size() - 100));
    EXPECT_GT(cut.size(), big.size() / 2);
    EXPECT_TRUE(big.startsWith(cut));
}

TEST(Decoding, ZlibResultsHaveTheirFixedMessages)
{
    const struct
    {
        int code;
        const char* message;
    } cases[] = {
        {Z_ERRNO, "file error"},       {Z_STREAM_ERROR, "stream error"},
        {Z_DATA_ERROR, "data error"},  {Z_MEM_ERROR, "insufficient memory"},
        {Z_BUF_ERROR, "buffer error"}, {Z_VERSION_ERROR, "incompatible version"},
    };
    for (const auto& c : cases) {
        const EZDecompressionError e(c.code);
        EXPECT_EQ(e.message(), QString::fromLatin1(c.message));
        // The family that the failure display relies on.
        EXPECT_NE(dynamic_cast<const EZLibError*>(&e), nullptr);
    }
}

} // namespace

namespace {

// `text` handed to a CompressedInput in pieces of `piece` bytes.
ByteBuffer compressedInPieces(const QByteArray& text, qsizetype piece, size_t expected = 0)
{
    CompressedInput input;
    input.expect(expected);
    for (qsizetype at = 0; at < text.size(); at += piece)
        input.append(text.constData() + at, size_t(std::min(piece, text.size() - at)));
    return input.finish();
}

// A text read in pieces gives the bytes of the whole text, whatever the pieces and the room
// made ahead.
TEST(Decoding, TextsReadInPiecesGiveTheCompressedBytes)
{
    const QByteArray member = gzipMember(sampleXml(200000));
    QByteArray wrapped;
    const QByteArray plain = base64Text(member).toLatin1();
    for (qsizetype i = 0; i < plain.size(); i += 76)
        wrapped += plain.mid(i, 76) + "\r\n";
    for (const QByteArray& text : {plain, wrapped}) {
        for (qsizetype piece : {1, 3, 7, 4096, 65536, 1 << 20}) {
            SCOPED_TRACE(piece);
            EXPECT_EQ(bytesOf(compressedInPieces(text, piece)), member);
            EXPECT_EQ(bytesOf(compressedInPieces(text, piece, size_t(text.size()))), member);
        }
    }
    // The last, unfinished group comes out at the end: "QUJ" is "AB".
    EXPECT_EQ(bytesOf(compressedInPieces("QU=JDQ UJ", 2)), QByteArray("ABCAB"));
}

TEST(Decoding, APieceReadTextIsBlankUntilAByteAbove0x20)
{
    const struct
    {
        QByteArray text;
        bool blank;
    } cases[] = {
        {"", true},
        {" \r\n\t\x01 \x20", true},
        {"   =", false},
        {"\r\n\xc2\xa0", false}, // U+00A0 is no blank
        {"                    QUJD", false},
    };
    for (const auto& c : cases) {
        for (qsizetype piece : {1, 5, 100}) {
            CompressedInput input;
            for (qsizetype at = 0; at < c.text.size(); at += piece)
                input.append(c.text.constData() + at, size_t(std::min(piece, c.text.size() - at)));
            EXPECT_EQ(input.isBlank(), c.blank) << c.text.toStdString() << " in " << piece;
        }
    }
}

} // namespace
