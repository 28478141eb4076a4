#include "codepage.h"

#include "exceptions.h"
#include "memorybudget.h"

#include <QSysInfo>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <iconv.h>
#include <langinfo.h>
#include <locale.h>
#include <mutex>
#include <new>
#include <unordered_map>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr const char* kUtf16 =
    QSysInfo::ByteOrder == QSysInfo::LittleEndian ? "UTF-16LE" : "UTF-16BE";
// The longest character of the multi-byte code pages that glibc knows (GB18030, EUC-TW).
constexpr size_t kLongestCharacter = 4;

bool isHighSurrogate(char16_t u)
{
    return (u & 0xFC00) == 0xD800;
}
bool isLowSurrogate(char16_t u)
{
    return (u & 0xFC00) == 0xDC00;
}
bool isSurrogate(char16_t u)
{
    return (u & 0xF800) == 0xD800;
}

class Iconv
{
public:
    Iconv(const char* to, const char* from)
        : cd_(iconv_open(to, from))
    {
    }
    ~Iconv()
    {
        if (isValid())
            iconv_close(cd_);
    }
    Iconv(const Iconv&) = delete;
    Iconv& operator=(const Iconv&) = delete;

    bool isValid() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
    // iconv(3); sets errno and returns (size_t)-1 on failure.
    size_t convert(const char** in, size_t* inLeft, char** out, size_t* outLeft)
    {
        return iconv(cd_, const_cast<char**>(in), inLeft, out, outLeft);
    }
    // Back to the initial shift state, writing the sequence that returns there if any.
    void reset(char** out = nullptr, size_t* outLeft = nullptr)
    {
        iconv(cd_, nullptr, nullptr, out, outLeft);
    }

private:
    iconv_t cd_;
};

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
    QByteArray charset;
    if (locale_t loc = newlocale(LC_CTYPE_MASK, "", locale_t{})) {
        charset = nl_langinfo_l(CODESET, loc);
        freelocale(loc);
    }
    const QByteArray n = normalisedName(charset);
    if (n.isEmpty() || n == "ANSIX3.41968" || n == "ASCII" || n == "USASCII")
        return "UTF-8";
    return charset;
}

// An uninitialised text of `units` code units.
QString allocateText(size_t units)
{
    requireAvailableMemory(units * sizeof(char16_t));
    try {
        QString text(static_cast<qsizetype>(units), Qt::Uninitialized);
        if (units > 0 && text.constData() == nullptr)
            throw EOutOfMemory();
        adviseHugePages(text.data(), units * sizeof(char16_t));
        populate(text.data(), units * sizeof(char16_t));
        return text;
    } catch (const std::bad_alloc&) {
        throw EOutOfMemory();
    }
}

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

// --- UTF-8 --------------------------------------------------------------------------------------

bool isContinuation(uint8_t b)
{
    return (b & 0xC0) == 0x80;
}

// The length of the well-formed UTF-8 sequence at `p` (Unicode's table 3-7: no overlong forms,
// no surrogates, nothing above U+10FFFF) and its code point; 0 when there is none.
int wellFormedSequence(const uint8_t* p, ptrdiff_t available, char32_t& cp)
{
    const uint8_t b = p[0];
    if (b >= 0xC2 && b <= 0xDF) {
        if (available < 2 || !isContinuation(p[1]))
            return 0;
        cp = char32_t(b & 0x1F) << 6 | (p[1] & 0x3F);
        return 2;
    }
    if (b >= 0xE0 && b <= 0xEF) {
        const uint8_t low = b == 0xE0 ? 0xA0 : 0x80;
        const uint8_t high = b == 0xED ? 0x9F : 0xBF;
        if (available < 3 || p[1] < low || p[1] > high || !isContinuation(p[2]))
            return 0;
        cp = char32_t(b & 0x0F) << 12 | char32_t(p[1] & 0x3F) << 6 | (p[2] & 0x3F);
        return 3;
    }
    if (b >= 0xF0 && b <= 0xF4) {
        const uint8_t low = b == 0xF0 ? 0x90 : 0x80;
        const uint8_t high = b == 0xF4 ? 0x8F : 0xBF;
        if (available < 4 || p[1] < low || p[1] > high || !isContinuation(p[2]) ||
            !isContinuation(p[3]))
            return 0;
        cp = char32_t(b & 0x07) << 18 | char32_t(p[1] & 0x3F) << 12 | char32_t(p[2] & 0x3F) << 6 |
             (p[3] & 0x3F);
        return 4;
    }
    return 0;
}

