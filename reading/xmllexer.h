#pragma once

// The one tokenizer of XML text that the reading views have: a state machine that reads one
// character at a time, so that it can stop anywhere and go on from the state it stopped in. The
// colours ask it for the lexical class of each character; the formatter asks it where each
// construct ends, so the constructs that the formatter copies whole are the ones that the
// colours see. It does not check the text: whatever it is given gets a class, and a fault only
// colours what follows as the machine understands it.

#include <QStringView>

#include <cstdint>
#include <vector>

enum class XmlClass : std::uint8_t {
    Text,                  // character data, entity references included
    Markup,                // "<", ">", "/", "=", element names
    AttributeName,         //
    AttributeValue,        // with its quotes
    Comment,               // "<!--" to "-->"
    CData,                 // "<![" to "]]>"
    ProcessingInstruction, // "<?" to "?>", the XML declaration included
    Declaration,           // "<!DOCTYPE ...>" and the other "<!" declarations
};

// A run of characters of one class: text[start, start + length).
struct XmlSpan
{
    qsizetype start;
    qsizetype length;
    XmlClass kind;
    friend bool operator==(const XmlSpan&, const XmlSpan&) = default;
};

// A construct: from a place where the machine is in text to the next such place (a text runs to
// the next "<").
struct XmlConstruct
{
    enum Kind : std::uint8_t {
        Text,
        StartTag,
        EmptyTag, // "<a/>"
        EndTag,
        Other, // a comment, CDATA, PI or declaration, or a "<" that opens nothing
    };
    qsizetype end; // past its last character
    Kind kind;
    bool complete; // false when the text ends inside it (`end` is then the text's end)
    friend bool operator==(const XmlConstruct&, const XmlConstruct&) = default;
};

class XmlLexer
{
public:
    // Where the machine stands between two characters. Text is the state at a document's start.
    enum class State : std::uint8_t {
        Text,
        TagOpen,    // after "<"
        Bang,       // after "<!"
        BangDash,   // after "<!-"
        TagName,    // in a start tag's name
        EndTagName, // in "</name"
        InTag,      // between attributes
        AttributeName,
        AfterAttributeName,
        BeforeValue, // after "="
        DoubleQuoted,
        SingleQuoted,
        Comment,
        CommentDash,
        CommentDashDash,
        CData,
        CDataBracket,
        CDataBrackets,
        ProcessingInstruction,
        ProcessingInstructionQuestion,
        Declaration,
        // Inside "[...]" of a DOCTYPE. The last state: xmllexer.cpp sizes its tables by it.
        DeclarationSubset,
    };

    // The state after text[from, to), read from `state` at `from`.
    static State advance(QStringView text, qsizetype from, qsizetype to, State state);

    // The same, and the runs of text[from, to) appended to `spans`, in order, neighbours of one
    // class merged. The characters that open a comment, CDATA, PI or declaration take its class
    // (read from the characters after them, also beyond `to`), so that the classes do not
    // depend on where a reading starts.
    static State classify(QStringView text, qsizetype from, qsizetype to, State state,
                          std::vector<XmlSpan>& spans);

    // The construct that starts at `at` (the machine in State::Text there, at < text.size()):
    // where the machine is in text again, and what it read on the way.
    static XmlConstruct construct(QStringView text, qsizetype at);
};

// States recorded every `interval` characters of a text by a pass that the caller drives, so
// that colouring any part of a long line reads at most `interval` characters before it.
class XmlCheckpoints
{
public:
    static constexpr qsizetype kDefaultInterval = 16 * 1024;

    explicit XmlCheckpoints(qsizetype interval = kDefaultInterval);

    // Forgets the states recorded: for a new text.
    void reset();
    // Records about `budget` characters further into `text`; gives whether more remain.
    bool step(QStringView text, qsizetype budget);
    // How far the states are known.
    qsizetype recordedUpTo() const noexcept { return done_; }
    // Where the next state is recorded.
    qsizetype nextMark() const noexcept { return qsizetype(states_.size()) * interval_; }
    // The state at `position` is known from elsewhere (whoever made the text knows where its
    // constructs start): the pass goes on from there without reading what lies before. Ignored
    // unless `position` lies after recordedUpTo() and not after nextMark().
    void skipTo(qsizetype position, XmlLexer::State state);

    // Whether the state at `position` can be had by reading at most `interval` characters (the
    // pass has recorded at least that far, or `position` is near the start).
    bool knows(qsizetype position) const noexcept;
    // The state at `position`: read from the nearest recorded state before it. Where the pass has
    // not come that far, reads from the last recorded state, however far that is; call knows()
    // first to keep the reading bounded.
    XmlLexer::State stateAt(QStringView text, qsizetype position) const;
    // The runs of text[from, to), coloured from stateAt(from).
    std::vector<XmlSpan> spans(QStringView text, qsizetype from, qsizetype to) const;

private:
    qsizetype interval_;
    qsizetype done_ = 0;
    XmlLexer::State state_ = XmlLexer::State::Text; // at done_
    std::vector<XmlLexer::State> states_;           // states_[i]: the state at i * interval_
};
