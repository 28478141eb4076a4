// The multi-byte code pages (GB18030, Shift_JIS, EUC-JP, ...): iconv does the work, and the
// stand-in rules are kept around it.

#include "codepage.h"

#include "codepage_p.h"
#include "iconvconverter.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

using namespace CodePageDetail;

namespace {

// The longest character of the multi-byte code pages that glibc knows (GB18030, EUC-TW).
constexpr size_t kLongestCharacter = 4;

} // namespace

QString CodePage::decodeMultiByte(const char* bytes, size_t size) const
{
    IconvConverter cd(kUtf16, name_.constData());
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
    IconvConverter cd(kUtf16, name_.constData());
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
    IconvConverter cd(name_.constData(), kUtf16);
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
