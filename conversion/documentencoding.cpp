#include "documentencoding.h"

#include <algorithm>

namespace {

// The declaration is the document's first thing; a longer one is not looked for.
constexpr qsizetype kDeclarationLimit = 1024;
constexpr qsizetype kNameLimit = 40;

bool isXmlSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

bool isNameStart(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool isNameChar(char c)
{
    return isNameStart(c) || (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-';
}

// The value of `encoding` in the declaration at the start of `head`, or empty.
QByteArray declaredName(QByteArrayView head)
{
    if (!head.startsWith("<?xml") || head.size() < 6 || !isXmlSpace(head[5]))
        return {};
    head = head.first(std::min(head.size(), kDeclarationLimit));
    const qsizetype end = head.indexOf("?>");
    if (end < 0)
        return {};
    const QByteArrayView declaration = head.first(end);
    qsizetype i = declaration.indexOf("encoding");
    // Only as a pseudo-attribute: after a space, not inside another one's value.
    if (i < 6 || !isXmlSpace(declaration[i - 1]))
        return {};
    i += 8;
    auto skipSpace = [&] {
        while (i < declaration.size() && isXmlSpace(declaration[i]))
            ++i;
    };
    skipSpace();
    if (i >= declaration.size() || declaration[i] != '=')
        return {};
    ++i;
    skipSpace();
    if (i >= declaration.size() || (declaration[i] != '"' && declaration[i] != '\''))
        return {};
    const char quote = declaration[i++];
    const qsizetype start = i;
    while (i < declaration.size() && declaration[i] != quote)
        ++i;
    if (i >= declaration.size())
        return {};
    const QByteArrayView name = declaration.sliced(start, i - start);
    if (name.isEmpty() || name.size() > kNameLimit || !isNameStart(name[0]) ||
        !std::all_of(name.begin(), name.end(), isNameChar))
        return {};
    return name.toByteArray();
}

// Whether `name` is a character set that iconv knows and that reads "<?xml" as ASCII does.
// UTF-8 is read without iconv, whose first use loads a module (some milliseconds of every
// conversion).
bool readsDeclaration(const QByteArray& name)
{
    const CodePage codePage(name);
    // A name that iconv does not know gives UTF-8 under another name.
    return codePage.name() == name && codePage.decode("<?xml", 5) == u"<?xml";
}

} // namespace

DocumentEncoding documentEncoding(QByteArrayView document)
{
    if (document.startsWith("\xEF\xBB\xBF"))
        return {"UTF-8", 3};
    if (document.startsWith("\xFF\xFE"))
        return {"UTF-16LE", 2};
    if (document.startsWith("\xFE\xFF"))
        return {"UTF-16BE", 2};
    if (document.startsWith(QByteArrayView("<\0?\0", 4)))
        return {"UTF-16LE", 0};
    if (document.startsWith(QByteArrayView("\0<\0?", 4)))
        return {"UTF-16BE", 0};
    QByteArray name = declaredName(document);
    if (name.isEmpty() || !readsDeclaration(name))
        return {};
    return {name, 0};
}

QString documentText(QByteArrayView document, const CodePage& fallback)
{
    const DocumentEncoding encoding = documentEncoding(document);
    const QByteArrayView text = document.sliced(qsizetype(encoding.byteOrderMark));
    if (encoding.name.isEmpty())
        return fallback.decode(text.data(), size_t(text.size()));
    const CodePage own(encoding.name);
    return own.decode(text.data(), size_t(text.size()));
}
