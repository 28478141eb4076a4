/*
 * Turns the text of a fiscal document into what is shown of it: a heading, titled sections of
 * labelled values and, for an NF-e, the offsets where its items start. readFiscalReading builds a
 * bounded tree of elements, in the same pass as the model when the text is short enough, and
 * sectionsOf hands the tree to the builders of the document's kind. Items are not held:
 * readingItemRow and readingItemTaxes parse a single one again from its offset, so they must be
 * given the same text. addLinkedEvents works afterwards on a finished reading, adding the events
 * that name the document's key and a notice when one of them cancels it.
 */
#include "fiscalreading.h"

#include "taxid.h"
#include "xml/markupbounds.h"

#include <QXmlStreamReader>

#include <algorithm>

namespace {

// No value is held longer; a longer text is cut.
constexpr qsizetype kFieldLimit = 1000;
// The text reaches Qt's reader this much at a time.
constexpr qsizetype kFeed = 256 * 1024;
// Elements held for the sections: a document that carries more has the rest left unread (its
// items are never held, only where each starts).
constexpr int kNodeLimit = 20000;
// An item's row and taxes are read from at most this much text after its start.
constexpr qsizetype kItemLimit = 256 * 1024;

const QString kSummaryNote = QStringLiteral("Este é um resumo: o documento completo deve ser "
                                            "pedido ao serviço de distribuição pela chave.");

// An element as the sections read it: its own text and its children, in document order.
struct Node
{
    // Kept without its prefix, so that lookups work whatever prefix the document uses.
    QString name;
    // Pieces of nothing but white space are left out, and the rest is cut at kFieldLimit.
    QString text;
    QString itemNumber; // a det's nItem
    // Held by value: a child's address changes when this vector grows, so a pointer to it is good
    // only while no sibling is being added.
    std::vector<Node> children;
};

// Qt's stream reader over `text`, fed a piece at a time, up to the first crowded tag.
class Feeder
{
public:
    // Keeps a view, not a copy: the text must outlive the Feeder.
    Feeder(QStringView text, bool namespaces)
        : text_(text)
        , limit_(text.size())
    {
        // With the limit lowered, the reader runs out of data at the crowded tag and next() ends
        // there as at a cut text; what stands before it is still read.
        if (const qsizetype crowded = firstCrowdedTag(text); crowded >= 0)
            limit_ = crowded;
        xml.setNamespaceProcessing(namespaces);
    }

    // The next token; NoToken at the end, at a DTD (nothing it declares is expanded) or at the
    // first fault: what came before still counts.
    QXmlStreamReader::TokenType next()
    {
        // The reader starts without data, so the first readNext() reports a premature end. Qt lets
        // that one error be mended with addData(), and the loop then asks again; any other error,
        // or a premature end with everything fed, finishes the reading.
        for (;;) {
            const QXmlStreamReader::TokenType token = xml.readNext();
            if (xml.hasError()) {
                if (xml.error() != QXmlStreamReader::PrematureEndOfDocumentError || fed_ >= limit_)
                    return QXmlStreamReader::NoToken;
                qsizetype end = std::min(limit_, fed_ + kFeed);
                // A piece must not end between the halves of a surrogate pair. If the character at
                // 262143, the last of the first piece, is a high surrogate, the piece takes one
                // more and ends at 262145 instead of 262144.
                if (end < limit_ && text_[end - 1].isHighSurrogate())
                    ++end;
                xml.addData(text_.sliced(fed_, end - fed_).toString());
                fed_ = end;
                continue;
            }
            if (token == QXmlStreamReader::DTD || token == QXmlStreamReader::EndDocument)
                return QXmlStreamReader::NoToken;
            return token;
        }
    }

    // Public so that readTree can ask for the names, attributes and offset of the current token.
    // Advancing it must go through next(), or no further text would be fed.
    QXmlStreamReader xml;

private:
    QStringView text_;
    qsizetype limit_;
    qsizetype fed_ = 0;
};

// The local name whether or not the reader resolves namespaces: an item read alone may carry a
// prefix whose declaration is outside it.
QStringView localName(const QXmlStreamReader& xml)
{
    // Without a colon lastIndexOf gives -1, so the slice starts at 0 and the whole name is
    // returned; "nfe:det" gives "det".
    const QStringView qualified = xml.qualifiedName();
    return qualified.sliced(qualified.lastIndexOf(u':') + 1);
}

// Where the start tag that ends just before `after` begins: '<' never stands inside a tag.
qsizetype tagStart(QStringView text, qsizetype after)
{
    // In `<a><det nItem="1">` the second tag ends before offset 18, and the search backwards from
    // 17 finds its '<' at 3. Searching back is needed because the reader tells where a token ends,
    // not where it starts.
    return text.lastIndexOf(u'<', std::min(after, text.size()) - 1);
}

// Qt's offsets do not count a leading byte order mark.
qsizetype markLength(QStringView text)
{
    return text.startsWith(QChar(0xFEFF)) ? 1 : 0;
}

// Where a document's items stand: an NF-e's det below its signed element; none for the rest.
QString itemPathOf(const FiscalDocument& model)
{
    // An empty path never equals the path of an element, so for the other kinds readTree records
    // no items and holds everything up to its limit.
    return model.kind == FiscalKind::Nfe ? model.signedPath + QStringLiteral("/det") : QString();
}

// The elements of `text` as a tree under a holder node. The elements at `itemPath` are not read:
// where each starts goes to `itemOffsets`. With `oneElement`, the reading ends with the first
// element (an item read from its offset, namespaces unresolved). With `model`, every token goes to
// it too, as readFiscalDocument hands them on, until it refuses an element; `itemPath` is then
// what itemPathOf gives once its root is read.
Node readTree(QStringView text, QString itemPath, std::vector<qsizetype>* itemOffsets,
              bool oneElement, FiscalReader* model = nullptr)
{
    Feeder in(text, !oneElement);
    bool modelReads = model != nullptr;
    Node holder;
    std::vector<Node*> open{&holder}; // nullptr for an element not held
    QString path;
    // The length `path` had before each open element, so that an end tag can cut the path back.
    // Its size is the depth: empty means that the next start tag is the root's.
    std::vector<qsizetype> lengths;
    int held = 0;
    int inItem = 0; // depth inside an item that is not read
    const qsizetype mark = markLength(text);
    for (auto token = in.next(); token != QXmlStreamReader::NoToken; token = in.next()) {
        // The model gets its tokens before the tree decides what to hold. It thus sees the inside
        // of items and the elements past the node limit, and its starts and ends stay balanced
        // whatever is skipped below.
        if (modelReads) {
            if (token == QXmlStreamReader::StartElement) {
                std::optional<QStringView> id;
                // Below an element it has no use for, the model never looks at an Id.
                if (model->wantsChildren())
                    for (const QXmlStreamAttribute& a : in.xml.attributes())
                        if (a.namespaceUri().isEmpty() && a.qualifiedName() == u"Id")
                            id = a.value();
                // When the model refuses an element it is fed no more, but the tree goes on unless
                // that element was the root.
                modelReads = model->startElement(in.xml.name(), id);
                // A root the model does not know: there is nothing to read.
                if (!modelReads && lengths.empty())
                    break;
                // The root has just been given to the model and is not yet counted in `lengths`,
                // so this happens once. It has to come before the comparison with `itemPath`
                // below, which is empty until then.
                if (lengths.empty())
                    itemPath = itemPathOf(model->document());
            } else if (token == QXmlStreamReader::Characters) {
                model->characters(in.xml.text());
            } else if (token == QXmlStreamReader::EndElement) {
                model->endElement();
            }
        }
        if (token == QXmlStreamReader::StartElement) {
            // Inside an item just the depth is counted; neither the path nor the stack of open
            // elements changes.
            if (inItem > 0) {
                ++inItem;
                continue;
            }
            const QStringView name = localName(in.xml);
            lengths.push_back(path.size());
            if (!path.isEmpty())
                path += u'/';
            path += name;
            if (itemOffsets && path == itemPath) {
                // The mark's length is added because the offset is used on `text`, which still
                // contains the mark. Items are recorded before the node limit is looked at, so a
                // long document still has all the starts that were reached.
                itemOffsets->push_back(tagStart(text, in.xml.characterOffset() + mark));
                // The item has entered `path` and `lengths` but not `open`, and its end tag must
                // undo exactly that. For a det holding one prod the depth goes 1, 2, back to 1 at
                // the end of prod, and 0 at the end of det.
                inItem = 1;
                continue;
            }
            Node* parent = open.back();
            if (!parent || held >= kNodeLimit) {
                // An element that is not held still takes its place on the stack, so that its end
                // tag has something to pop. Its children find a null parent and are not held
                // either.
                open.push_back(nullptr);
                continue;
            }
            ++held;
            // Adding a child may move its earlier siblings in memory, but those have ended and
            // left `open`. The pointers still on the stack are ancestors, whose own vectors do not
            // grow meanwhile, so they stay valid.
            parent->children.push_back(Node{name.toString(), {}, {}, {}});
            Node* node = &parent->children.back();
            // Read for any element, though only an item's row uses it; without the attribute it is
            // empty.
            node->itemNumber = in.xml.attributes().value(QStringLiteral("nItem")).toString();
            open.push_back(node);
        } else if (token == QXmlStreamReader::EndElement) {
            // An item's own end: it was never held.
            const bool itemEnds = inItem == 1;
            // The end of an element inside an item stops here. At the item's own end the depth
            // falls to 0 and the code goes on to restore the path.
            if (inItem > 0 && --inItem > 0)
                continue;
            path.truncate(lengths.back());
            lengths.pop_back();
            // The item was never put on `open`; popping here would drop its parent, and the
            // elements after the items would land in the wrong place.
            if (!itemEnds)
                open.pop_back();
            // An item is cut out of a longer text, so what follows its end tag is the next item or
            // the rest of the document, and belongs to neither the tree nor the caller.
            if (oneElement && lengths.empty())
                break;
        } else if (token == QXmlStreamReader::Characters && inItem == 0 && open.back() &&
                   !in.xml.isWhitespace()) {
            // One element's text may come in several pieces, which are joined up to the limit:
            // with 990 characters held and 30 arriving, the first 10 are added and later ones
            // nothing.
            QString& into = open.back()->text;
            into += in.xml.text().first(
                std::min(in.xml.text().size(), std::max<qsizetype>(kFieldLimit - into.size(), 0)));
        }
    }
    return holder;
}

} // namespace

