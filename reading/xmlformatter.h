#pragma once

// The formatted view of an XML text: one element per line, indented by its depth, every tag,
// attribute and text with the source's own characters (entity references and quotes as written).
// It is no re-serialisation: only the whitespace-only text between markup is replaced by a line
// break and the indentation. An element whose content mixes text and elements keeps that
// content as written, from where the mix is seen; comments, CDATA, processing instructions and
// declarations are copied whole. Where the text stops being well-formed (QXmlStreamReader's
// judgement, no DTD accepted), the formatted part stays and the rest follows exactly as written,
// and fault() says where.
//
// The work is done in steps that the caller drives (a first screen at once, the rest from a
// background timer), each reading about the number of source characters it is given.

#include <QString>
#include <QXmlStreamReader>

#include <memory>
#include <optional>
#include <vector>

// Where a text stops being well-formed.
struct XmlFault
{
    qsizetype line = 0;   // from 1
    qsizetype column = 0; // characters of the line read when the fault showed
    QString message;      // QXmlStreamReader's, in English
    qsizetype source = 0; // where the text is shown as written from
};

class XmlFormatter
{
public:
    // Formats `source` (shared, not copied); nothing is read until the first step().
    explicit XmlFormatter(QString source, int indentWidth = 2);
    ~XmlFormatter();
    XmlFormatter(const XmlFormatter&) = delete;
    XmlFormatter& operator=(const XmlFormatter&) = delete;

    // Reads about `budget` more characters of the source (a construct is never split); gives
    // whether work remains.
    bool step(qsizetype budget);
    bool isDone() const noexcept { return done_; }

    // The formatted text so far; only grows.
    const QString& text() const noexcept { return out_; }
    // How much of the source text() covers.
    qsizetype sourceDone() const noexcept { return read_; }
    // Set once the source has shown a fault; the text then ends with the source from there.
    const std::optional<XmlFault>& fault() const noexcept { return fault_; }

    // The source position of a position in text(), and back: exact within a tag, a text or a
    // copied part; a position in inserted indentation maps to the next construct, one in
    // dropped whitespace to the next construct's place.
    qsizetype toSource(qsizetype formatted) const;
    qsizetype toFormatted(qsizetype source) const;

    // The fault as the footer says it, in Portuguese.
    static QString faultText(const XmlFault& fault);

private:
    struct Piece;
    struct Segment
    {
        qsizetype formatted; // where the copy starts in text()
        qsizetype source;    // where it comes from
        qsizetype length;
    };

    std::optional<Piece> nextPiece(qsizetype at) const;
    qsizetype validatedUpTo(qsizetype wanted);
    void emitPiece(const Piece& piece);
    void copy(qsizetype from, qsizetype to);
    void newLine(int depth);
    void stopAtFault(qsizetype from);
    void finish();

    QString source_;
    int indentWidth_;
    QString out_;
    std::vector<Segment> segments_;
    qsizetype read_ = 0;
    int depth_ = 0;
    // Depth at which content is copied as written (mixed content), or -1.
    int verbatimDepth_ = -1;
    bool afterStartTag_ = false; // the last piece was a start tag (text may follow on its line)
    bool inlineText_ = false;    // a text was put on its start tag's line
    bool done_ = false;
    std::optional<XmlFault> fault_;

    // The well-formedness check, fed the source a part at a time.
    QXmlStreamReader reader_;
    qsizetype fed_ = 0;
    qsizetype valid_ = 0; // source positions below this are known good
    bool readerEnded_ = false;
};
