/*
 * Reads XML text one character at a time through a table of transitions. The rules are plain
 * functions, worked out into that table at compile time, so the loops need one lookup for each
 * character they do not skip. Advancing, classifying and finding a construct's end share the
 * table, which is why they agree on where a construct ends. The checkpoints keep the machine's
 * state at regular distances: step() and skipTo() record going forward, stateAt() and spans() read
 * on from a recorded state.
 */
#include "xmllexer.h"

#include <algorithm>
#include <array>

namespace {

using State = XmlLexer::State;

constexpr bool isSpace(char16_t c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

struct Step
{
    State state;
    XmlClass kind;
};

// After "<", "<!" or "<!-": which construct the characters tell.
constexpr Step nextOpening(State s, char16_t c)
{
    if (s == State::TagOpen) {
        switch (c) {
        case '/':
            return {State::EndTagName, XmlClass::Markup};
        case '?':
            return {State::ProcessingInstruction, XmlClass::ProcessingInstruction};
        case '!':
            return {State::Bang, XmlClass::Declaration};
        case '>':
            return {State::Text, XmlClass::Markup};
        default:
            // A "<" before whitespace opens nothing and the machine is back in text: in "a < b"
            // only the "<" itself is markup.
            return isSpace(c) ? Step{State::Text, XmlClass::Text}
                              : Step{State::TagName, XmlClass::Markup};
        }
    }
    if (s == State::Bang) {
        if (c == '-')
            return {State::BangDash, XmlClass::Declaration};
        if (c == '[')
            return {State::CData, XmlClass::CData};
    } else if (c == '-') { // BangDash
        return {State::Comment, XmlClass::Comment};
    }
    // Whatever else follows "<!" or "<!-" makes a declaration, and a ">" here closes it on the
    // spot, so "<!>" is complete.
    return {c == '>' ? State::Text : State::Declaration, XmlClass::Declaration};
}

// Inside a comment, CDATA, PI or declaration: only its closing characters count.
constexpr Step nextEnclosed(State s, char16_t c)
{
    switch (s) {
    case State::Comment:
        return {c == '-' ? State::CommentDash : State::Comment, XmlClass::Comment};
    case State::CommentDash:
        return {c == '-' ? State::CommentDashDash : State::Comment, XmlClass::Comment};
    case State::CommentDashDash:
        if (c == '>')
            return {State::Text, XmlClass::Comment};
        // A further dash keeps this state, since the last two dashes count: "<!-- a --->" ends at
        // its ">". CDataBrackets does the same for "]]]>".
        return {c == '-' ? State::CommentDashDash : State::Comment, XmlClass::Comment};
    case State::CData:
        return {c == ']' ? State::CDataBracket : State::CData, XmlClass::CData};
    case State::CDataBracket:
        return {c == ']' ? State::CDataBrackets : State::CData, XmlClass::CData};
    case State::CDataBrackets:
        if (c == '>')
            return {State::Text, XmlClass::CData};
        return {c == ']' ? State::CDataBrackets : State::CData, XmlClass::CData};
    case State::ProcessingInstruction:
    case State::ProcessingInstructionQuestion:
        // Only a "?" directly before the ">" closes: "<?a ? >" goes on, because the space leads
        // back to ProcessingInstruction.
        if (c == '>' && s == State::ProcessingInstructionQuestion)
            return {State::Text, XmlClass::ProcessingInstruction};
        return {c == '?' ? State::ProcessingInstructionQuestion : State::ProcessingInstruction,
                XmlClass::ProcessingInstruction};
    case State::Declaration:
        // A ">" inside the brackets must not end the declaration: in "<!DOCTYPE a [<!ELEMENT a
        // ANY>]>" the first ">" stays in the subset, "]" leads back here and the second one
        // closes.
        if (c == '[')
            return {State::DeclarationSubset, XmlClass::Declaration};
        return {c == '>' ? State::Text : State::Declaration, XmlClass::Declaration};
    default: // DeclarationSubset
        return {c == ']' ? State::Declaration : State::DeclarationSubset, XmlClass::Declaration};
    }
}

// In a start or end tag: names, "=", quoted values.
constexpr Step nextInTag(State s, char16_t c)
{
    switch (s) {
    case State::TagName:
        if (c == '>')
            return {State::Text, XmlClass::Markup};
        // The slash ends the name, so "<a/>" goes through TagName and InTag to Text. That the tag
        // is empty is not kept in the state; construct() looks back for it.
        return {isSpace(c) || c == '/' ? State::InTag : State::TagName, XmlClass::Markup};
    case State::EndTagName:
        return {c == '>' ? State::Text : State::EndTagName, XmlClass::Markup};
    case State::DoubleQuoted:
        return {c == '"' ? State::InTag : State::DoubleQuoted, XmlClass::AttributeValue};
    case State::SingleQuoted:
        return {c == '\'' ? State::InTag : State::SingleQuoted, XmlClass::AttributeValue};
    default: // InTag, AttributeName, AfterAttributeName, BeforeValue
        break;
    }
    // Quoted values were handled above, so a ">" in a value does not come here: the tag <a
    // b="x>y"> ends at its last character.
    if (c == '>')
        return {State::Text, XmlClass::Markup};
    if (c == '/')
        return {State::InTag, XmlClass::Markup};
    if (c == '=')
        return {State::BeforeValue, XmlClass::Markup};
    if (isSpace(c)) {
        // Whitespace ends an attribute's name but leaves InTag and BeforeValue as they are, so the
        // value in b = "c" is still awaited after the spaces.
        const bool afterName = s == State::AttributeName || s == State::AfterAttributeName;
        return {afterName ? State::AfterAttributeName : s, XmlClass::Markup};
    }
    // Within a name a quote is one more character of the name; after whitespace, "=" or a finished
    // value it opens a value.
    if (s != State::AttributeName && c == '"')
        return {State::DoubleQuoted, XmlClass::AttributeValue};
    if (s != State::AttributeName && c == '\'')
        return {State::SingleQuoted, XmlClass::AttributeValue};
    return {State::AttributeName, XmlClass::AttributeName};
}

// The rules: one character read in `s`, the next state and the class of the character.
constexpr Step rule(State s, char16_t c)
{
    // There is no default label, so that a compiler can warn when a new state is left without a
    // rule.
    switch (s) {
    case State::Text:
        return c == '<' ? Step{State::TagOpen, XmlClass::Markup}
                        : Step{State::Text, XmlClass::Text};
    case State::TagOpen:
    case State::Bang:
    case State::BangDash:
        return nextOpening(s, c);
    case State::Comment:
    case State::CommentDash:
    case State::CommentDashDash:
    case State::CData:
    case State::CDataBracket:
    case State::CDataBrackets:
    case State::ProcessingInstruction:
    case State::ProcessingInstructionQuestion:
    case State::Declaration:
    case State::DeclarationSubset:
        return nextEnclosed(s, c);
    case State::TagName:
    case State::EndTagName:
    case State::InTag:
    case State::AttributeName:
    case State::AfterAttributeName:
    case State::BeforeValue:
    case State::DoubleQuoted:
    case State::SingleQuoted:
        return nextInTag(s, c);
    }
    return {State::Text, XmlClass::Text};
}

// The rules tell apart only these characters (and whitespace); every other is read as "a".
enum CharClass : std::uint8_t {
    // Must stay zero: kClassOf starts zero-filled, and whatever is not entered there counts as
    // this class.
    OtherChar,
    Less,
    Greater,
    Slash,
    Question,
    Exclamation,
    Dash,
    OpenBracket,
    CloseBracket,
    DoubleQuote,
    SingleQuote,
    Equals,
    Space,
    kCharClasses
};
// In the order of CharClass, because the same index picks the sample and names its class.
constexpr char16_t kSample[kCharClasses] = {u'a', u'<', u'>', u'/',  u'?', u'!', u'-',
                                            u'[', u']', u'"', u'\'', u'=', u' '};
constexpr auto kClassOf = [] {
    std::array<std::uint8_t, 128> table{};
    for (int k = 1; k < kCharClasses; ++k)
        table[kSample[k]] = std::uint8_t(k);
    table[u'\t'] = table[u'\n'] = table[u'\r'] = Space;
    return table;
}();
constexpr size_t kStates = size_t(State::DeclarationSubset) + 1;
// rule() for every state and class of character, worked out once: a lookup per character.
constexpr auto kSteps = [] {
    std::array<std::array<Step, kCharClasses>, kStates> table{};
    // One sample answers for its whole class. This holds only while rule() compares with no
    // character outside kSample: a new comparison there needs a new class and sample, or the table
    // will not show it.
    for (size_t s = 0; s < kStates; ++s)
        for (int k = 0; k < kCharClasses; ++k)
            table[s][size_t(k)] = rule(State(s), kSample[k]);
    return table;
}();

inline Step next(State s, char16_t c)
{
    // The bound keeps characters beyond ASCII out of the 128 entries; they read as OtherChar.
    return kSteps[size_t(s)][c < 128 ? kClassOf[c] : std::uint8_t(OtherChar)];
}

// The class of text[i], read in `s`: next()'s, except that the characters opening a comment,
// CDATA, PI or declaration take that construct's class at once, read from the characters after
// them. So the class depends only on the state and the text, and a reading resumed anywhere
// agrees with one from the start.
XmlClass classAt(QStringView text, qsizetype i, State s, const Step& step)
{
    // Past the text's end this gives a null character, which matches no comparison below, so a
    // "<!" that ends the text is a Declaration.
    auto at = [&](qsizetype k) { return k < text.size() ? text[k].unicode() : u'\0'; };
    auto afterBang = [&](qsizetype k) { // k: the character after "<!"
        if (at(k) == '-' && at(k + 1) == '-')
            return XmlClass::Comment;
        return at(k) == '[' ? XmlClass::CData : XmlClass::Declaration;
    };
    const char16_t c = text[i].unicode();
    // For "<!--", the "<" looks two characters ahead, the "!" one and the first dash one, and each
    // gives Comment; the second dash gets it from the rule itself.
    if (s == State::Text && c == '<') {
        if (at(i + 1) == '?')
            return XmlClass::ProcessingInstruction;
        return at(i + 1) == '!' ? afterBang(i + 2) : XmlClass::Markup;
    }
    if (s == State::TagOpen && c == '!')
        return afterBang(i + 1);
    if (s == State::Bang && c == '-')
        return at(i + 1) == '-' ? XmlClass::Comment : XmlClass::Declaration;
    return step.kind;
}

// Appends text[at, at + length) as `kind`, merged with the last run when that is of its class.
void append(std::vector<XmlSpan>& spans, size_t first, qsizetype at, qsizetype length,
            XmlClass kind)
{
    // Runs before `first` were in the vector when the call began and are not extended, even where
    // they would join up.
    if (spans.size() > first && spans.back().kind == kind &&
        spans.back().start + spans.back().length == at)
        spans.back().length += length;
    else
        spans.push_back({at, length, kind});
}

} // namespace

XmlLexer::State XmlLexer::advance(QStringView text, qsizetype from, qsizetype to, State state)
{
    to = std::min(to, text.size());
    for (qsizetype i = std::max<qsizetype>(from, 0); i < to;) {
        if (state == State::Text) {
            // Character data is most of a document: skip to the next markup at once.
            const qsizetype lt = text.first(to).indexOf(u'<', i);
            // No markup before `to`: the rest is character data, and the state remains Text.
            if (lt < 0)
                break;
            i = lt;
        }
        state = next(state, text[i].unicode()).state;
        ++i;
    }
    return state;
}

XmlLexer::State XmlLexer::classify(QStringView text, qsizetype from, qsizetype to, State state,
                                   std::vector<XmlSpan>& spans)
{
    to = std::min(to, text.size());
    from = std::max<qsizetype>(from, 0);
    const size_t first = spans.size();
    for (qsizetype i = from; i < to;) {
        if (state == State::Text) {
            const qsizetype lt = text.first(to).indexOf(u'<', i);
            const qsizetype end = lt < 0 ? to : lt;
            if (end > i)
                append(spans, first, i, end - i, XmlClass::Text);
            if (lt < 0)
                break;
            i = lt;
        }
        const Step step = next(state, text[i].unicode());
        // The whole text is passed, not its part up to `to`, so that a range ending just after "<"
        // still sees what the "<" opens.
        append(spans, first, i, 1, classAt(text, i, state, step));
        state = step.state;
        ++i;
    }
    return state;
}

namespace {

// The one character that leaves each state where every other keeps it and is read alike: the
// reading of a construct skips to it at once. Zero for the other states.
constexpr auto kWayOut = [] {
    // A state belongs here only if a single character leaves it. Declaration does not: both "["
    // and ">" do.
    std::array<char16_t, kStates> table{};
    table[size_t(State::Comment)] = u'-';
    table[size_t(State::CData)] = u']';
    table[size_t(State::DeclarationSubset)] = u']';
    table[size_t(State::ProcessingInstruction)] = u'?';
    table[size_t(State::EndTagName)] = u'>';
    return table;
}();

} // namespace

XmlConstruct XmlLexer::construct(QStringView text, qsizetype at)
{
    const qsizetype size = text.size();
    if (text[at] != u'<') {
        const qsizetype lt = text.indexOf(u'<', at);
        return {lt < 0 ? size : lt, XmlConstruct::Text, true};
    }
    // A lone "<" at the end has no character to tell its kind, so it counts as an unfinished start
    // tag.
    if (at + 1 == size)
        return {size, XmlConstruct::StartTag, false};
    // The character after "<" tells the kind; a tag is told empty by its end.
    State state = next(State::TagOpen, text[at + 1].unicode()).state;
    XmlConstruct::Kind kind = XmlConstruct::StartTag;
    if (state == State::EndTagName)
        kind = XmlConstruct::EndTag;
    else if (state != State::TagName) // "<?", "<!", and "<>" or "< " that open nothing
        kind = XmlConstruct::Other;
    // The "<" and the character after it are read. For "<>" the state is already Text, the loop is
    // skipped and a complete Other of two characters results.
    qsizetype i = at + 2;
    while (state != State::Text) {
        if (const char16_t out = kWayOut[size_t(state)]) {
            // The character found still goes through next(), as it may not close the construct: a
            // single dash in a comment leads to CommentDash and back.
            i = text.indexOf(QChar(out), i);
            if (i < 0)
                return {size, kind, false};
        } else if (i == size) {
            return {size, kind, false};
        }
        state = next(state, text[i].unicode()).state;
        ++i;
    }
    // `i` is past the ">", so i - 2 is the character before it: in "<a/>" i is 4 and text[2] is
    // the slash. "<a/ >" remains a StartTag.
    if (kind == XmlConstruct::StartTag && text[i - 2] == u'/')
        kind = XmlConstruct::EmptyTag;
    return {i, kind, true};
}

// At least 1, because stateAt() divides by the interval and step() needs each mark to lie beyond
// the last.
XmlCheckpoints::XmlCheckpoints(qsizetype interval)
    : interval_(std::max<qsizetype>(interval, 1))
{
    reset();
}

// states_ is never empty: its first entry is the state at position 0, and its size gives the next
// mark.
void XmlCheckpoints::reset()
{
    done_ = 0;
    state_ = XmlLexer::State::Text;
    states_.assign(1, XmlLexer::State::Text);
}

bool XmlCheckpoints::step(QStringView text, qsizetype budget)
{
    // Each call must pass the same text, as done_ and state_ carry over. With an interval of 10, a
    // first budget of 25 stops at 10 and 20 to record, then at 25, leaving the next mark at 30.
    const qsizetype end = std::min(text.size(), done_ + std::max<qsizetype>(budget, 1));
    while (done_ < end) {
        const qsizetype mark = qsizetype(states_.size()) * interval_;
        const qsizetype to = std::min(end, mark);
        state_ = XmlLexer::advance(text, done_, to, state_);
        done_ = to;
        if (done_ == mark)
            states_.push_back(state_);
    }
    return done_ < text.size();
}

void XmlCheckpoints::skipTo(qsizetype position, XmlLexer::State state)
{
    // Jumping past the next mark would leave it unrecorded, and states_[i] would no longer be the
    // state at i * interval_.
    if (position <= done_ || position > nextMark())
        return;
    done_ = position;
    state_ = state;
    if (done_ == nextMark())
        states_.push_back(state_);
}

bool XmlCheckpoints::knows(qsizetype position) const noexcept
{
    return position <= done_ || position - done_ <= interval_;
}

XmlLexer::State XmlCheckpoints::stateAt(QStringView text, qsizetype position) const
{
    position = std::clamp<qsizetype>(position, 0, text.size());
    if (position >= done_)
        return XmlLexer::advance(text, done_, position, state_);
    // With an interval of 10 and done_ at 40, position 25 gives index 2: reading starts at 20 and
    // covers five characters.
    const qsizetype index = position / interval_;
    return XmlLexer::advance(text, index * interval_, position, states_[size_t(index)]);
}

std::vector<XmlSpan> XmlCheckpoints::spans(QStringView text, qsizetype from, qsizetype to) const
{
    std::vector<XmlSpan> out;
    XmlLexer::classify(text, from, to, stateAt(text, from), out);
    return out;
}