namespace {

// A null node gives null, so lookups can be chained through elements the document lacks. Of
// several children with the name, the first counts.
const Node* child(const Node* node, QStringView name)
{
    if (!node)
        return nullptr;
    for (const Node& c : node->children)
        if (c.name == name)
            return &c;
    return nullptr;
}

// The element at `path` ("ide/natOp") below `node`: each step the first child of that name.
const Node* at(const Node* node, QStringView path)
{
    // Once a step is not found, `node` is null and stays so through the remaining steps.
    for (const QStringView step : path.tokenize(u'/'))
        node = child(node, step);
    return node;
}

// A missing element and one without text both give an empty string; callers that must tell them
// apart use child() or at().
QString textAt(const Node* node, QStringView path)
{
    const Node* found = at(node, path);
    return found ? found->text : QString();
}

// The pointers lead into the node's own children, so the tree must outlive them and stay
// unchanged. A null node gives an empty list, and the loops over it do nothing.
std::vector<const Node*> every(const Node* node, QStringView name)
{
    std::vector<const Node*> found;
    if (node)
        for (const Node& c : node->children)
            if (c.name == name)
                found.push_back(&c);
    return found;
}

// The first element child, whatever its name: the group inside ICMS (ICMS00, ICMSSN102...).
const Node* firstChild(const Node* node)
{
    return node && !node->children.empty() ? &node->children.front() : nullptr;
}

// Sections and parts are built field by field; a value the document lacks is left out.
struct Section
{
    ReadingSection section;

