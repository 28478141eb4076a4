#pragma once

// The formatted view of an XML text: one element per line, indented by its depth, every tag,
// attribute and text with the source's own characters (entity references and quotes as written).
// It is no re-serialisation: only the whitespace-only text between markup is replaced by a line
// break and the indentation. An element whose content mixes text and elements keeps that
// content as written, from where the mix is seen; comments, CDATA, processing instructions and
// declarations are copied whole. The constructs are XmlLexer's (xmllexer.h), so that where one
// ends is where the colours see it end. Where the text stops being well-formed (QXmlStreamReader's
// judgement, no DTD accepted), the formatted part stays and the rest follows exactly as written,
// and fault() says where.
//
// The work is done in steps that the caller drives (a first screen at once, the rest from a
// background timer), each reading about the number of source characters it is given. The check
// runs ahead with libxml2's push parser, several times faster than QXmlStreamReader; only once it
// objects is the text read again from the start by QXmlStreamReader, whose judgement (and
// fault line and column) is the one given, a step at a time as well.

#include "xmllexer.h"

#include <QString>
#include <QXmlStreamReader>

#include <deque>
#include <memory>
#include <optional>
#include <vector>

class SaxParser;
class SaxEvents;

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
    // Elements deeper than this are indented as this deep.
    static constexpr int kDeepestIndent = 64;

    // Formats `source` (shared, not copied); nothing is read until the first step().
    explicit XmlFormatter(QString source, int indentWidth = 2);
    ~XmlFormatter();
    XmlFormatter(const XmlFormatter&) = delete;
    XmlFormatter& operator=(const XmlFormatter&) = delete;

    // Reads about `budget` more characters of the source (a construct is never split); gives
    // whether work remains.
    bool step(qsizetype budget);
    bool isDone() const noexcept { return done_; }

    // The formatted text so far (since the last forgetText()); only grows.
    const QString& text() const noexcept { return out_; }
    // Empties text() once the caller has kept it, so that the formatted text is not held twice;
    // its room is kept for the next steps. Positions stay those of the whole text.
    void forgetText();
    // The length of the whole formatted text so far, the parts forgotten included.
    qsizetype size() const noexcept { return taken_ + out_.size(); }
    // How much of the source text() covers.
    qsizetype sourceDone() const noexcept { return read_; }
    // Set once the source has shown a fault; the text then ends with the source from there.
    const std::optional<XmlFault>& fault() const noexcept { return fault_; }

    // The source position of a position in text(), and back: exact within a tag, a text or a
    // copied part; a position in inserted indentation maps to the next construct, one in
    // dropped whitespace to the next construct's place.
    qsizetype toSource(qsizetype formatted) const;
    qsizetype toFormatted(qsizetype source) const;
    // The last position at or before `formatted` where a construct starts, or where the text
    // shown as written after a fault starts: a lexer is between constructs there (0 at first).
    qsizetype constructBefore(qsizetype formatted) const;

    // The fault as the footer says it, in Portuguese.
    static QString faultText(const XmlFault& fault);

private:
    // A construct as the lexer reads it, and where it starts.
    struct Piece
    {
        qsizetype start;
        qsizetype end;
        XmlConstruct::Kind kind;
        bool blank = false;   // a text of whitespace only
        bool complete = true; // the construct's end was found
    };
    struct Segment
    {
        qsizetype formatted; // where the copy starts in the formatted text
        qsizetype source;    // where it comes from
        qsizetype length;
    };
    // The copies in order, about 12 bytes each (a formatted text of 100 MB has millions), in
    // blocks that are never moved as the table grows (a vector of them would copy the whole
    // table now and then, and stall the window while it did).
    class Segments
    {
    public:
        Segments();
        ~Segments();
        // A copy after the last one; joined to it when it follows on in both texts.
        void add(qsizetype formatted, qsizetype source, qsizetype length);
        // The last copy that starts at or before `position` (in the formatted text, or in the
        // source) and the one after it when there is one; false when none starts there.
        bool find(qsizetype position, bool inSource, Segment* found,
                  std::optional<Segment>* next) const;

    private:
        struct Block;
        std::vector<std::unique_ptr<Block>> blocks_;
    };

    std::optional<Piece> nextPiece(qsizetype at) const;
    qsizetype validatedUpTo(qsizetype wanted);
    qsizetype quickValidatedUpTo(qsizetype wanted);
    qsizetype judgedUpTo(qsizetype wanted);
    void emitPiece(const Piece& piece);
    void copy(qsizetype from, qsizetype to);
    void newLine(int depth);
    void stopAtFault(qsizetype from);
    void copyRest(qsizetype budget);
    void finish();

    QString source_;
    int indentWidth_;
    QString out_;
    qsizetype taken_ = 0; // formatted characters forgotten by forgetText()
    Segments segments_;
    qsizetype read_ = 0;
    int depth_ = 0;
    // Depth at which content is copied as written (mixed content), or -1.
    int verbatimDepth_ = -1;
    bool afterStartTag_ = false; // the last piece was a start tag (text may follow on its line)
    bool inlineText_ = false;    // a text was put on its start tag's line
    bool done_ = false;
    bool copyingRest_ = false; // after a fault: the rest is copied a step at a time
    std::optional<XmlFault> fault_;
    std::optional<Piece> lookahead_; // the piece after a text, read to place the text

    // The quick check (the project's libxml2 push parser, fed UTF-8): up to quickValid_ the text
    // is known good; null once it objected (or was never needed). `quickChunks_` holds where the
    // parts fed start, in characters and in bytes, from the one that the parser is in.
    struct QuickChunk
    {
        qsizetype source;
        qsizetype byte;
    };
    std::unique_ptr<SaxEvents> quickEvents_;
    std::unique_ptr<SaxParser> quick_;
    bool quickStarted_ = false;
    bool quickObjected_ = false;
    qsizetype quickFed_ = 0;
    qsizetype quickBytes_ = 0;
    qsizetype quickValid_ = 0;
    std::deque<QuickChunk> quickChunks_;

    // The well-formedness check that judges, fed the source a part at a time.
    QXmlStreamReader reader_;
    qsizetype fed_ = 0;
    qsizetype valid_ = 0; // source positions below this are known good
    bool readerEnded_ = false;
};
