#include "codepage.h"

#include "codepage_p.h"
#include "iconvconverter.h"
#include "utf8.h"

#include "base/exceptions.h"
#include "base/memorybudget.h"
#include "base/pagefaults.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <langinfo.h>
#include <locale.h>
#include <new>

using namespace CodePageDetail;

namespace {

// For comparison only: "utf-8" and "UTF_8" both become "UTF8", while iconv is given the name
// unchanged.
QByteArray normalisedName(const QByteArray& name)
{
    QByteArray n = name.toUpper();
    n.replace('-', QByteArray()).replace('_', QByteArray());
    return n;
}

bool isUtf8Name(const QByteArray& name)
{
    return normalisedName(name) == "UTF8";
}

QByteArray localeCharset()
{
    // newlocale reads the environment without touching the process-wide locale; if it fails, the
    // empty charset leads to UTF-8.
    QByteArray charset;
    if (locale_t loc = newlocale(LC_CTYPE_MASK, "", locale_t{})) {
        // The string belongs to loc, so it is copied before freelocale.
        charset = nl_langinfo_l(CODESET, loc);
        freelocale(loc);
    }
    const QByteArray n = normalisedName(charset);
    if (n.isEmpty() || n == "ANSIX3.41968" || n == "ASCII" || n == "USASCII")
        return "UTF-8";
    return charset;
}

} // namespace

// --- Buffers ------------------------------------------------------------------------------------

namespace CodePageDetail {

// Never shrinks the text. The added units are uninitialised, so the caller must write them or cut
// them off.
void growText(QString& text, size_t units)
{
    const qsizetype before = text.size();
    if (qsizetype(units) <= before)
        return;
    const size_t added = (units - size_t(before)) * sizeof(char16_t);
    requireAvailableMemory(added);
    try {
        text.resize(qsizetype(units));
        if (text.constData() == nullptr)
            throw EOutOfMemory();
        adviseHugePages(text.data() + before, added);
    } catch (const std::bad_alloc&) {
        throw EOutOfMemory();
    }
}

QString allocateText(size_t units)
{
    QString text;
    growText(text, units);
    populate(text.data(), units * sizeof(char16_t));
    return text;
}

// Spare room of up to an eighth is kept: with 1000 units, a capacity of 1125 stays and 1126 is
// squeezed.
void finishText(QString& text, qsizetype size)
{
    text.truncate(size);
    // Text of many multi-byte characters takes far less room than reserved.
    if (text.capacity() - size > size / 8)
        text.squeeze();
}

QByteArray allocateBytes(size_t size)
{
    requireAvailableMemory(size);
    try {
        return QByteArray(static_cast<qsizetype>(size), Qt::Uninitialized);
    } catch (const std::bad_alloc&) {
        throw EOutOfMemory();
    }
}

} // namespace CodePageDetail

// --- Characters that the code page lacks --------------------------------------------------------

CodePage::Substitutes::Substitutes(const QByteArray& name)
    : target_(name + "//TRANSLIT")
{
}

CodePage::Substitutes::~Substitutes() = default;

QByteArray CodePage::Substitutes::of(QStringView character)
{
    // Keyed by code point, so the pair D83D DE00 becomes 1F600; `character` must hold at least one
    // unit.
    const char32_t key = character.size() == 2 ? QChar::surrogateToUcs4(character[0], character[1])
                                               : character[0].unicode();
    // Held through transliterate too: the converter keeps state between calls, and system() gives
    // all its callers the same code page.
    std::lock_guard lock(mutex_);
    if (auto it = cache_.find(key); it != cache_.end())
        return it->second;
    QByteArray substitute = transliterate(character);
    // The fallback is cached as well, so a character that cannot be transliterated is tried only
    // once.
    if (substitute.isEmpty())
        substitute = "?";
    cache_.emplace(key, substitute);
    return substitute;
}

QByteArray CodePage::Substitutes::transliterate(QStringView character)
{
    if (!translit_)
        translit_ = std::make_unique<IconvConverter>(target_.constData(), kUtf16);
    if (!translit_->isValid())
        return {};
    translit_->reset();
    char buffer[64];
    const char* in = reinterpret_cast<const char*>(character.utf16());
    size_t inLeft = size_t(character.size()) * 2;
    char* out = buffer;
    size_t outLeft = sizeof buffer;
    if (translit_->convert(&in, &inLeft, &out, &outLeft) == size_t(-1) || inLeft != 0)
        return {};
    // In a charset with shift states this adds the return to the initial state, so the substitute
    // can stand among other bytes.
    translit_->reset(&out, &outLeft);
    return QByteArray(buffer, out - buffer);
}

// --- Single-byte code pages ---------------------------------------------------------------------

struct CodePage::SingleByteTables
{
    std::array<char16_t, 256> toUnicode;
    std::array<int16_t, 0x10000> fromUnicode; // -1: the code page lacks the character

    // The tables of the code page that `toUnicode` reads, or null when it is no single-byte code
    // page: a byte begins a longer sequence, or stands for more than one character.
    static std::unique_ptr<SingleByteTables> read(IconvConverter& toUnicode);
};

