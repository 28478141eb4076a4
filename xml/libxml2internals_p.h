#pragma once

// What the push parser needs to know of libxml2's parser context and libxml2 2.9 (Debian 12's
// 2.9.14) offers no call for: read from the context's members in libxml2internals.cpp, and
// nowhere else. libxml2 2.14 deprecates those members; that file names the calls that replace
// them, to be taken once the oldest libxml2 built against has them.

#include <QtGlobal>

struct _xmlParserCtxt;

// Where the parser stands in its current input; all zero without one.
struct ParserPlace
{
    qint64 pending = 0; // bytes handed over that it has not read yet
    int line = 0;
    int column = 0;
};
ParserPlace parserPlace(const _xmlParserCtxt* context);

// How far the parser has come through the document.
enum class ParserStage {
    Start,    // nothing read yet
    Document, // the prolog or the root element
    Epilog,   // after the root element's end
    Stopped,  // a fatal error or xmlStopParser()
};
ParserStage parserStage(const _xmlParserCtxt* context);
