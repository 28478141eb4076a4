#include "markupbounds.h"

#include <QLatin1StringView>

namespace {

// Where `what` next stands from `from` in `text`: the views' own searches, which skip the text
// between tags far faster than a loop by character.
qsizetype find(QByteArrayView text, char what, qsizetype from)
{
    return text.indexOf(what, from);
}
qsizetype find(QStringView text, char what, qsizetype from)
{
    return text.indexOf(QLatin1Char(what), from);
}
qsizetype find(QByteArrayView text, const char* what, qsizetype from)
{
    return text.indexOf(QByteArrayView(what), from);
}
qsizetype find(QStringView text, const char* what, qsizetype from)
{
    return text.indexOf(QLatin1StringView(what), from);
}

char16_t unit(char c)
{
    return char16_t(uchar(c));
}
char16_t unit(QChar c)
{
    return c.unicode();
}

template <typename View> qsizetype crowdedTag(View text, int most)
{
    const qsizetype size = text.size();
    auto startsWith = [&](qsizetype at, QLatin1StringView what) {
        if (at + what.size() > size)
            return false;
        for (qsizetype i = 0; i < what.size(); ++i)
            if (unit(text[at + i]) != unit(what[i]))
                return false;
        return true;
    };
    // Past the end of a construct, or past the text when it never ends.
    auto skipTo = [&](qsizetype from, const char* end) {
        const qsizetype at = find(text, end, from);
        return at < 0 ? size : at + qsizetype(qstrlen(end));
    };
    for (qsizetype at = find(text, '<', 0); at >= 0 && at < size; at = find(text, '<', at)) {
        if (startsWith(at, QLatin1StringView("<!--"))) {
            at = skipTo(at + 4, "-->");
        } else if (startsWith(at, QLatin1StringView("<![CDATA["))) {
            at = skipTo(at + 9, "]]>");
        } else if (startsWith(at, QLatin1StringView("<?"))) {
            at = skipTo(at + 2, "?>");
        } else {
            // A tag: its '=' outside quoted values are its attributes.
            const qsizetype start = at++;
            int attributes = 0;
            char16_t quote = 0;
            for (; at < size && (quote != 0 || unit(text[at]) != u'>'); ++at) {
                const char16_t c = unit(text[at]);
                if (quote != 0) {
                    if (c == quote)
                        quote = 0;
                } else if (c == u'"' || c == u'\'') {
                    quote = c;
                } else if (c == u'=' && ++attributes > most) {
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
    return crowdedTag(text, maxAttributes);
}

qsizetype firstCrowdedTag(QStringView text, int maxAttributes)
{
    return crowdedTag(text, maxAttributes);
}
