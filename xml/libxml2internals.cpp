#include "libxml2internals_p.h"

#include <libxml/parser.h>

// libxml2 2.15 gives the line, the column and the position (in UTF-8 bytes, as `cur` counts
// here) by xmlCtxtGetInputPosition(context, -1, ...); pending is then the bytes fed less that
// position.
ParserPlace parserPlace(const _xmlParserCtxt* context)
{
    const xmlParserInput* input = context->input;
    if (!input)
        return {};
    const qint64 pending = input->cur && input->end ? qint64(input->end - input->cur) : 0;
    return {pending, input->line, input->col};
}

// libxml2 2.14 tells Stopped by xmlCtxtIsStopped(). It has no call for the other stages: the
// parser would then count its own events (a root element started, and ended at depth 0).
ParserStage parserStage(const _xmlParserCtxt* context)
{
    switch (context->instate) {
    case XML_PARSER_EOF:
        return ParserStage::Stopped;
    case XML_PARSER_START:
        return ParserStage::Start;
    case XML_PARSER_EPILOG:
        return ParserStage::Epilog;
    default:
        return ParserStage::Document;
    }
}
