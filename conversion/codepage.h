#pragma once

// The code page in which the document's bytes are read as text.
//
// Neither direction ever fails, and nothing is lost: a byte (or a byte of a broken sequence) that
// the code page leaves undefined is read as a stand-in character, the lone surrogate
// U+DC00 + byte, and writing turns every lone U+DC00..U+DCFF back into that very byte. So text
// read from any bytes writes back exactly those bytes. Characters that the code page lacks are
// written as iconv transliterates them, else as "?".

#include <QByteArray>
#include <QString>
#include <QStringView>

#include <array>
#include <cstddef>
#include <memory>

class CodePage
{
public:
    // The character set of the process locale (LC_ALL, LC_CTYPE, LANG), read once per run;
    // UTF-8 where that is plain ASCII (the C and POSIX locales) or cannot be read.
    static const CodePage& system();

    // The character set that glibc's iconv knows as `name`; UTF-8 when it knows no such name.
    explicit CodePage(const QByteArray& name);
    ~CodePage();
    CodePage(const CodePage&) = delete;
    CodePage& operator=(const CodePage&) = delete;

    // The name in use: the one given, or "UTF-8" after a fallback.
    const QByteArray& name() const noexcept { return name_; }

    // The text of `bytes`. Raises EOutOfMemory when the text cannot be held, nothing else.
    QString decode(const char* bytes, size_t size) const;

    // Whether decodeInto can read this code page a piece at a time: UTF-8 and the single-byte
    // code pages, which never give more code units than bytes.
    bool decodesInPieces() const noexcept { return kind_ != Kind::MultiByte; }
    // Reads `bytes` into `out` (room for `size` units) and returns the bytes taken; `written`
    // gets the units written. Unless `last`, the bytes of a character cut at the end (three at
    // most) are left for the next piece. Only where decodesInPieces().
    size_t decodeInto(const char* bytes, size_t size, bool last, char16_t* out,
                      size_t* written) const;
    // The bytes of `text`. The multi-byte reader writes its text back with it to check that
    // nothing was lost.
    QByteArray encode(QStringView text) const;

    // The stand-in character for an undefined byte, and the test for one.
    static constexpr char16_t standIn(unsigned char byte) noexcept
    {
        return char16_t(0xDC00 + byte);
    }
    static constexpr bool isStandIn(char16_t unit) noexcept { return (unit & 0xFF00) == 0xDC00; }

private:
    enum class Kind { Utf8, SingleByte, MultiByte };
    struct SingleByteTables;
    class Substitutes;

    QString decodeMultiByte(const char* bytes, size_t size) const;
    QString decodeMultiByteCharByChar(const char* bytes, size_t size) const;
    void encodeSingleByte(QStringView text, QByteArray& out) const;
    void encodeMultiByte(QStringView text, QByteArray& out) const;

    QByteArray name_;
    Kind kind_ = Kind::Utf8;
    std::unique_ptr<SingleByteTables> tables_;
    std::unique_ptr<Substitutes> substitutes_;
};