// Where a piece of UTF-8 may be cut: before a last sequence that is well begun but not complete.
size_t completeUtf8Length(const uint8_t* p, size_t n)
{
    for (size_t back = 1; back <= 3 && back <= n; ++back) {
        const uint8_t b = p[n - back];
        if (isContinuation(b))
            continue;
        if (b < 0xC2 || b > 0xF4)
            return n;
        const size_t needed = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : 2;
        if (needed <= back)
            return n;
        // Only a second byte that can follow this first byte makes a beginning worth waiting for.
        if (back >= 2) {
            const uint8_t second = p[n - back + 1];
            const uint8_t low = b == 0xE0 ? 0xA0 : b == 0xF0 ? 0x90 : 0x80;
            const uint8_t high = b == 0xED ? 0x9F : b == 0xF4 ? 0x8F : 0xBF;
            if (second < low || second > high)
                return n;
        }
        return n - back;
    }
    return n;
}

// Decodes [p, p + n) as UTF-8 into `out`; returns the code units written.
size_t decodeUtf8Into(const uint8_t* p, size_t n, char16_t* out)
{
    char16_t* o = out;
    const uint8_t* const end = p + n;
    while (p != end) {
#if defined(__SSE2__)
        // Runs of ASCII, the bulk of any XML document, are widened sixteen bytes at a time.
        const __m128i zero = _mm_setzero_si128();
        while (end - p >= 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            if (_mm_movemask_epi8(v) != 0)
                break;
            _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm_unpacklo_epi8(v, zero));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 8), _mm_unpackhi_epi8(v, zero));
            p += 16;
            o += 16;
        }
        if (p == end)
            break;
#endif
        if (*p < 0x80) {
            *o++ = *p++;
            continue;
        }
        char32_t cp = 0;
        const int length = wellFormedSequence(p, end - p, cp);
        if (length == 0) {
            // Each byte of a broken sequence stands for itself; what follows is read afresh.
            *o++ = CodePage::standIn(*p++);
        } else if (cp < 0x10000) {
            *o++ = char16_t(cp);
            p += length;
        } else {
            *o++ = char16_t(0xD7C0 + (cp >> 10));
            *o++ = char16_t(0xDC00 | (cp & 0x3FF));
            p += length;
        }
    }
    return size_t(o - out);
}

QByteArray encodeUtf8(QStringView text)
{
    const size_t n = static_cast<size_t>(text.size());
    QByteArray bytes = allocateBytes(n * 3);
    auto* o = reinterpret_cast<uint8_t*>(bytes.data());
    const char16_t* p = text.utf16();
    const char16_t* const end = p + n;
    while (p != end) {
#if defined(__SSE2__)
        const __m128i nonAscii = _mm_set1_epi16(static_cast<short>(0xFF80));
        const __m128i zero = _mm_setzero_si128();
        while (end - p >= 16) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 8));
            const __m128i high = _mm_and_si128(_mm_or_si128(a, b), nonAscii);
            if (_mm_movemask_epi8(_mm_cmpeq_epi16(high, zero)) != 0xFFFF)
                break;
            _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm_packus_epi16(a, b));
            p += 16;
            o += 16;
        }
        if (p == end)
            break;
#endif
        const char16_t u = *p++;
        if (u < 0x80) {
            *o++ = uint8_t(u);
        } else if (u < 0x800) {
            *o++ = uint8_t(0xC0 | u >> 6);
            *o++ = uint8_t(0x80 | (u & 0x3F));
        } else if (isHighSurrogate(u) && p != end && isLowSurrogate(*p)) {
            const char32_t cp = 0x10000 + ((char32_t(u) - 0xD800) << 10) + (*p++ - 0xDC00);
            *o++ = uint8_t(0xF0 | cp >> 18);
            *o++ = uint8_t(0x80 | (cp >> 12 & 0x3F));
            *o++ = uint8_t(0x80 | (cp >> 6 & 0x3F));
            *o++ = uint8_t(0x80 | (cp & 0x3F));
        } else if (CodePage::isStandIn(u)) {
            *o++ = uint8_t(u);
        } else if (isSurrogate(u)) {
            *o++ = '?';
        } else {
            *o++ = uint8_t(0xE0 | u >> 12);
            *o++ = uint8_t(0x80 | (u >> 6 & 0x3F));
            *o++ = uint8_t(0x80 | (u & 0x3F));
        }
    }
    bytes.truncate(o - reinterpret_cast<uint8_t*>(bytes.data()));
    return bytes;
}

