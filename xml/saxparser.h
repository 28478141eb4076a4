#pragma once

// libxml2's push parser as every XML reader of the tool uses it (the responses, the access key,
// the formatted view's check): bytes in, in pieces of any size; elements and text out, text in
// pieces as it arrives. It is one place for
// what an untrusted text must not do:
// - a DTD stops the parse as soon as its <!DOCTYPE is seen, before anything of it is read, so no
//   entity is ever declared, let alone expanded; nothing is fetched from a network;
// - libxml2's own limits stay on (no XML_PARSE_HUGE): names, depth, its dictionary;
// - markup that is not text (a tag, a comment, a reference) is refused once more than
//   kMaxMarkup bytes of it wait to be parsed, so the parser never holds more than that;
// - the first error ends the parse: what came before it was handed over, nothing after.
// No exception crosses libxml2's frames: one raised by an event is held, the parse stopped, and
// the exception raised again by feed() or finish().

#include <QByteArrayView>
#include <QString>

#include <cstddef>
#include <exception>
#include <optional>

struct _xmlParserCtxt;

// Bytes of markup that may wait to be parsed (a start tag with its attributes, a comment).
inline constexpr std::ptrdiff_t kMaxMarkup = 1024 * 1024;

// The attributes of a start tag, as libxml2 hands them over.
class XmlAttributes
{
public:
    XmlAttributes(const unsigned char** attributes, int count)
        : attributes_(attributes)
        , count_(count)
    {
    }
    // The value of the attribute whose local name is `localName`, in UTF-8; null when absent.
    QByteArrayView value(QByteArrayView localName) const;

private:
    const unsigned char** attributes_;
    int count_;
};

class SaxEvents
{
public:
    virtual ~SaxEvents() = default;
    // Names are local names (without a prefix), in UTF-8.
    virtual void startElement(QByteArrayView localName, const XmlAttributes& attributes) = 0;
    virtual void endElement() = 0;
    // A piece of text (character data, a CDATA section, a reference resolved), in UTF-8.
    virtual void characters(QByteArrayView text) = 0;
};

// Why the parse ended before the end of the text.
struct SaxFault
{
    enum Kind { Malformed, Dtd, MarkupTooLong };
    Kind kind = Malformed;
    int line = 0;
    int column = 0;
    QString message; // libxml2's, for Malformed
};

class SaxParser
{
public:
    enum class Encoding {
        Declared, // bytes in the encoding that the text declares (UTF-8 when it declares none)
        Utf8,     // UTF-8, whatever the text's declaration says (text that was already decoded)
    };

    // How a declared version other than "1.0" is taken.
    enum class Versions {
        Lenient, // "1.1" and the like read as 1.0, libxml2's way (it only warns)
        Only10,  // a fault, as QXmlStreamReader has it (names are then read by the older XML 1.0
                 // rules too, which refuse more: never a fault that it would not find)
    };

    SaxParser(SaxEvents& events, Encoding encoding, Versions versions = Versions::Lenient);
    ~SaxParser();
    SaxParser(const SaxParser&) = delete;
    SaxParser& operator=(const SaxParser&) = delete;

    // Parses the next bytes. Once the parse has ended (a fault, stop()) the bytes are ignored.
    // Raises what an event raised.
    void feed(QByteArrayView bytes);
    // The text has ended: the document must be whole (a fault otherwise).
    void finish();
    // Ends the parse from inside an event: no further event comes.
    void stop();

    bool ended() const { return ended_; }
    // The bytes fed that the parser has read; the rest waits for what follows them. Everything
    // before this point has been parsed (and found good, while there is no fault).
    qint64 bytesRead() const;
    const std::optional<SaxFault>& fault() const { return fault_; }
    // Where the parser is now, for an event.
    int line() const;

private:
    void parse(const char* bytes, int size, bool terminate);
    void setFault(SaxFault::Kind kind, int line, int column, QString message);

    static void onStart(void* self, const unsigned char* localName, const unsigned char*,
                        const unsigned char*, int, const unsigned char**, int attributeCount, int,
                        const unsigned char** attributes);
    static void onEnd(void* self, const unsigned char*, const unsigned char*, const unsigned char*);
    static void onCharacters(void* self, const unsigned char* text, int size);
    static void onSubset(void* self, const unsigned char*, const unsigned char*,
                         const unsigned char*);
    static void onError(void* self, struct _xmlError* error);
    template <typename F> static void guarded(void* self, F&& f);

    SaxEvents& events_;
    _xmlParserCtxt* context_ = nullptr;
    qint64 fed_ = 0;
    bool ended_ = false;
    std::optional<SaxFault> fault_;
    std::exception_ptr raised_;
};