std::unique_ptr<CodePage::SingleByteTables>
CodePage::SingleByteTables::read(IconvConverter& toUnicode)
{
    auto tables = std::make_unique<SingleByteTables>();
    for (int b = 0; b < 256; ++b) {
        toUnicode.reset();
        const char byte = char(b);
        const char* in = &byte;
        size_t inLeft = 1;
        char16_t units[4];
        char* out = reinterpret_cast<char*>(units);
        size_t outLeft = sizeof units;
        const size_t r = toUnicode.convert(&in, &inLeft, &out, &outLeft);
        if (r == size_t(-1) && errno == EINVAL)
            return nullptr; // b begins a longer sequence
        // iconv may hold back a character until it is flushed, so the output is counted after
        // this.
        toUnicode.reset(&out, &outLeft);
        const size_t produced = (sizeof units - outLeft) / 2;
        if (produced > 1)
            return nullptr; // a byte that is more than one character: treated as multi-byte
        // A positive r is iconv's count of irreversible conversions: encoding such a character
        // would not give b again.
        if (r == size_t(-1) || r > 0 || produced == 0 || isSurrogate(units[0]))
            tables->toUnicode[b] = standIn(uint8_t(b)); // undefined, or not reversibly
        else
            tables->toUnicode[b] = units[0];
    }
    tables->fromUnicode.fill(-1);
    for (int b = 0; b < 256; ++b) {
        const char16_t u = tables->toUnicode[b];
        if (isStandIn(u))
            continue;
        if (tables->fromUnicode[u] == -1)
            tables->fromUnicode[u] = int16_t(b);
        else
            tables->toUnicode[b] = standIn(uint8_t(b)); // a second byte for the same character
    }
    return tables;
}

// --- Which kind of code page --------------------------------------------------------------------

CodePage::CodePage(const QByteArray& name)
    : name_(name)
{
    if (isUtf8Name(name)) {
        kind_ = Kind::Utf8;
        return;
    }
    IconvConverter toUnicode(kUtf16, name.constData());
    if (!toUnicode.isValid()) {
        // The name changes along with the kind, so that the two agree when iconv does not know the
        // charset.
        name_ = "UTF-8";
        kind_ = Kind::Utf8;
        return;
    }
    substitutes_ = std::make_unique<Substitutes>(name_);
    tables_ = SingleByteTables::read(toUnicode);
    kind_ = tables_ ? Kind::SingleByte : Kind::MultiByte;
}

CodePage::~CodePage() = default;

// Built on the first call, once even among threads; later changes to the locale are not seen.
const CodePage& CodePage::system()
{
    static const CodePage codePage(localeCharset());
    return codePage;
}

QString CodePage::decode(const char* bytes, size_t size) const
{
    if (kind_ == Kind::MultiByte)
        return decodeMultiByte(bytes, size);
    // Every byte gives at most one code unit (four bytes of UTF-8 give two).
    QString text = allocateText(size);
    size_t written = 0;
    decodeInto(bytes, size, true, reinterpret_cast<char16_t*>(text.data()), &written);
    finishText(text, qsizetype(written));
    return text;
}

// For UTF-8 and single-byte pages only: a multi-byte page would run into the UTF-8 branch. `out`
// needs room for `size` units. The result is the number of bytes consumed; with `last` false it
// can be less than `size`, and the caller passes the unfinished rest again with the next piece.
size_t CodePage::decodeInto(const char* bytes, size_t size, bool last, char16_t* out,
                            size_t* written) const
{
    const auto* p = reinterpret_cast<const uint8_t*>(bytes);
    if (kind_ == Kind::SingleByte) {
        const auto& table = tables_->toUnicode;
        for (size_t i = 0; i < size; ++i)
            out[i] = table[p[i]];
        *written = size;
        return size;
    }
    const size_t taken = last ? size : completeUtf8Length(p, size);
    *written = decodeUtf8Into(p, taken, out);
    return taken;
}

QByteArray CodePage::encode(QStringView text) const
{
    QByteArray out;
    switch (kind_) {
    case Kind::Utf8:
        return encodeUtf8(text);
    case Kind::SingleByte:
        encodeSingleByte(text, out);
        break;
    case Kind::MultiByte:
        encodeMultiByte(text, out);
        break;
    }
    return out;
}

// The single-byte code pages write through their table.
void CodePage::encodeSingleByte(QStringView text, QByteArray& out) const
{
    // One byte per unit to begin with: three units whose middle one needs a three-byte substitute
    // start at 3 and grow to 5.
    out = allocateBytes(size_t(text.size()));
    qsizetype o = 0;
    const auto& table = tables_->fromUnicode;
    for (qsizetype i = 0; i < text.size();) {
        const char16_t u = text[i].unicode();
        if (const int16_t b = table[u]; b >= 0) {
            out[o++] = char(b);
            ++i;
            continue;
        }
        const qsizetype length = characterLength(text, i);
        QByteArray substitute;
        if (length == 1 && isStandIn(u))
            substitute = QByteArray(1, char(uint8_t(u)));
        else if (length == 1 && isSurrogate(u))
            substitute = "?";
        else
            substitute = substitutes_->of(text.mid(i, length));
        i += length;
        // A substitute may be longer than the character it stands for.
        if (substitute.size() > 1)
            out.resize(out.size() + substitute.size() - 1);
        std::memcpy(out.data() + o, substitute.constData(), size_t(substitute.size()));
        o += substitute.size();
    }
    // A surrogate pair reserves two bytes, so a one-byte substitute leaves one over.
    out.truncate(o);
}