// The code unit(s) of the character at text[i]: 2 for a surrogate pair, else 1.
qsizetype characterLength(QStringView text, qsizetype i)
{
    return isHighSurrogate(text[i].unicode()) && i + 1 < text.size() &&
                   isLowSurrogate(text[i + 1].unicode())
               ? 2
               : 1;
}

} // namespace

// --- Characters that the code page lacks --------------------------------------------------------

// What iconv's transliteration makes of a character, else "?"; remembered, as a document tends
// to repeat the same few.
class CodePage::Substitutes
{
public:
    explicit Substitutes(const QByteArray& name)
        : target_(name + "//TRANSLIT")
    {
    }

    QByteArray of(QStringView character)
    {
        const char32_t key = character.size() == 2
                                 ? QChar::surrogateToUcs4(character[0], character[1])
                                 : character[0].unicode();
        std::lock_guard lock(mutex_);
        if (auto it = cache_.find(key); it != cache_.end())
            return it->second;
        QByteArray substitute = transliterate(character);
        if (substitute.isEmpty())
            substitute = "?";
        cache_.emplace(key, substitute);
        return substitute;
    }

private:
    QByteArray transliterate(QStringView character)
    {
        if (!translit_)
            translit_ = std::make_unique<Iconv>(target_.constData(), kUtf16);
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
        translit_->reset(&out, &outLeft);
        return QByteArray(buffer, out - buffer);
    }

    QByteArray target_;
    std::mutex mutex_;
    std::unique_ptr<Iconv> translit_;
    std::unordered_map<char32_t, QByteArray> cache_;
};

// --- Single-byte code pages ---------------------------------------------------------------------

struct CodePage::SingleByteTables
{
    std::array<char16_t, 256> toUnicode;
    std::array<int16_t, 0x10000> fromUnicode; // -1: the code page lacks the character
};

