/*
 * Decodes in two passes: the first turns symbols into 6-bit values and drops every other unit,
 * padding included, and the second packs the values four at a time.
 */
#include "referencebase64.h"

#include <vector>

namespace {

// The value of a Base64 symbol, or -1 for any other unit.
int symbolValue(char16_t c)
{
    if (c >= u'A' && c <= u'Z')
        return c - u'A';
    if (c >= u'a' && c <= u'z')
        return c - u'a' + 26;
    if (c >= u'0' && c <= u'9')
        return c - u'0' + 52;
    if (c == u'+')
        return 62;
    if (c == u'/')
        return 63;
    return -1;
}

} // namespace

QByteArray referenceBase64Decode(QStringView text)
{
    std::vector<int> values;
    for (QChar c : text) {
        if (const int v = symbolValue(c.unicode()); v >= 0)
            values.push_back(v);
    }
    QByteArray out;
    for (size_t i = 0; i + 1 < values.size(); i += 4) {
        const int a = values[i], b = values[i + 1];
        const int c = i + 2 < values.size() ? values[i + 2] : -1;
        const int d = i + 3 < values.size() ? values[i + 3] : -1;
        // For "TWE=" the values are 19, 22 and 4: 19 << 2 | 22 >> 4 is 77 (M), then 6 << 4 | 4 >>
        // 2 is 97 (a).
        out.append(char(a << 2 | b >> 4));
        if (c >= 0)
            out.append(char((b & 0x0F) << 4 | c >> 2));
        if (d >= 0)
            out.append(char((c & 0x03) << 6 | d));
    }
    return out;
}
