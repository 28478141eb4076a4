#include "utf8.h"

#include "codepage.h"
#include "codepage_p.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

using namespace CodePageDetail;

namespace {

bool isContinuation(uint8_t b)
{
    return (b & 0xC0) == 0x80;
}

// The length of the well-formed UTF-8 sequence at `p` (Unicode's table 3-7: no overlong forms,
// no surrogates, nothing above U+10FFFF) and its code point; 0 when there is none.
int wellFormedSequence(const uint8_t* p, ptrdiff_t available, char32_t& cp)
{
    const uint8_t b = p[0];
    // C0 and C1 could only begin overlong forms of ASCII, so two-byte sequences start at C2.
    if (b >= 0xC2 && b <= 0xDF) {
        if (available < 2 || !isContinuation(p[1]))
            return 0;
        cp = char32_t(b & 0x1F) << 6 | (p[1] & 0x3F);
        return 2;
    }
    if (b >= 0xE0 && b <= 0xEF) {
        // The second byte alone rules out the bad ranges: after E0, anything below A0 would be an
        // overlong form of a code point under U+0800; after ED, anything above 9F would be a
        // surrogate.
        const uint8_t low = b == 0xE0 ? 0xA0 : 0x80;
        const uint8_t high = b == 0xED ? 0x9F : 0xBF;
        if (available < 3 || p[1] < low || p[1] > high || !isContinuation(p[2]))
            return 0;
        // For example, E2 82 AC gives 0x2000 | 0x80 | 0x2C, which is U+20AC.
        cp = char32_t(b & 0x0F) << 12 | char32_t(p[1] & 0x3F) << 6 | (p[2] & 0x3F);
        return 3;
    }
    if (b >= 0xF0 && b <= 0xF4) {
        // After F0, a second byte below 90 would encode less than U+10000; after F4, one above 8F
        // would pass U+10FFFF.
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

} // namespace

// Where a piece of UTF-8 may be cut: before a last sequence that is well begun but not complete.
size_t completeUtf8Length(const uint8_t* p, size_t n)
{
    // Three bytes back are enough, because an incomplete sequence has at most three. For 41 E2 82,
    // the walk passes 82, finds E2 at back = 2, which needs three bytes, and returns 1: only the
    // 41 is decoded now.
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
    // Nothing but continuation bytes was found, or the block is empty. Waiting for more bytes
    // could not complete anything, so the whole block goes.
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
            // One byte of 80 or more sends the block to the code below, which handles a single
            // character before sixteen bytes are tried again.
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
            // The constant 0xD7C0 is 0xD800 less 0x10000 >> 10, so U+1F600 was written as D83D
            // DE00.
            p += length;
        }
    }
    return size_t(o - out);
}

QByteArray encodeUtf8(QStringView text)
{
    const size_t n = static_cast<size_t>(text.size());
    // Three bytes a unit is the worst case: a surrogate pair takes four bytes for two units. The
    // surplus is cut off at the end.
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
            // The pack saturates, so it keeps the values only because the test above found each
            // unit below 0x80.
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
            // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600, written as F0 9F 98 80.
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

int utf8SequenceLength(const unsigned char* p, qsizetype n)
{
    const unsigned char c = p[0];
    int length = 0;
    char32_t least = 0;
    char32_t code = 0;
    if (c < 0x80)
        return 1;
    if (c >= 0xc2 && c <= 0xdf) {
        length = 2;
        least = 0x80;
        code = c & 0x1f;
    } else if (c >= 0xe0 && c <= 0xef) {
        length = 3;
        least = 0x800;
        code = c & 0x0f;
    } else if (c >= 0xf0 && c <= 0xf4) {
        length = 4;
        least = 0x10000;
        code = c & 0x07;
    } else {
        return 0;
    }
    // Checked before the loop, which would otherwise read past the n bytes.
    if (n < length)
        return 0;
    for (int i = 1; i < length; ++i) {
        if ((p[i] & 0xc0) != 0x80)
            return 0;
        code = code << 6 | (p[i] & 0x3f);
    }
    // The decoded value is judged here, not the second byte: E0 80 80 passes the loop but gives 0,
    // below the 0x800 that three bytes must reach, and is refused.
    if (code < least || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff))
        return 0;
    return length;
}

QString printable(QByteArrayView bytes)
{
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    QString shown;
    shown.reserve(bytes.size());
    for (qsizetype at = 0; at < bytes.size();) {
        const int length = utf8SequenceLength(p + at, bytes.size() - at);
        if (length == 0) {
            shown += QStringLiteral("\\x%1").arg(p[at], 2, 16, QLatin1Char('0'));
            // Only one byte is passed, so the next is tried as a new start: E2 41 shows as \xe2A.
            ++at;
            continue;
        }
        const QString character = QString::fromUtf8(bytes.data() + at, length);
        // A character above U+FFFF takes two units; 0x10000 stands for it, as none of the escaped
        // characters lie that high.
        const char32_t code = character.size() == 1 ? character[0].unicode() : 0x10000;
        at += length;
        // A backslash in the input is doubled so that it cannot be mistaken for the start of an
        // escape written here.
        if (code == u'\\')
            shown += QStringLiteral("\\\\");
        else if (code < 0x20 || (code >= 0x7f && code < 0xa0) || code == 0x2028 || code == 0x2029)
            shown += QStringLiteral("\\u%1").arg(uint(code), 4, 16, QLatin1Char('0'));
        else
            shown += character;
    }
    return shown;
}
