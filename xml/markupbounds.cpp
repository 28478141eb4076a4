#include "markupbounds.h"

#include <cstring>

namespace {

template <typename Char> qsizetype crowdedTag(const Char* text, qsizetype size, int most)
{
    auto startsWith = [&](qsizetype at, const char* what) {
        for (qsizetype i = 0; what[i]; ++i)
            if (at + i >= size || text[at + i] != Char(what[i]))
                return false;
        return true;
    };
    auto skipTo = [&](qsizetype at, const char* end) {
        const qsizetype length = qsizetype(std::strlen(end));
        while (at < size && !startsWith(at, end))
            ++at;
        return at + length;
    };
    for (qsizetype at = 0; at < size;) {
        if (text[at] != Char('<')) {
            ++at;
        } else if (startsWith(at, "<!--")) {
            at = skipTo(at + 4, "-->");
        } else if (startsWith(at, "<![CDATA[")) {
            at = skipTo(at + 9, "]]>");
        } else if (startsWith(at, "<?")) {
            at = skipTo(at + 2, "?>");
        } else {
            // A tag: its '=' outside quoted values are its attributes.
            const qsizetype start = at++;
            int attributes = 0;
            Char quote = 0;
            for (; at < size && (quote || text[at] != Char('>')); ++at) {
                if (quote) {
                    if (text[at] == quote)
                        quote = 0;
                } else if (text[at] == Char('"') || text[at] == Char('\'')) {
                    quote = text[at];
                } else if (text[at] == Char('=') && ++attributes > most) {
                    return start;
                }
            }
            ++at;
        }
    }
    return -1;
}

} // namespace

qsizetype firstCrowdedTag(QByteArrayView text, int maxAttributes)
{
    return crowdedTag(text.data(), text.size(), maxAttributes);
}

qsizetype firstCrowdedTag(QStringView text, int maxAttributes)
{
    return crowdedTag(text.utf16(), text.size(), maxAttributes);
}
