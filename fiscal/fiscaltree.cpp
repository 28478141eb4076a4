#include "fiscaltree.h"

#include <libxml/tree.h>

#include <QStringDecoder>

namespace {

// UTF-8 as it is: a U+FEFF at the start of a text is a character of it, as Qt's stream reader
// reads it (QString::fromUtf8 would drop it).
QString text(const xmlChar* s)
{
    if (!s)
        return {};
    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::ConvertInitialBom |
                                                    QStringConverter::Flag::Stateless);
    return utf8(QByteArrayView(reinterpret_cast<const char*>(s)));
}

} // namespace

FiscalTree readFiscalTree(xmlDoc* doc)
{
    FiscalTree tree;
    FiscalReader reader;
    xmlNode* root = xmlDocGetRootElement(doc);
    xmlNode* node = root;
    while (node) {
        if (node->type == XML_ELEMENT_NODE) {
            std::optional<QString> id;
            if (xmlAttr* attr = xmlHasNsProp(node, BAD_CAST "Id", nullptr)) {
                xmlChar* value = xmlNodeListGetString(doc, attr->children, 1);
                id = text(value);
                xmlFree(value);
            }
            if (!reader.startElement(text(node->name),
                                     id ? std::optional<QStringView>(*id) : std::nullopt))
                break;
            if (reader.atSignedElement() && !tree.signedElement)
                tree.signedElement = node;
            if (reader.atProtocol() && !tree.protocol)
                tree.protocol = node;
            // What lies below nothing the model reads (a Signature, the items) is not walked.
            if (node->children && reader.wantsChildren()) {
                node = node->children;
                continue;
            }
            reader.endElement();
        } else if ((node->type == XML_TEXT_NODE || node->type == XML_CDATA_SECTION_NODE) &&
                   reader.wantsText()) {
            reader.characters(text(node->content));
        }
        // Up to the first ancestor with a next sibling, ending each element left.
        while (node != root && !node->next) {
            node = node->parent;
            reader.endElement();
        }
        if (node == root)
            break;
        node = node->next;
    }
    tree.document = reader.document();
    return tree;
}