CodePage::CodePage(const QByteArray& name)
    : name_(name)
{
    if (isUtf8Name(name)) {
        kind_ = Kind::Utf8;
        return;
    }
    Iconv toUnicode(kUtf16, name.constData());
    if (!toUnicode.isValid()) {
        name_ = "UTF-8";
        kind_ = Kind::Utf8;
        return;
    }
    substitutes_ = std::make_unique<Substitutes>(name_);

    auto tables = std::make_unique<SingleByteTables>();
    bool singleByte = true;
    for (int b = 0; b < 256 && singleByte; ++b) {
        toUnicode.reset();
        const char byte = char(b);
        const char* in = &byte;
        size_t inLeft = 1;
        char16_t units[4];
        char* out = reinterpret_cast<char*>(units);
        size_t outLeft = sizeof units;
        const size_t r = toUnicode.convert(&in, &inLeft, &out, &outLeft);
        if (r == size_t(-1) && errno == EINVAL) {
            singleByte = false; // b begins a longer sequence
            break;
        }
        toUnicode.reset(&out, &outLeft);
        const size_t produced = (sizeof units - outLeft) / 2;
        if (produced > 1)
            singleByte = false; // a byte that is more than one character: treated as multi-byte
        else if (r == size_t(-1) || r > 0 || produced == 0 || isSurrogate(units[0]))
            tables->toUnicode[b] = standIn(uint8_t(b)); // undefined, or not reversibly
        else
            tables->toUnicode[b] = units[0];
    }
    if (!singleByte) {
        kind_ = Kind::MultiByte;
        return;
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
    tables_ = std::move(tables);
    kind_ = Kind::SingleByte;
}

CodePage::~CodePage() = default;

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

void CodePage::encodeSingleByte(QStringView text, QByteArray& out) const
{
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
    out.truncate(o);
}

// --- Multi-byte code pages ----------------------------------------------------------------------

QString CodePage::decodeMultiByte(const char* bytes, size_t size) const
{
    Iconv cd(kUtf16, name_.constData());
    QString text = allocateText(size + 16);
    const char* in = bytes;
    size_t inLeft = size;
    size_t used = 0; // bytes of text written
    for (;;) {
        char* out = reinterpret_cast<char*>(text.data()) + used;
        size_t outLeft = size_t(text.size()) * 2 - used;
        const size_t r = inLeft == 0 ? 0 : cd.convert(&in, &inLeft, &out, &outLeft);
        if (r != size_t(-1))
            cd.reset(&out, &outLeft);
        used = size_t(out - reinterpret_cast<char*>(text.data()));
        if (r != size_t(-1) && inLeft == 0)
            break;
        if (r == size_t(-1) && errno != E2BIG && outLeft >= 2) {
            // EILSEQ or EINVAL: the byte at `in` starts nothing that the code page defines.
            *reinterpret_cast<char16_t*>(out) = standIn(uint8_t(*in));
            used += 2;
            ++in;
            --inLeft;
            cd.reset();
            continue;
        }
        QString grown = allocateText(size_t(text.size()) * 2);
        std::memcpy(grown.data(), text.constData(), used);
        text = std::move(grown);
    }
    finishText(text, qsizetype(used / 2));
    // Text that does not write back to the same bytes (a code page that maps two sequences
    // to one character, say) is read again character by character.
    if (encode(text) != QByteArrayView(bytes, qsizetype(size)))
        return decodeMultiByteCharByChar(bytes, size);
    return text;
}

QString CodePage::decodeMultiByteCharByChar(const char* bytes, size_t size) const
{
    Iconv cd(kUtf16, name_.constData());
    QString text;
    text.reserve(qsizetype(size));
    for (size_t pos = 0; pos < size;) {
        qsizetype accepted = 0;
        for (size_t k = 1; k <= kLongestCharacter && pos + k <= size; ++k) {
            cd.reset();
            const char* in = bytes + pos;
            size_t inLeft = k;
            char16_t units[8];
            char* out = reinterpret_cast<char*>(units);
            size_t outLeft = sizeof units;
            const size_t r = cd.convert(&in, &inLeft, &out, &outLeft);
            if (r == size_t(-1) && errno == EINVAL)
                continue; // a longer sequence: take one more byte
            if (r != size_t(-1))
                cd.reset(&out, &outLeft);
            const auto produced = qsizetype((sizeof units - outLeft) / 2);
            if (r == size_t(-1) || r > 0 || produced == 0)
                break;
            const QStringView character(units, produced);
            QByteArray back;
            encodeMultiByte(character, back);
            if (back == QByteArrayView(bytes + pos, qsizetype(k))) {
                text.append(character);
                accepted = qsizetype(k);
            }
            break;
        }
        if (accepted == 0) {
            text.append(QChar(standIn(uint8_t(bytes[pos]))));
            accepted = 1;
        }
        pos += size_t(accepted);
    }
    return text;
}

void CodePage::encodeMultiByte(QStringView text, QByteArray& out) const
{
    Iconv cd(name_.constData(), kUtf16);
    out = allocateBytes(size_t(text.size()) * 2 + 16);
    size_t used = 0;
    auto room = [&](size_t wanted) {
        if (size_t(out.size()) - used < wanted)
            out.resize(qsizetype(std::max(size_t(out.size()) * 2, used + wanted)));
    };
    auto append = [&](QByteArrayView piece) {
        room(size_t(piece.size()));
        std::memcpy(out.data() + used, piece.data(), size_t(piece.size()));
        used += size_t(piece.size());
    };

    for (qsizetype i = 0; i < text.size();) {
        const char16_t u = text[i].unicode();
        if (isSurrogate(u) && characterLength(text, i) == 1) {
            append(isStandIn(u) ? QByteArray(1, char(uint8_t(u))) : QByteArray("?"));
            ++i;
            continue;
        }
        // A run of whole characters goes through iconv in one call.
        qsizetype end = i;
        while (end < text.size() &&
               !(isSurrogate(text[end].unicode()) && characterLength(text, end) == 1))
            end += characterLength(text, end);
        const char* in = reinterpret_cast<const char*>(text.utf16() + i);
        size_t inLeft = size_t(end - i) * 2;
        while (inLeft > 0) {
            room(16);
            char* o = out.data() + used;
            size_t outLeft = size_t(out.size()) - used;
            const size_t r = cd.convert(&in, &inLeft, &o, &outLeft);
            used = size_t(o - out.data());
            if (r != size_t(-1))
                break;
            if (errno == E2BIG) {
                room(size_t(out.size()));
                continue;
            }
            // A character that the code page lacks.
            const qsizetype at = (in - reinterpret_cast<const char*>(text.utf16())) / 2;
            const qsizetype length = characterLength(text, at);
            append(substitutes_->of(text.mid(at, length)));
            in += length * 2;
            inLeft -= size_t(length) * 2;
        }
        i = end;
    }
    room(16);
    char* o = out.data() + used;
    size_t outLeft = size_t(out.size()) - used;
    cd.reset(&o, &outLeft);
    used = size_t(o - out.data());
    out.truncate(qsizetype(used));
}
