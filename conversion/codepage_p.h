#pragma once

// What the code page's own units (codepage.cpp, multibytecodepage.cpp, utf8.cpp) share; no other
// caller includes it.

#include "codepage.h"

#include <QByteArray>
#include <QString>
#include <QStringView>
#include <QSysInfo>

#include <cstddef>
#include <memory>
#include <mutex>
#include <unordered_map>

class IconvConverter;

namespace CodePageDetail {

// The UTF-16 of QString, as iconv names it.
inline constexpr const char* kUtf16 =
    QSysInfo::ByteOrder == QSysInfo::LittleEndian ? "UTF-16LE" : "UTF-16BE";

inline bool isHighSurrogate(char16_t u)
{
    return (u & 0xFC00) == 0xD800;
}
inline bool isLowSurrogate(char16_t u)
{
    return (u & 0xFC00) == 0xDC00;
}
inline bool isSurrogate(char16_t u)
{
    return (u & 0xF800) == 0xD800;
}

// The code unit(s) of the character at text[i]: 2 for a surrogate pair, else 1.
inline qsizetype characterLength(QStringView text, qsizetype i)
{
    return isHighSurrogate(text[i].unicode()) && i + 1 < text.size() &&
                   isLowSurrogate(text[i + 1].unicode())
               ? 2
               : 1;
}

// Makes `text` `units` code units long when it is shorter, the new units uninitialised; raises
// EOutOfMemory, and `text` is then unchanged.
void growText(QString& text, size_t units);
// An uninitialised text of `units` code units, its pages made present; raises EOutOfMemory.
QString allocateText(size_t units);
// Cuts `text` to `size` units, giving back the room when much of it went unused.
void finishText(QString& text, qsizetype size);
// `size` uninitialised bytes; raises EOutOfMemory.
QByteArray allocateBytes(size_t size);

} // namespace CodePageDetail

// What iconv's transliteration makes of a character, else "?"; remembered, as a document tends
// to repeat the same few.
class CodePage::Substitutes
{
public:
    explicit Substitutes(const QByteArray& name);
    ~Substitutes();

    QByteArray of(QStringView character);

private:
    QByteArray transliterate(QStringView character);

    QByteArray target_;
    std::mutex mutex_;
    std::unique_ptr<IconvConverter> translit_;
    std::unordered_map<char32_t, QByteArray> cache_;
};
