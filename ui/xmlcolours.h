#pragma once

#include "reading/xmllexer.h"

#include <QColor>
#include <QPalette>

// The colours of the lexical classes, from `palette` so that dark themes read too: hues of the
// palette's link and highlight colours, at a lightness between the base and the text colour.
struct XmlColours
{
    QColor markup, attributeName, attributeValue, comment, cdata, instruction;
    static XmlColours from(const QPalette& palette);
    QColor of(XmlClass kind, const QColor& text) const;
};