    explicit Section(const QString& title) { section.title = title; }
    // Returns the section itself so that calls can be chained. The same label may be added again,
    // which gives another line, not a replacement.
    Section& add(const QString& label, const QString& value)
    {
        if (!value.isEmpty())
            section.fields.push_back({label, value});
        return *this;
    }
    // A part with just a title is left out, like a field without a value.
    Section& part(ReadingSection part)
    {
        if (!part.fields.empty() || !part.parts.empty())
            section.parts.push_back(std::move(part));
        return *this;
    }
};

// This test lets the builders run on null nodes: an absent group yields empty texts, the texts
// yield no fields, and the section with nothing but its title is dropped here.
void keep(std::vector<ReadingSection>& into, ReadingSection section)
{
    if (!section.fields.empty() || !section.parts.empty())
        into.push_back(std::move(section));
}

// A date and, when written with one, its time as written in its own offset.
QString dateTime(const QString& text)
{
    // "2024-03-05T10:30:00-03:00" becomes "05/03/2024 10:30", and "2024-03-05" becomes
    // "05/03/2024". A text that is no fiscal date comes back unchanged, so it is still shown;
    // nfeIdentification counts on this when it passes a departure that is already formatted.
    const QDateTime when = parseFiscalDate(text);
    if (text.isEmpty() || !when.isValid())
        return text;
    return when.toString(text.contains(u'T') ? QStringLiteral("dd/MM/yyyy hh:mm")
                                             : QStringLiteral("dd/MM/yyyy"));
}

// An empty text stays empty so that Section::add leaves the field out.
QString money(const QString& text)
{
    return text.isEmpty() ? text : reais(text);
}

// A decimal as the layouts write it ("10.5000000000") in the Brazilian way, with `kept` decimals
// at least and its other trailing zeros dropped ("10,50" for 2): exact, never rounded. Nothing
// for anything else.
std::optional<QString> brazilianDecimal(const QString& written, qsizetype kept)
{
    // With `kept` 2, "1234.5000" splits into "1234" and "5000", the decimals shrink to "50", the
    // whole part is grouped, and "1.234,50" comes out. Working on the text and not on a floating
    // point number is what keeps each written digit.
    const QString text = written.trimmed();
    const qsizetype point = text.indexOf(u'.');
    QString whole = point < 0 ? text : text.first(point);
    QString decimals = point < 0 ? QString() : text.sliced(point + 1);
    // Zeros before the number group nothing: "0001234.5" is 1.234,5.
    while (whole.size() > 1 && whole.startsWith(u'0'))
        whole.remove(0, 1);
    // Compares with '0' to '9' because QChar::isDigit also takes the digits of other scripts. An
    // empty text passes, hence the separate test of `whole`: "5." is accepted as 5, while ".5" is
    // not.
    auto digits = [](const QString& v) {
        return std::all_of(v.begin(), v.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
    };
    // A sign, an exponent or a second point fails here, so "-1.00" and "1.2.3" give nothing and
    // the callers show them as written.
    if (whole.isEmpty() || !digits(whole) || !digits(decimals))
        return std::nullopt;
    while (decimals.size() > kept && decimals.endsWith(u'0'))
        decimals.chop(1);
    // Pads and does not cut: "5" becomes "50" for two decimals, and "12345" stays whole.
    decimals = decimals.leftJustified(kept, u'0');
    // Goes from right to left, so an inserted point does not shift the places still to come:
    // "1234567" becomes "1234.567" at 4 and then "1.234.567" at 1. Three digits or fewer get no
    // point.
    for (qsizetype at = whole.size() - 3; at > 0; at -= 3)
        whole.insert(at, u'.');
    return decimals.isEmpty() ? whole : whole + u',' + decimals;
}

// A quantity as far as its decimals count: "2", "1.234,567"; anything else as it is.
QString quantity(const QString& text)
{
    return brazilianDecimal(text, 0).value_or(text);
}

// A unit value with its decimals as far as they count: "R$ 289,90", "R$ 0,12345".
QString unitMoney(const QString& text)
{
    // A value that could not be read is returned without the currency sign, as nothing shows that
    // it is an amount.
    const std::optional<QString> value = brazilianDecimal(text, 2);
    return value ? QStringLiteral("R$ ") + *value : text;
}

// For the code tables of the layouts: `name` turns the code into words, and both are shown. No
// code gives an empty text, so the field is dropped and not shown with the name of nothing.
QString coded(QString (*name)(QStringView), const QString& code)
{
    return code.isEmpty() ? code : withCode(name(code), code);
}

// A key of 44 characters becomes eleven groups of four. The last group of another length may be
// shorter, and an empty key stays empty.
QString groupedKey(const QString& key)
{
    QString grouped;
    for (qsizetype i = 0; i < key.size(); i += 4)
        grouped += (i > 0 ? QStringLiteral(" ") : QString()) + key.mid(i, 4);
    return grouped;
}

// "12345678" becomes "12345-678"; a code of another length is shown as written.
QString postalCode(const QString& cep)
{
    if (cep.size() != 8)
        return cep;
    return cep.first(5) + u'-' + cep.sliced(5);
}

// Joining what is present, and not everything, avoids separators at the ends or in pairs: a city
// without a state gives no trailing "/".
QString joinedPresent(const QStringList& parts, const QString& separator)
{
    QStringList kept;
    for (const QString& p : parts)
        if (!p.isEmpty())
            kept << p;
    return kept.join(separator);
}

QString addressLine(const Node* address)
{
    if (!address)
        return {};
    const QString cep = textAt(address, u"CEP");
    const QString phone = textAt(address, u"fone");
    // City and state are joined first, so that they count as one part between the commas. The
    // words "CEP" and "Fone" are added just when there is a number, or the bare word would itself
    // count as present.
    return joinedPresent(
        {textAt(address, u"xLgr"), textAt(address, u"nro"), textAt(address, u"xCpl"),
         textAt(address, u"xBairro"),
         joinedPresent({textAt(address, u"xMun"), textAt(address, u"UF")}, QStringLiteral("/")),
         cep.isEmpty() ? cep : QStringLiteral("CEP ") + postalCode(cep),
         phone.isEmpty() ? phone : QStringLiteral("Fone ") + phone},
        QStringLiteral(", "));
}

// "CNPJ 12.345.678/0001-90" for a party's or an author's CNPJ or CPF.
QString taxIdOf(const Node* node)
{
    // The CNPJ is tried before the CPF, and the kind is passed along because partyId needs it to
    // choose the format. A foreign id comes last and is shown bare.
    for (const QString& kind : {QStringLiteral("CNPJ"), QStringLiteral("CPF")})
        if (const QString id = textAt(node, kind); !id.isEmpty())
            return partyId({QString(), id, kind});
    return textAt(node, u"idEstrangeiro");
}

// A party with its name, ids and address (`address`: enderEmit, enderDest, enderReme...).
ReadingSection partySection(const QString& title, const Node* party, QStringView address)
{
    // `address` is given by the caller because the address element is named after the party's
    // role. A missing party gives a section with just its title, which keep() drops.
    Section s(title);
    if (!party)
        return s.section;
    s.add(QStringLiteral("Nome"), textAt(party, u"xNome"))
        .add(QStringLiteral("Nome fantasia"), textAt(party, u"xFant"))
        .add(QStringLiteral("CNPJ"), formatTaxId(textAt(party, u"CNPJ")))
        .add(QStringLiteral("CPF"), formatTaxId(textAt(party, u"CPF")))
        .add(QStringLiteral("Identificação estrangeira"), textAt(party, u"idEstrangeiro"))
        .add(QStringLiteral("Inscrição estadual"), textAt(party, u"IE"))
        .add(QStringLiteral("Endereço"), addressLine(child(party, address)))
        // A CT-e's parties have their phone beside the address, not in it.
        .add(QStringLiteral("Fone"), textAt(party, u"fone"))
        .add(QStringLiteral("E-mail"), textAt(party, u"email"));
    return s.section;
}

QString statusText(const Node* node)
{
    // For an authorised NF-e this reads like "100 - Autorizado o uso da NF-e"; with one of the two
    // missing, the other stands without the dash.
    return joinedPresent({textAt(node, u"cStat"), textAt(node, u"xMotivo")}, QStringLiteral(" - "));
}

// The authority's answer: an authorisation, an event's registration, an inutilização's.
ReadingSection protocolSection(const QString& title, const Node* protocol,
                               const FiscalDocument& model)
{
    Section s(title);
    // The labels of all kinds of answer are tried: an authorisation has dhRecbto, a registration
    // dhRegEvento, and the one that is absent leaves no line.
    s.add(QStringLiteral("Situação"), statusText(protocol))
        .add(QStringLiteral("Protocolo"), textAt(protocol, u"nProt"))
        .add(QStringLiteral("Recebimento"), dateTime(textAt(protocol, u"dhRecbto")))
        .add(QStringLiteral("Registro"), dateTime(textAt(protocol, u"dhRegEvento")))
        .add(QStringLiteral("Evento"), textAt(protocol, u"xEvento"));
    // The warning is added to a protocol that shows something, so it never makes up a section by
    // itself. protocolOfAnother() does not hold for an inutilização.
    if (!s.section.fields.empty() && model.protocolOfAnother())
        s.add(QStringLiteral("Atenção"), QStringLiteral("o protocolo é de outro documento"));
    return s.section;
}

} // namespace

namespace {

ReadingSection nfeIdentification(const Node* ide)
{
    Section s(QStringLiteral("Identificação"));
    QString departure = textAt(ide, u"dhSaiEnt");
    // Before layout 3.10 the date and the time of departure stood apart.
    if (departure.isEmpty())
        departure = joinedPresent({brazilianDate(textAt(ide, u"dSaiEnt")), textAt(ide, u"hSaiEnt")},
                                  QStringLiteral(" "));
    // "Emissão" is added from dhEmi and again from dEmi: a document carries the one of its layout,
    // and the other is empty and left out.
    s.add(QStringLiteral("Modelo"), textAt(ide, u"mod"))
        .add(QStringLiteral("Série"), textAt(ide, u"serie"))
        .add(QStringLiteral("Número"), textAt(ide, u"nNF"))
        .add(QStringLiteral("Emissão"), dateTime(textAt(ide, u"dhEmi")))
        .add(QStringLiteral("Emissão"), dateTime(textAt(ide, u"dEmi")))
        .add(QStringLiteral("Saída/entrada"), dateTime(departure))
        .add(QStringLiteral("Natureza da operação"), textAt(ide, u"natOp"))
        .add(QStringLiteral("Tipo"), coded(operationTypeName, textAt(ide, u"tpNF")))
        .add(QStringLiteral("Finalidade"), coded(purposeName, textAt(ide, u"finNFe")))
        .add(QStringLiteral("Presença do comprador"), coded(presenceName, textAt(ide, u"indPres")))
        .add(QStringLiteral("Ambiente"), coded(environmentName, textAt(ide, u"tpAmb")));
    return s.section;
}

ReadingSection nfeTotals(const Node* totals)
{
    static const std::pair<const char*, const char*> kLabels[] = {
        {"vBC", "Base de cálculo do ICMS"},
        {"vICMS", "Valor do ICMS"},
        {"vICMSDeson", "ICMS desonerado"},
        {"vFCPUFDest", "FCP da UF de destino"},
        {"vICMSUFDest", "ICMS da UF de destino"},
        {"vICMSUFRemet", "ICMS da UF do remetente"},
        {"vFCP", "Fundo de combate à pobreza"},
        {"vBCST", "Base de cálculo do ICMS ST"},
        {"vST", "Valor do ICMS ST"},
        {"vFCPST", "FCP retido por substituição tributária"},
        {"vFCPSTRet", "FCP retido anteriormente por ST"},
        {"vProd", "Valor dos produtos"},
        {"vFrete", "Valor do frete"},
        {"vSeg", "Valor do seguro"},
        {"vDesc", "Desconto"},
        {"vII", "Valor do II"},
        {"vIPI", "Valor do IPI"},
        {"vIPIDevol", "IPI devolvido"},
        {"vPIS", "Valor do PIS"},
        {"vCOFINS", "Valor da COFINS"},
        {"vOutro", "Outras despesas"},
        {"vNF", "Valor da nota"},
        {"vTotTrib", "Valor aproximado dos tributos"},
    };
    Section s(QStringLiteral("Totais"));
    // In the document's order, each field with its label; one no table names keeps its own.
    if (totals)
        for (const Node& field : totals->children) {
            // Starts as the element's own name and is replaced when the table knows it, so a total
            // added by a later layout is still shown, under its raw name.
            QString label = field.name;
            for (const auto& [name, text] : kLabels)
                if (field.name == QLatin1String(name))
                    label = QString::fromUtf8(text);
            s.add(label, money(field.text));
        }
    return s.section;
}

ReadingSection nfeTransport(const Node* transport)
{
    Section s(QStringLiteral("Transporte"));
    // Null when the document names no carrier; the lookups below then give empty texts and their
    // lines fall away.
    const Node* carrier = child(transport, u"transporta");
    s.add(QStringLiteral("Modalidade do frete"),
          coded(freightModeName, textAt(transport, u"modFrete")))
        .add(QStringLiteral("Transportador"), textAt(carrier, u"xNome"))
        .add(QStringLiteral("CNPJ"), formatTaxId(textAt(carrier, u"CNPJ")))
        .add(QStringLiteral("CPF"), formatTaxId(textAt(carrier, u"CPF")))
        .add(QStringLiteral("Inscrição estadual"), textAt(carrier, u"IE"))
        .add(QStringLiteral("Endereço"),
             joinedPresent({textAt(carrier, u"xEnder"),
                            joinedPresent({textAt(carrier, u"xMun"), textAt(carrier, u"UF")},
                                          QStringLiteral("/"))},
                           QStringLiteral(", ")))
        .add(QStringLiteral("Placa"), textAt(transport, u"veicTransp/placa"));
    int number = 0;
    for (const Node* volume : every(transport, u"vol")) {
        // The number is raised before the volume is found to be empty, so it follows the place in
        // the document: if the second of three holds nothing, "Volume 1" and "Volume 3" are shown.
        Section v(QStringLiteral("Volume %1").arg(++number));
        v.add(QStringLiteral("Quantidade"), textAt(volume, u"qVol"))
            .add(QStringLiteral("Espécie"), textAt(volume, u"esp"))
            .add(QStringLiteral("Marca"), textAt(volume, u"marca"))
            .add(QStringLiteral("Numeração"), textAt(volume, u"nVol"))
            .add(QStringLiteral("Peso líquido"), textAt(volume, u"pesoL"))
            .add(QStringLiteral("Peso bruto"), textAt(volume, u"pesoB"));
        s.part(v.section);
    }
    return s.section;
}

ReadingSection nfeBilling(const Node* billing)
{
    Section s(QStringLiteral("Cobrança"));
    const Node* invoice = child(billing, u"fat");
    s.add(QStringLiteral("Fatura"), textAt(invoice, u"nFat"))
        .add(QStringLiteral("Valor original"), money(textAt(invoice, u"vOrig")))
        .add(QStringLiteral("Desconto"), money(textAt(invoice, u"vDesc")))
        .add(QStringLiteral("Valor líquido"), money(textAt(invoice, u"vLiq")));
    int number = 0;
    // Instalments are numbered by their order here; the number the issuer gave them is shown
    // apart, as a field.
    for (const Node* instalment : every(billing, u"dup")) {
        Section d(QStringLiteral("Duplicata %1").arg(++number));
        d.add(QStringLiteral("Número"), textAt(instalment, u"nDup"))
            .add(QStringLiteral("Vencimento"), brazilianDate(textAt(instalment, u"dVenc")))
            .add(QStringLiteral("Valor"), money(textAt(instalment, u"vDup")));
        s.part(d.section);
    }
    return s.section;
}

ReadingSection paymentPart(const Node* payment, int number)
{
    // `payment` may be a detPag or a pag, as both layouts put the same fields right below it.
    // Payments without card data simply lack the last two lines.
    Section p(QStringLiteral("Pagamento %1").arg(number));
    p.add(QStringLiteral("Forma"), coded(paymentKindName, textAt(payment, u"tPag")))
        .add(QStringLiteral("Valor"), money(textAt(payment, u"vPag")))
        .add(QStringLiteral("CNPJ da credenciadora"), formatTaxId(textAt(payment, u"card/CNPJ")))
        .add(QStringLiteral("Autorização"), textAt(payment, u"card/cAut"));
    return p.section;
}

// Layout 4.00 lists detPag inside one pag; layout 3.10 repeats pag itself.
ReadingSection nfePayment(const Node* inf)
{
    Section s(QStringLiteral("Pagamento"));
    int number = 0;
    // The count runs on across both loops: one pag with two detPag gives payments 1 and 2, and so
    // do two pag elements that each carry their own tPag. A pag that only groups detPag has no
    // tPag of its own and adds no payment for itself.
    for (const Node* payment : every(inf, u"pag")) {
        if (child(payment, u"tPag"))
            s.part(paymentPart(payment, ++number));
        for (const Node* detail : every(payment, u"detPag"))
            s.part(paymentPart(detail, ++number));
        s.add(QStringLiteral("Troco"), money(textAt(payment, u"vTroco")));
    }
    return s.section;
}

// `itemsBefore`: the section the items are shown before, after the parties, as on paper.
std::vector<ReadingSection> nfeSections(const Node* inf, size_t* itemsBefore)
{
    std::vector<ReadingSection> sections;
    // The order of these calls is the order shown. `itemsBefore` is taken between the parties and
    // the totals, and counts the sections really kept: 3 with identification, issuer and
    // recipient, 2 when there is no recipient. It must not be null.
    keep(sections, nfeIdentification(child(inf, u"ide")));
    keep(sections, partySection(QStringLiteral("Emitente"), child(inf, u"emit"), u"enderEmit"));
    keep(sections, partySection(QStringLiteral("Destinatário"), child(inf, u"dest"), u"enderDest"));
    *itemsBefore = sections.size();
    keep(sections, nfeTotals(at(inf, u"total/ICMSTot")));
    keep(sections, nfeTransport(child(inf, u"transp")));
    keep(sections, nfeBilling(child(inf, u"cobr")));
    keep(sections, nfePayment(inf));
    Section more(QStringLiteral("Informações adicionais"));
    more.add(QStringLiteral("Informações de interesse do fisco"),
             textAt(inf, u"infAdic/infAdFisco"))
        .add(QStringLiteral("Informações complementares"), textAt(inf, u"infAdic/infCpl"));
    keep(sections, more.section);
    return sections;
}

} // namespace

namespace {

ReadingSection cteIdentification(const Node* ide)
{
    // Serves the CT-e and the CT-e OS alike; a field that one of them does not have is left out.
    Section s(QStringLiteral("Identificação"));
    s.add(QStringLiteral("Modelo"), textAt(ide, u"mod"))
        .add(QStringLiteral("Série"), textAt(ide, u"serie"))
        .add(QStringLiteral("Número"), textAt(ide, u"nCT"))
        .add(QStringLiteral("Emissão"), dateTime(textAt(ide, u"dhEmi")))
        .add(QStringLiteral("CFOP"), textAt(ide, u"CFOP"))
        .add(QStringLiteral("Natureza da operação"), textAt(ide, u"natOp"))
        .add(QStringLiteral("Modal"), coded(modalName, textAt(ide, u"modal")))
        .add(QStringLiteral("Tipo de serviço"), coded(serviceKindName, textAt(ide, u"tpServ")))
        .add(QStringLiteral("Início da prestação"),
             joinedPresent({textAt(ide, u"xMunIni"), textAt(ide, u"UFIni")}, QStringLiteral("/")))
        .add(QStringLiteral("Fim da prestação"),
             joinedPresent({textAt(ide, u"xMunFim"), textAt(ide, u"UFFim")}, QStringLiteral("/")))
        .add(QStringLiteral("Ambiente"), coded(environmentName, textAt(ide, u"tpAmb")));
    return s.section;
}

// The tomador: one of the parties by its role (toma3), another party (toma4), or a CT-e OS's own.
ReadingSection cteTaker(const Node* inf)
{
    // The place in this list is the role code, so the order must not change: "0" is rem, "1"
    // exped, "2" receb, "3" dest. The party fields in the model's table follow the same order.
    static const char16_t* const kRoles[] = {u"rem", u"exped", u"receb", u"dest"};
    const QString title = QStringLiteral("Tomador do serviço");
    const Node* ide = child(inf, u"ide");
    for (const QStringView group : {u"toma3", u"toma03"})
        if (const Node* taker = child(ide, group)) {
            const QString code = textAt(taker, u"toma");
            Section s(title);
            s.add(QStringLiteral("Tomador"), coded(takerRoleName, code));
            // Accepts a single character and checks the range afterwards: "3" gives 3, an empty or
            // longer code gives -1, and a letter gives a number far above 3. Anything outside 0 to
            // 3 shows the role without a payer, and kRoles is not indexed.
            const int role = code.size() == 1 ? code[0].unicode() - u'0' : -1;
            if (role >= 0 && role < 4) {
                const Node* payer = child(inf, kRoles[role]);
                s.add(
                    QStringLiteral("Quem paga"),
                    joinedPresent({textAt(payer, u"xNome"), taxIdOf(payer)}, QStringLiteral(", ")));
            }
            return s.section;
        }
    for (const QStringView group : {u"toma4", u"toma04"})
        if (const Node* taker = child(ide, group)) {
            // Here the taker is described in the group itself, so it is shown like any party, with
            // its role put in front of the name.
            ReadingSection s = partySection(title, taker, u"enderToma");
            const QString code = textAt(taker, u"toma");
            s.fields.insert(s.fields.begin(),
                            {QStringLiteral("Tomador"), coded(takerRoleName, code)});
            return s;
        }
    // Reached when ide names no taker. If there is no toma element either, only the title is left
    // and keep() drops the section.
    return partySection(title, child(inf, u"toma"), u"enderToma");
}

ReadingSection cteValues(const Node* values)
{
    Section s(QStringLiteral("Valores da prestação"));
    s.add(QStringLiteral("Valor total da prestação"), money(textAt(values, u"vTPrest")))
        .add(QStringLiteral("Valor a receber"), money(textAt(values, u"vRec")));
    // The document names its own components, so their names become the labels, in the order
    // written.
    for (const Node* component : every(values, u"Comp"))
        s.add(textAt(component, u"xNome"), money(textAt(component, u"vComp")));
    return s.section;
}

ReadingSection cteCargo(const Node* cargo)
{
    Section s(QStringLiteral("Carga"));
    s.add(QStringLiteral("Valor da carga"), money(textAt(cargo, u"vCarga")))
        .add(QStringLiteral("Produto predominante"), textAt(cargo, u"proPred"))
        .add(QStringLiteral("Outras características"), textAt(cargo, u"xOutCat"));
    // Each measure brings its own label in tpMed, and the unit code is turned into words after the
    // amount.
    for (const Node* quantity : every(cargo, u"infQ"))
        s.add(textAt(quantity, u"tpMed"), joinedPresent({textAt(quantity, u"qCarga"),
                                                         cargoUnitName(textAt(quantity, u"cUnid"))},
                                                        QStringLiteral(" ")));
    return s.section;
}

ReadingSection cteDocuments(const Node* documents)
{
    Section s(QStringLiteral("Documentos transportados"));
    // The documents are listed by type, NF-e first, and not in the order in which the types appear
    // in the document.
    for (const Node* invoice : every(documents, u"infNFe"))
        s.add(QStringLiteral("NF-e"), groupedKey(textAt(invoice, u"chave")));
    for (const Node* paper : every(documents, u"infNF"))
        s.add(
            QStringLiteral("Nota fiscal"),
            joinedPresent({textAt(paper, u"serie"), textAt(paper, u"nDoc")}, QStringLiteral("/")));
    for (const Node* other : every(documents, u"infOutros"))
        s.add(QStringLiteral("Outro documento"),
              joinedPresent({textAt(other, u"descOutros"), textAt(other, u"nDoc")},
                            QStringLiteral(" ")));
    return s.section;
}

std::vector<ReadingSection> cteSections(const Node* inf)
{
    // One list for the CT-e and the CT-e OS: the sections the other one needs come out empty and
    // are dropped by keep(), so no test of the kind is made here.
    std::vector<ReadingSection> sections;
    keep(sections, cteIdentification(child(inf, u"ide")));
    keep(sections, partySection(QStringLiteral("Emitente"), child(inf, u"emit"), u"enderEmit"));
    keep(sections, partySection(QStringLiteral("Remetente"), child(inf, u"rem"), u"enderReme"));
    keep(sections, partySection(QStringLiteral("Expedidor"), child(inf, u"exped"), u"enderExped"));
    keep(sections, partySection(QStringLiteral("Recebedor"), child(inf, u"receb"), u"enderReceb"));
    keep(sections, partySection(QStringLiteral("Destinatário"), child(inf, u"dest"), u"enderDest"));
    keep(sections, cteTaker(inf));
    keep(sections, cteValues(child(inf, u"vPrest")));
    keep(sections, cteCargo(at(inf, u"infCTeNorm/infCarga")));
    // A CT-e OS carries a service, not a cargo.
    const Node* service = at(inf, u"infCTeNorm/infServico");
    Section served(QStringLiteral("Serviço"));
    served.add(QStringLiteral("Descrição"), textAt(service, u"xDescServ"))
        .add(QStringLiteral("Quantidade"), textAt(service, u"infQ/qCarga"));
    keep(sections, served.section);
    keep(sections, cteDocuments(at(inf, u"infCTeNorm/infDoc")));
    Section more(QStringLiteral("Informações adicionais"));
    more.add(QStringLiteral("Observações"), textAt(inf, u"compl/xObs"));
    keep(sections, more.section);
    return sections;
}

} // namespace

namespace {

ReadingSection mdfeRoute(const Node* ide)
{
    Section s(QStringLiteral("Percurso"));
    s.add(QStringLiteral("UF de início"), textAt(ide, u"UFIni"));
    // The states passed through stand between the first and the last, in document order, as
    // repeated lines of one section.
    for (const Node* step : every(ide, u"infPercurso"))
        s.add(QStringLiteral("UF de percurso"), textAt(step, u"UFPer"));
    s.add(QStringLiteral("UF de fim"), textAt(ide, u"UFFim"));
    return s.section;
}

ReadingSection mdfeUnloading(const Node* documents)
{
    Section s(QStringLiteral("Descarregamento"));
    for (const Node* place : every(documents, u"infMunDescarga")) {
        // Each town is a part with its documents as fields. A town that lists no document is left
        // out altogether, since its name is just the title.
        Section p(textAt(place, u"xMunDescarga"));
        for (const Node* d : every(place, u"infCTe"))
            p.add(QStringLiteral("CT-e"), groupedKey(textAt(d, u"chCTe")));
        for (const Node* d : every(place, u"infNFe"))
            p.add(QStringLiteral("NF-e"), groupedKey(textAt(d, u"chNFe")));
        for (const Node* d : every(place, u"infMDFeTransp"))
            p.add(QStringLiteral("MDF-e"), groupedKey(textAt(d, u"chMDFe")));
        s.part(p.section);
    }
    return s.section;
}

// `road` is null for an MDF-e of another modal, and the whole section then disappears.
ReadingSection mdfeVehicles(const Node* road)
{
    Section s(QStringLiteral("Veículos e condutores"));
    // The carrier's registration at the ANTT, under which every vehicle here runs.
    s.add(QStringLiteral("RNTRC"), textAt(road, u"infANTT/RNTRC"));
    const Node* tractor = child(road, u"veicTracao");
    Section t(QStringLiteral("Veículo de tração"));
    t.add(QStringLiteral("Placa"), textAt(tractor, u"placa"))
        .add(QStringLiteral("RENAVAM"), textAt(tractor, u"RENAVAM"))
        .add(QStringLiteral("Tara"), textAt(tractor, u"tara"));
    s.part(t.section);
    // The drivers are children of the tractor element but are shown as parts beside it, since a
    // part of their own keeps name and CPF together.
    for (const Node* driver : every(tractor, u"condutor")) {
        Section d(QStringLiteral("Condutor"));
        d.add(QStringLiteral("Nome"), textAt(driver, u"xNome"))
            .add(QStringLiteral("CPF"), formatTaxId(textAt(driver, u"CPF")));
        s.part(d.section);
    }
    for (const Node* trailer : every(road, u"veicReboque")) {
        Section r(QStringLiteral("Reboque"));
        r.add(QStringLiteral("Placa"), textAt(trailer, u"placa"))
            .add(QStringLiteral("RENAVAM"), textAt(trailer, u"RENAVAM"));
        s.part(r.section);
    }
    return s.section;
}

std::vector<ReadingSection> mdfeSections(const Node* inf)
{
    std::vector<ReadingSection> sections;
    const Node* ide = child(inf, u"ide");
    Section id(QStringLiteral("Identificação"));
    id.add(QStringLiteral("Modelo"), textAt(ide, u"mod"))
        .add(QStringLiteral("Série"), textAt(ide, u"serie"))
        .add(QStringLiteral("Número"), textAt(ide, u"nMDF"))
        .add(QStringLiteral("Emissão"), dateTime(textAt(ide, u"dhEmi")))
        .add(QStringLiteral("Modal"), coded(modalName, textAt(ide, u"modal")))
        .add(QStringLiteral("Início da viagem"), dateTime(textAt(ide, u"dhIniViagem")))
        .add(QStringLiteral("Ambiente"), coded(environmentName, textAt(ide, u"tpAmb")));
    keep(sections, id.section);
    keep(sections, partySection(QStringLiteral("Emitente"), child(inf, u"emit"), u"enderEmit"));
    keep(sections, mdfeRoute(ide));
    Section loading(QStringLiteral("Carregamento"));
    for (const Node* place : every(ide, u"infMunCarrega"))
        loading.add(QStringLiteral("Município"), textAt(place, u"xMunCarrega"));
    keep(sections, loading.section);
    keep(sections, mdfeUnloading(child(inf, u"infDoc")));
    const Node* totals = child(inf, u"tot");
    Section t(QStringLiteral("Totais"));
    t.add(QStringLiteral("Quantidade de CT-e"), textAt(totals, u"qCTe"))
        .add(QStringLiteral("Quantidade de NF-e"), textAt(totals, u"qNFe"))
        .add(QStringLiteral("Quantidade de MDF-e"), textAt(totals, u"qMDFe"))
        .add(QStringLiteral("Valor da carga"), money(textAt(totals, u"vCarga")))
        .add(QStringLiteral("Unidade"), coded(cargoUnitName, textAt(totals, u"cUnid")))
        .add(QStringLiteral("Peso da carga"), textAt(totals, u"qCarga"));
    keep(sections, t.section);
    keep(sections, mdfeVehicles(at(inf, u"infModal/rodo")));
    return sections;
}

// A detail of an event: in detEvento itself (NF-e) or in its one group (evCancCTe, evEncMDFe...).
QString eventDetail(const Node* detail, QStringView name)
{
    QString value = textAt(detail, name);
    // The first value that is not empty wins: the one right in detEvento, else that of the first
    // group that has it. Groups are searched one level deep.
    if (value.isEmpty() && detail)
        for (const Node& group : detail->children)
            if (value.isEmpty())
                value = textAt(&group, name);
    return value;
}

ReadingSection eventSection(const Node* inf, FiscalKind kind)
{
    const Node* detail = child(inf, u"detEvento");
    const QString type = textAt(inf, u"tpEvento");
    // An event names its document by one of three elements, depending on its family; the first one
    // with text is taken.
    QString key;
    for (const QStringView element : {u"chNFe", u"chCTe", u"chMDFe"})
        if (key.isEmpty())
            key = textAt(inf, element);
    Section s(QStringLiteral("Evento"));
    // coded() cannot be used, because the name of an event type depends on the family as well as
    // on the code.
    s.add(QStringLiteral("Tipo"), type.isEmpty() ? type : withCode(eventKindName(type, kind), type))
        .add(QStringLiteral("Sequência"), textAt(inf, u"nSeqEvento"))
        .add(QStringLiteral("Data"), dateTime(textAt(inf, u"dhEvento")))
        .add(QStringLiteral("Chave"), groupedKey(key))
        .add(QStringLiteral("Autor"), taxIdOf(inf))
        .add(QStringLiteral("Ambiente"), coded(environmentName, textAt(inf, u"tpAmb")))
        .add(QStringLiteral("Descrição"), eventDetail(detail, u"descEvento"))
        .add(QStringLiteral("Protocolo da autorização"), eventDetail(detail, u"nProt"))
        .add(QStringLiteral("Justificativa"), eventDetail(detail, u"xJust"))
        .add(QStringLiteral("Correção"), eventDetail(detail, u"xCorrecao"))
        .add(QStringLiteral("Condições de uso"), eventDetail(detail, u"xCondUso"))
        .add(QStringLiteral("Data do encerramento"), brazilianDate(eventDetail(detail, u"dtEnc")))
        .add(QStringLiteral("Chave substituta"), groupedKey(eventDetail(detail, u"chNFeRef")));
    // A CT-e's correction letter: each field corrected, with its group and new value.
    const Node* group = detail ? child(detail, u"evCCeCTe") : nullptr;
    // Other events have no such group, and the loop does nothing. A line reads like "rem/xNome =
    // new value", built from group, field and value.
    for (const Node* correction : every(group, u"infCorrecao"))
        s.add(QStringLiteral("Correção"), joinedPresent({textAt(correction, u"grupoAlterado"),
                                                         textAt(correction, u"campoAlterado")},
                                                        QStringLiteral("/")) +
                                              QStringLiteral(" = ") +
                                              textAt(correction, u"valorAlterado"));
    return s.section;
}

ReadingSection summarySection(const Node* root, FiscalKind kind)
{
    const QString type = textAt(root, u"tpEvento");
    QString key;
    for (const QStringView element : {u"chNFe", u"chCTe", u"chMDFe"})
        if (key.isEmpty())
            key = textAt(root, element);
    // One builder for the four summaries: each fills the lines it has elements for. The closing
    // note has a fixed text, so this section is never empty and is kept even when nothing else was
    // found.
    Section s(QStringLiteral("Resumo"));
    s.add(QStringLiteral("Chave"), groupedKey(key))
        .add(QStringLiteral("Emitente"), textAt(root, u"xNome"))
        .add(QStringLiteral("CNPJ/CPF"), taxIdOf(root))
        .add(QStringLiteral("Inscrição estadual"), textAt(root, u"IE"))
        .add(QStringLiteral("Emissão"), dateTime(textAt(root, u"dhEmi")))
        .add(QStringLiteral("Tipo"), coded(operationTypeName, textAt(root, u"tpNF")))
        .add(QStringLiteral("Valor"), money(textAt(root, u"vNF")))
        .add(QStringLiteral("Valor da prestação"), money(textAt(root, u"vTPrest")))
        .add(QStringLiteral("Situação"), coded(summaryStateName, textAt(root, u"cSitNFe")))
        .add(QStringLiteral("Evento"),
             type.isEmpty() ? type
                            : withCode(eventKindName(type, kind == FiscalKind::CteSummary
                                                               ? FiscalKind::CteEvent
                                                               : FiscalKind::NfeEvent),
                                       type))
        .add(QStringLiteral("Descrição"), textAt(root, u"xEvento"))
        .add(QStringLiteral("Sequência"), textAt(root, u"nSeqEvento"))
        .add(QStringLiteral("Data do evento"), dateTime(textAt(root, u"dhEvento")))
        .add(QStringLiteral("Protocolo"), textAt(root, u"nProt"))
        .add(QStringLiteral("Recebimento"), dateTime(textAt(root, u"dhRecbto")))
        .add(QStringLiteral("Observação"), kSummaryNote);
    return s.section;
}

ReadingSection inutilizacaoSection(const Node* inf)
{
    // The state is shown as the code the document writes, without looking up a name.
    Section s(QStringLiteral("Inutilização"));
    s.add(QStringLiteral("Ambiente"), coded(environmentName, textAt(inf, u"tpAmb")))
        .add(QStringLiteral("UF"), textAt(inf, u"cUF"))
        .add(QStringLiteral("Ano"), textAt(inf, u"ano"))
        .add(QStringLiteral("CNPJ"), formatTaxId(textAt(inf, u"CNPJ")))
        .add(QStringLiteral("Modelo"), textAt(inf, u"mod"))
        .add(QStringLiteral("Série"), textAt(inf, u"serie"))
        .add(QStringLiteral("Número inicial"), textAt(inf, u"nNFIni"))
        .add(QStringLiteral("Número final"), textAt(inf, u"nNFFin"))
        .add(QStringLiteral("Justificativa"), textAt(inf, u"xJust"));
    return s.section;
}

} // namespace

namespace {

QString familyName(FiscalKind kind)
{
    // Asked for events only; what is neither of a CT-e nor of an MDF-e is named as an NF-e's.
    return kind == FiscalKind::CteEvent    ? QStringLiteral("CT-e")
           : kind == FiscalKind::MdfeEvent ? QStringLiteral("MDF-e")
                                           : QStringLiteral("NF-e");
}

QString headingOf(const FiscalDocument& d)
{
    if (d.isEvent()) {
        // A name equal to the code means that the code has no name, and "Evento" is then put
        // before it so that the heading does not open with a bare number.
        const QString name = eventKindName(d.eventType, d.kind);
        return (name == d.eventType ? QStringLiteral("Evento ") + name : name) +
               QStringLiteral(" de ") + familyName(d.kind);
    }
    QString heading = d.kindName();
    if (d.isSummary())
        return heading;
    // An NF-e gives a heading like "NF-e nº 123, série 1". An inutilização of 10 to 20 adds " nº
    // 10 a 20"; when both ends are the same number, it is written once.
    if (!d.number.isEmpty())
        heading += QStringLiteral(" nº ") + d.number;
    if (!d.lastNumber.isEmpty() && d.lastNumber != d.number)
        heading += QStringLiteral(" a ") + d.lastNumber;
    if (!d.series.isEmpty())
        heading += QStringLiteral(", série ") + d.series;
    return heading;
}

std::vector<ReadingSection> sectionsOf(const Node& holder, const FiscalDocument& d,
                                       size_t* itemsBefore)
{
    const Node* root = firstChild(&holder);
    // The model's paths start with the root's name.
    const Node* signedElement = at(&holder, d.signedPath);
    std::vector<ReadingSection> sections;
    // The kinds that leave by break share the authorisation section added after the switch. Events
    // and inutilizações return before it, since their answer is titled as a registration, and
    // summaries return because they have no protocol element.
    switch (d.kind) {
    case FiscalKind::Nfe:
        sections = nfeSections(signedElement, itemsBefore);
        break;
    case FiscalKind::Cte:
    case FiscalKind::CteOs:
        sections = cteSections(signedElement);
        break;
    case FiscalKind::Mdfe:
        sections = mdfeSections(signedElement);
        break;
    case FiscalKind::NfeEvent:
    case FiscalKind::CteEvent:
    case FiscalKind::MdfeEvent:
        keep(sections, eventSection(signedElement, d.kind));
        keep(sections, protocolSection(QStringLiteral("Registro"), at(&holder, d.protocolPath), d));
        return sections;
    case FiscalKind::Inutilizacao:
        keep(sections, inutilizacaoSection(signedElement));
        keep(sections, protocolSection(QStringLiteral("Registro"), at(&holder, d.protocolPath), d));
        return sections;
    case FiscalKind::NfeSummary:
    case FiscalKind::EventSummary:
    case FiscalKind::CteSummary:
    case FiscalKind::MdfeSummary:
        keep(sections, summarySection(root, d.kind));
        return sections;
    case FiscalKind::None:
        return sections;
    }
    // A document outside its process has no protocol path, so nothing is looked for.
    if (!d.protocolPath.isEmpty())
        keep(sections,
             protocolSection(QStringLiteral("Autorização"), at(&holder, d.protocolPath), d));
    return sections;
}

// The item that starts at `offset`, read alone; nothing unless a det's start tag stands there.
std::optional<Node> readItem(QStringView text, qsizetype offset)
{
    // An offset is accepted only where a tag opens, since it may have been taken from a text that
    // has changed since.
    if (offset < 0 || offset >= text.size() || text[offset] != u'<')
        return std::nullopt;
    // The name is looked for in at most 64 characters, so that a '<' followed by endless text
    // costs nothing.
    const QStringView rest =
        text.sliced(offset + 1, std::min(text.size() - offset - 1, qsizetype(64)));
    qsizetype end = 0;
    // `<det nItem="1">` stops at the space and gives "det". In "</det>" the slash comes first, the
    // name is empty, and an end tag is refused.
    while (end < rest.size() && !rest[end].isSpace() && rest[end] != u'>' && rest[end] != u'/')
        ++end;
    const QStringView name = rest.first(end);
    if (name.sliced(name.lastIndexOf(u':') + 1) != u"det")
        return std::nullopt;
    // The slice may cut a very long item in the middle. The reader then meets an early end, and
    // the fields read up to there are returned.
    Node holder = readTree(text.sliced(offset, std::min(text.size() - offset, kItemLimit)),
                           QString(), nullptr, true);
    if (holder.children.empty())
        return std::nullopt;
    return std::move(holder.children.front());
}

} // namespace

std::optional<FiscalReading> readFiscalReading(QStringView text)
{
    FiscalReading reading;
    // The whole text is read (totals follow the items), but only a bounded tree is held: the
    // items are passed over, each leaving its offset.
    Node holder;
    // The model does not read beyond its own limit, so sharing one pass is right just for a text
    // that lies wholly within it.
    if (text.size() <= kFiscalReadLimit) {
        // The model reads all of such a text too: one reading gives both.
        FiscalReader model;
        // The item path is passed empty and worked out by readTree, because the kind is not known
        // before the root is read.
        holder = readTree(text, QString(), &reading.items.offsets, false, &model);
        reading.model = model.document();
        if (!reading.model.isKnown())
            return std::nullopt;
    } else {
        std::optional<FiscalDocument> model = readFiscalDocument(text);
        if (!model)
            return std::nullopt;
        reading.model = *model;
        // Here the model comes first, so the item path is known before the tree is built over the
        // whole text.
        holder = readTree(text, itemPathOf(reading.model), &reading.items.offsets, false);
    }
    reading.heading = headingOf(reading.model);
    reading.groupedKey = groupedKey(reading.model.accessKey);
    const bool items = reading.model.kind == FiscalKind::Nfe;
    // `before` is an index into these sections and is set for an NF-e alone. Sections added later
    // must go to the end, as addLinkedEvents does, or the items would be shown in the wrong place.
    reading.sections = sectionsOf(holder, reading.model, &reading.items.before);
    // The twelve titles must keep the order and the number of the cells that readingItemRow
    // returns.
    if (items)
        reading.items.columns = {QStringLiteral("Nº"),          QStringLiteral("Código"),
                                 QStringLiteral("Descrição"),   QStringLiteral("NCM"),
                                 QStringLiteral("CFOP"),        QStringLiteral("Un."),
                                 QStringLiteral("Quantidade"),  QStringLiteral("Valor unitário"),
                                 QStringLiteral("Valor total"), QStringLiteral("BC ICMS"),
                                 QStringLiteral("ICMS"),        QStringLiteral("IPI")};
    return reading;
}

// Gives an empty list when no item starts at `offset`; otherwise twelve cells, with an empty one
// for each value the item lacks.
QStringList readingItemRow(QStringView text, qsizetype offset)
{
    const std::optional<Node> item = readItem(text, offset);
    if (!item)
        return {};
    const Node* product = child(&*item, u"prod");
    // The group inside ICMS is named after the tax situation, so it is taken by its place and not
    // by its name. It may have no base or value, and the cells are then empty.
    const Node* icms = firstChild(at(&*item, u"imposto/ICMS"));
    return {item->itemNumber,
            textAt(product, u"cProd"),
            textAt(product, u"xProd"),
            textAt(product, u"NCM"),
            textAt(product, u"CFOP"),
            textAt(product, u"uCom"),
            quantity(textAt(product, u"qCom")),
            unitMoney(textAt(product, u"vUnCom")),
            money(textAt(product, u"vProd")),
            money(textAt(icms, u"vBC")),
            money(textAt(icms, u"vICMS")),
            money(textAt(&*item, u"imposto/IPI/IPITrib/vIPI"))};
}

namespace {

struct TaxLabel
{
    const char* element;
    const char* label;
    // Whether the value is an amount, to be shown as reais; rates, codes and quantities are shown
    // as written.
    bool money;
};

// The same label can serve several elements: pICMS, pIPI, pPIS and pCOFINS all read "Alíquota
// (%)", because the section's title already names the tax.
const TaxLabel kTaxLabels[] = {
    {"orig", "Origem", false},
    {"CST", "CST", false},
    {"CSOSN", "CSOSN", false},
    {"modBC", "Modalidade da base de cálculo", false},
    {"pRedBC", "Redução da base de cálculo (%)", false},
    {"vBC", "Base de cálculo", true},
    {"pICMS", "Alíquota (%)", false},
    {"vICMS", "Valor do ICMS", true},
    {"vICMSDeson", "ICMS desonerado", true},
    {"motDesICMS", "Motivo da desoneração", false},
    {"vBCFCP", "Base de cálculo do FCP", true},
    {"pFCP", "Alíquota do FCP (%)", false},
    {"vFCP", "Valor do FCP", true},
    {"modBCST", "Modalidade da base de cálculo ST", false},
    {"pMVAST", "Margem de valor agregado ST (%)", false},
    {"pRedBCST", "Redução da base de cálculo ST (%)", false},
    {"vBCST", "Base de cálculo ST", true},
    {"pICMSST", "Alíquota ST (%)", false},
    {"vICMSST", "Valor do ICMS ST", true},
    {"vBCSTRet", "Base de cálculo ST retida", true},
    {"vICMSSTRet", "ICMS ST retido", true},
    {"pCredSN", "Alíquota de crédito do Simples Nacional (%)", false},
    {"vCredICMSSN", "Crédito do Simples Nacional", true},
    {"cEnq", "Código de enquadramento", false},
    {"pIPI", "Alíquota (%)", false},
    {"vIPI", "Valor do IPI", true},
    {"qUnid", "Quantidade", false},
    {"vUnid", "Valor por unidade", true},
    {"pPIS", "Alíquota (%)", false},
    {"vPIS", "Valor do PIS", true},
    {"pCOFINS", "Alíquota (%)", false},
    {"vCOFINS", "Valor da COFINS", true},
    {"qBCProd", "Quantidade", false},
    {"vAliqProd", "Alíquota por unidade", false},
    {"vDespAdu", "Despesas aduaneiras", true},
    {"vII", "Valor do II", true},
    {"vIOF", "Valor do IOF", true},
    {"vTotTrib", "Valor aproximado dos tributos", true},
};

// Every value below `group`, in document order, however deep its subgroups (ICMS/ICMS00/vBC).
void addTaxFields(Section& section, const Node& group)
{
    for (const Node& field : group.children) {
        // An element with children is descended into and leaves no line of its own, so the fields
        // of ICMS/ICMS00 stand right under the title ICMS.
        if (!field.children.empty()) {
            addTaxFields(section, field);
            continue;
        }
        // Stays null for an element not in the table, which is then shown under its own name with
        // its text untouched.
        const TaxLabel* known = nullptr;
        for (const TaxLabel& l : kTaxLabels)
            if (field.name == QLatin1String(l.element))
                known = &l;
        section.add(known ? QString::fromUtf8(known->label) : field.name,
                    known && known->money ? money(field.text) : field.text);
    }
}

} // namespace

std::vector<ReadingSection> readingItemTaxes(QStringView text, qsizetype offset)
{
    const std::optional<Node> item = readItem(text, offset);
    std::vector<ReadingSection> sections;
    if (!item)
        return sections;
    const Node* taxes = child(&*item, u"imposto");
    // Values right under imposto (vTotTrib) are the item's, not one tax's.
    Section own(QStringLiteral("Tributos"));
    if (taxes)
        for (const Node& group : taxes->children) {
            // A group without children is taken for a value. If it is an empty tax group it has no
            // text either, and adds nothing.
            if (group.children.empty()) {
                // addTaxFields reads the children of what it is given, so the single value is
                // wrapped in a nameless node to get the same label and format as the others.
                addTaxFields(own, Node{{}, {}, {}, {group}});
                continue;
            }
            Section s(group.name);
            addTaxFields(s, group);
            keep(sections, s.section);
        }
    keep(sections, own.section);
    return sections;
}

namespace {

// The key's model (its digits 21 and 22): "55" and "65" are the NF-e's family.
bool nfeFamilyKey(const QString& key)
{
    // Counted from zero, the 21st digit is at 20. A key too short to have a model gives fewer
    // characters and matches neither.
    const QStringView model = QStringView(key).mid(20, 2);
    return model == u"55" || model == u"65";
}

// The authority's cStat for an event it registered: linked (134 with a warning, 135), not
// linked (136), or a cancellation out of time (155).
bool registeredStatus(const QString& status)
{
    return status == u"134" || status == u"135" || status == u"136" || status == u"155";
}

bool sameFamilyEvent(const FiscalDocument& document, const FiscalDocument& event)
{
    // The access key is what ties the event to the document. It must be valid, or two empty keys
    // would count as equal. A document that is itself an event, an event's summary or an
    // inutilização takes no linked events.
    return (event.isEvent() || event.kind == FiscalKind::EventSummary) && !document.isEvent() &&
           document.kind != FiscalKind::EventSummary && document.kind != FiscalKind::Inutilizacao &&
           document.accessKeyValid && event.accessKey == document.accessKey;
}

ReadingSection linkedEventPart(const LinkedEvent& linked)
{
    const FiscalDocument& e = linked.event;
    // A summary of an event does not say its family, so the family is read from the key; the name
    // of the event type depends on it. Full events already have the right kind.
    const FiscalKind family =
        e.kind == FiscalKind::EventSummary
            ? (nfeFamilyKey(e.accessKey) ? FiscalKind::NfeEvent : FiscalKind::CteEvent)
            : e.kind;
    const QString name = eventKindName(e.eventType, family);
    Section s(name == e.eventType ? QStringLiteral("Evento ") + name : name);
    s.add(QStringLiteral("Tipo"), withCode(name, e.eventType))
        .add(QStringLiteral("Sequência"), e.eventSequence)
        .add(QStringLiteral("Data"), dateTime(e.issued.text))
        .add(QStringLiteral("Justificativa ou correção"), e.justification)
        .add(QStringLiteral("Registro"), joinedPresent({e.status, e.reason}, QStringLiteral(" ")))
        .add(QStringLiteral("Protocolo"), e.protocol)
        .add(QStringLiteral("Data do registro"), dateTime(e.protocolDate.text))
        .add(QStringLiteral("Assinatura"), linked.signatureWords);
    return s.section;
}

} // namespace

bool cancelsItsDocument(const FiscalDocument& event)
{
    // The code 110112 counts as a cancellation only on an NF-e's family, told by the kind of a
    // full event and by the key of a summary; elsewhere the same code is not taken for one.
    // Whether the cancellation was registered is not asked here.
    return event.eventType == u"110111" ||
           (event.eventType == u"110112" &&
            (event.kind == FiscalKind::NfeEvent ||
             (event.kind == FiscalKind::EventSummary && nfeFamilyKey(event.accessKey))));
}

bool isRegisteredCancellation(const FiscalDocument& event)
{
    // The registration must name this very event: a registration of another event on the key
    // (a correction's) put beside a cancellation that was only asked for registers nothing.
    return event.isEvent() && cancelsItsDocument(event) && registeredStatus(event.status) &&
           event.protocolCount == 1 && event.protocolKey == event.accessKey &&
           event.protocolEventType == event.eventType;
}

// Expects a finished reading and takes the events by value, because it removes and reorders them.
// Without an event for this document the reading is left as it was.
void addLinkedEvents(FiscalReading& reading, std::vector<LinkedEvent> events)
{
    std::erase_if(events, [&reading](const LinkedEvent& linked) {
        return !sameFamilyEvent(reading.model, linked.event);
    });
    if (events.empty())
        return;
    // Dates compare as moments, so different offsets do not upset the order. Events of the same
    // moment go by their sequence as a number, which puts 10 after 9, and events equal in both
    // keep the order they came in.
    std::stable_sort(events.begin(), events.end(), [](const LinkedEvent& a, const LinkedEvent& b) {
        const QDateTime at = parseFiscalDate(a.event.issued.text);
        const QDateTime bt = parseFiscalDate(b.event.issued.text);
        if (at != bt)
            return at < bt;
        return a.event.eventSequence.toInt() < b.event.eventSequence.toInt();
    });
    ReadingSection section{QStringLiteral("Eventos nesta resposta"), {}, {}};
    // Both point into `events`, which is neither sorted nor changed from here on. Each keeps the
    // first cancellation of its sort, the earliest after the sorting.
    const LinkedEvent* confirmed = nullptr;
    const LinkedEvent* unconfirmed = nullptr;
    for (const LinkedEvent& linked : events) {
        // Each linked event is listed, whether or not it cancels and whatever its signature; the
        // tests below decide the notice alone.
        section.parts.push_back(linkedEventPart(linked));
        if (!cancelsItsDocument(linked.event))
            continue;
        // Cancelled only by a registered cancellation whose own signature holds: anyone can put
        // an event, or a summary, beside a document in a text.
        if (isRegisteredCancellation(linked.event) && linked.signatureValid) {
            // A second confirmed cancellation is passed over here, and must not fall through to be
            // taken for an unconfirmed one.
            if (!confirmed)
                confirmed = &linked;
        } else if (!unconfirmed) {
            unconfirmed = &linked;
        }
    }
    // A confirmed cancellation wins over an unconfirmed one, whatever their order. It alone
    // changes the heading as well as the notice.
    if (confirmed) {
        const FiscalDocument& e = confirmed->event;
        QString notice = QStringLiteral("Documento cancelado: cancelamento registrado");
        if (const QString at = dateTime(e.protocolDate.text); !at.isEmpty())
            notice += QStringLiteral(" em ") + at;
        if (!e.protocol.isEmpty())
            notice += QStringLiteral(", protocolo ") + e.protocol;
        // arg() applies to the last literal and not to the whole notice, so a percent sign in the
        // protocol's text is not mistaken for a place to fill.
        reading.notice =
            notice + QStringLiteral(" (assinatura do evento: %1).").arg(confirmed->signatureWords);
        reading.heading += QStringLiteral(" — cancelamento registrado");
    } else if (unconfirmed) {
        // The notice says why the cancellation is not believed, with the authority's status and
        // the words on the signature. Each has a fallback, so that neither place in the sentence
        // is blank.
        const FiscalDocument& e = unconfirmed->event;
        const QString registration = joinedPresent({e.status, e.reason}, QStringLiteral(" "));
        // Both values are given to one arg() call, which fills the places in a single pass: a "%2"
        // inside the authority's text is left alone, where two calls in a row would replace it.
        reading.notice =
            QStringLiteral("Esta resposta traz um cancelamento deste documento que não se confirma "
                           "(registro: %1; assinatura do evento: %2).")
                .arg(registration.isEmpty() ? QStringLiteral("nenhum") : registration,
                     unconfirmed->signatureWords.isEmpty() ? QStringLiteral("não verificada")
                                                           : unconfirmed->signatureWords);
    }
    // Goes after the document's own sections, which keeps the index of the items right.
    reading.sections.push_back(std::move(section));
}
