/*
 * Derives syntax colours for XML from the widget palette, so they follow a light or dark theme:
 * hues are rotated from the link and highlight colours, while lightness is set between base and
 * text.
 */
#include "xmlcolours.h"

#include <algorithm>

namespace {

QColor withHue(int hue, int saturation, int lightness)
{
    return QColor::fromHsl(std::clamp(hue, 0, 359), std::clamp(saturation, 0, 255),
                           std::clamp(lightness, 0, 255));
}

} // namespace

XmlColours XmlColours::from(const QPalette& palette)
{
    const QColor text = palette.color(QPalette::Text);
    const QColor base = palette.color(QPalette::Base);
    // Most of the way from the base to the text: dark on a light base, light on a dark one.
    const int light = base.lightness() + (text.lightness() - base.lightness()) * 3 / 4;
    // hslHue() gives -1 for a grey, which becomes 0 here, so the rotations below start from a
    // valid hue.
    const int linkHue = std::max(0, palette.color(QPalette::Link).hslHue());
    const int highlightHue = std::max(0, palette.color(QPalette::Highlight).hslHue());
    XmlColours c;
    // Black text on white gives a lightness of 255 - 191 = 64; white on black gives 191.
    c.markup = withHue(linkHue, 200, light);
    c.attributeName = withHue((highlightHue + 150) % 360, 170, light);
    c.attributeValue = withHue((linkHue + 120) % 360, 180, light);
    // Zero saturation makes this a grey, closer to the base than the others: 115 for black on
    // white.
    c.comment = withHue(0, 0, base.lightness() + (text.lightness() - base.lightness()) * 11 / 20);
    c.cdata = withHue((linkHue + 200) % 360, 150, light);
    c.instruction = withHue((linkHue + 60) % 360, 160, light);
    return c;
}

QColor XmlColours::of(XmlClass kind, const QColor& text) const
{
    switch (kind) {
    case XmlClass::Text:
        return text;
    case XmlClass::Markup:
        return markup;
    case XmlClass::AttributeName:
        return attributeName;
    case XmlClass::AttributeValue:
        return attributeValue;
    case XmlClass::Comment:
        return comment;
    case XmlClass::CData:
        return cdata;
    case XmlClass::ProcessingInstruction:
    case XmlClass::Declaration:
        return instruction;
    }
    // A value matching no case falls back to the caller's text colour.
    return text;
}
