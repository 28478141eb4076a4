/*
 * Turns the XML of a fiscal document into a flat record of strings, and that record into one line
 * of Portuguese text. summarizeDocument feeds the text to QXmlStreamReader in parts, picks a
 * family of rules by the root element and passes the tokens on to Reader. Reader keeps the path of
 * open elements and, at each end tag, stores the text gathered in the field chosen by the
 * element's name and its parent's. The payer of a CT-e is settled only after the loop, because its
 * role and the parties are separate elements. summaryLine then formats the record, leaving
 * unexpected values as written.
 */
#include "documentsummary.h"

#include <QXmlStreamReader>

#include <algorithm>
#include <array>
#include <vector>

namespace {

// The text reaches the reader this much at a time.
constexpr qsizetype kFeed = 256 * 1024;
// No field is longer; a longer text is cut (a name of a few hundred characters at most).
constexpr qsizetype kFieldLimit = 1000;

// Chooses the rules in Reader::field: Summary reads the root's children, Event the infEvento,
// detEvento and retEvento parts, and Document goes by the direct parent.
enum class Family { Document, Summary, Event };

struct Root
{
    const char16_t* name;
    // Shown to the user, but also compared literally in Reader::field and summaryLine: changing
    // "NF-e" or "CT-e" here alone would change which fields are read and how they are labelled.
    const char16_t* kind;
    Family family;
};

constexpr std::array kRoots = {
    Root{u"nfeProc", u"NF-e", Family::Document},
    Root{u"NFe", u"NF-e", Family::Document},
    Root{u"cteProc", u"CT-e", Family::Document},
    Root{u"CTe", u"CT-e", Family::Document},
    Root{u"mdfeProc", u"MDF-e", Family::Document},
    Root{u"MDFe", u"MDF-e", Family::Document},
    Root{u"resNFe", u"Resumo de NF-e", Family::Summary},
    Root{u"resEvento", u"Resumo de evento", Family::Summary},
    Root{u"procEventoNFe", u"Evento de NF-e", Family::Event},
    Root{u"procEventoCTe", u"Evento de CT-e", Family::Event},
    Root{u"procEventoMDFe", u"Evento de MDF-e", Family::Event},
};

bool oneOf(QStringView name, std::initializer_list<QStringView> names)
{
    return std::find(names.begin(), names.end(), name) != names.end();
}

bool isTaxId(QStringView name)
{
    return oneOf(name, {u"CNPJ", u"CPF", u"idEstrangeiro"});
}

// The parties of a CT-e, one of which is its tomador.
struct Party
{
    QString name;
    QString id;
};

// Writes into the caller's summary through a reference, so the summary must outlive it and have
// its kind set before the first end tag, since field() reads it.
class Reader
{
public:
    Reader(Family family, DocumentSummary& summary)
        : family_(family)
        , s_(summary)
    {
    }

    void start(QStringView name, const QXmlStreamAttributes& attributes)
    {
        path_.push_back(name.toString());
        // Text is dropped at each tag, so an element keeps only what follows its last child:
        // <a>x<b>y</b>z</a> gives "y" for b and "z" for a.
        text_.clear();
        if (oneOf(name, {u"infNFe", u"infCte", u"infMDFe"}) && s_.accessKey.isEmpty()) {
            QStringView id = attributes.value(QLatin1String("Id"));
            // The Id carries a prefix before the key: "NFe3524" becomes "3524". An Id without
            // digits leaves the key empty, so a later chNFe or its like can still fill it.
            while (!id.isEmpty() && !id.front().isDigit())
                id = id.sliced(1);
            s_.accessKey = id.toString();
        }
    }

    void characters(QStringView text)
    {
        // The reader may deliver one text in several pieces, hence the append. With 990 characters
        // held and 50 arriving, 10 are taken and the rest dropped.
        if (text_.size() < kFieldLimit)
            text_.append(text.first(std::min(text.size(), kFieldLimit - text_.size())));
    }

    void end()
    {
        if (!path_.empty()) {
            // Called before the pop, so path_ still ends with the closing element and a child of
            // the root sees a path of two. The root itself has an empty parent.
            field(path_.back(),
                  path_.size() > 1 ? QStringView(path_[path_.size() - 2]) : QStringView());
            path_.pop_back();
        }
        text_.clear();
    }

    void finish()
    {
        // A CT-e names its tomador by role (toma3) or in full (toma4).
        if (tomaRole_ >= 0 && tomaRole_ < 4 && s_.recipientName.isEmpty()) {
            s_.recipientName = parties_[size_t(tomaRole_)].name;
            s_.recipientId = parties_[size_t(tomaRole_)].id;
        }
    }

private:
    void set(QString& field)
    {
        // The first value that is not blank stays; a text of whitespace only leaves the field open
        // for a later element.
        if (field.isEmpty())
            field = text_.trimmed();
    }

    bool inside(QStringView name) const
    {
        return std::any_of(path_.begin(), path_.end(), [&](const QString& p) { return p == name; });
    }

    void field(QStringView leaf, QStringView parent)
    {
        if (family_ == Family::Summary) {
            // resNFe and resEvento: their fields are the root's children.
            if (path_.size() != 2)
                return;
            if (oneOf(leaf, {u"chNFe", u"chCTe", u"chMDFe"}))
                set(s_.accessKey);
            else if (isTaxId(leaf))
                set(s_.issuerId);
            else if (leaf == u"xNome")
                set(s_.issuerName);
            else if (oneOf(leaf, {u"dhEmi", u"dhEvento"}))
                set(s_.issued);
            else if (leaf == u"vNF")
                set(s_.total);
            else if (leaf == u"nProt")
                set(s_.protocol);
            else if (leaf == u"tpEvento")
                set(s_.eventType);
            else if (leaf == u"xEvento")
                set(s_.eventName);
            else if (leaf == u"nSeqEvento")
                set(s_.eventSequence);
            return;
        }
        // Must come before the event rules: an infEvento within retEvento would otherwise be read
        // as the event itself. Those rules take no nProt, so one directly under detEvento is not
        // mistaken for the event's own protocol.
        if (parent == u"infProt" || (family_ == Family::Event && inside(u"retEvento"))) {
            if (leaf == u"cStat")
                set(s_.status);
            else if (leaf == u"xMotivo")
                set(s_.reason);
            else if (leaf == u"nProt")
                set(s_.protocol);
            else if (oneOf(leaf, {u"chNFe", u"chCTe", u"chMDFe"}))
                set(s_.accessKey);
            else if (leaf == u"xEvento")
                set(s_.eventName);
            return;
        }
        if (family_ == Family::Event) {
            if (parent != u"infEvento" && parent != u"detEvento")
                return;
            if (oneOf(leaf, {u"chNFe", u"chCTe", u"chMDFe"}))
                set(s_.accessKey);
            else if (isTaxId(leaf))
                set(s_.issuerId);
            else if (leaf == u"dhEvento")
                set(s_.issued);
            else if (leaf == u"tpEvento")
                set(s_.eventType);
            else if (leaf == u"nSeqEvento")
                set(s_.eventSequence);
            else if (leaf == u"descEvento")
                set(s_.eventName);
            return;
        }
        // Only the direct parent counts from here on, so an xNome nested deeper within emit is not
        // taken for the issuer's name.
        if (parent == u"ide") {
            if (oneOf(leaf, {u"nNF", u"nCT", u"nMDF"}))
                set(s_.number);
            else if (leaf == u"serie")
                set(s_.series);
            else if (oneOf(leaf, {u"dhEmi", u"dEmi"}))
                set(s_.issued);
        } else if (parent == u"emit") {
            if (leaf == u"xNome")
                set(s_.issuerName);
            else if (isTaxId(leaf))
                set(s_.issuerId);
        } else if (parent == u"dest" && s_.kind == u"NF-e") {
            // Reached for an NF-e only: the dest of a CT-e is just one of the candidate parties
            // and goes to the branch further down.
            if (leaf == u"xNome")
                set(s_.recipientName);
            else if (isTaxId(leaf))
                set(s_.recipientId);
        } else if (oneOf(parent, {u"toma3", u"toma03"}) && leaf == u"toma") {
            bool ok = false;
            const int role = text_.trimmed().toInt(&ok);
            // A text that is no number counts as no role; the range is checked in finish().
            tomaRole_ = ok ? role : -1;
        } else if (oneOf(parent, {u"toma4", u"toma04"})) {
            if (leaf == u"xNome")
                set(s_.recipientName);
            else if (isTaxId(leaf))
                set(s_.recipientId);
        } else if (s_.kind == u"CT-e" && oneOf(parent, {u"rem", u"exped", u"receb", u"dest"})) {
            // The order is that of the toma codes, 0 for rem to 3 for dest, because finish() uses
            // the code as the index into parties_.
            static constexpr std::array<QStringView, 4> kRoles = {u"rem", u"exped", u"receb",
                                                                  u"dest"};
            // The search cannot fail, as the branch was entered with one of these same four names.
            Party& party =
                parties_[size_t(std::find(kRoles.begin(), kRoles.end(), parent) - kRoles.begin())];
            if (leaf == u"xNome")
                set(party.name);
            else if (isTaxId(leaf))
                set(party.id);
        } else if ((parent == u"ICMSTot" && leaf == u"vNF") ||
                   (parent == u"vPrest" && leaf == u"vTPrest") ||
                   (parent == u"tot" && leaf == u"vCarga")) {
            set(s_.total);
        }
    }

    Family family_;
    DocumentSummary& s_;
    // Names of the open elements, the root first.
    std::vector<QString> path_;
    QString text_;
    std::array<Party, 4> parties_;
    // -1 while no usable role has been read.
    int tomaRole_ = -1;
};

QString joined(const QStringList& parts)
{
    QStringList kept;
    for (const QString& p : parts)
        if (!p.isEmpty())
            kept << p;
    return kept.join(QStringLiteral(" · "));
}

QString party(const QString& label, const QString& name, const QString& id)
{
    // An empty result makes joined() leave the whole part out, label included.
    if (name.isEmpty() && id.isEmpty())
        return {};
    // Judged by length alone; an id of another length, such as a foreign one, is shown without a
    // label.
    const QString idLabel = id.size() == 11   ? QStringLiteral("CPF ")
                            : id.size() == 14 ? QStringLiteral("CNPJ ")
                                              : QString();
    QString text = label + QStringLiteral(": ") + name;
    if (!id.isEmpty())
        text += (name.isEmpty() ? QString() : QStringLiteral(", ")) + idLabel + maskedTaxId(id);
    return text;
}

} // namespace

std::optional<DocumentSummary> summarizeDocument(QStringView text, qsizetype readLimit)
{
    // A negative limit counts as 0: nothing is fed and there is no summary.
    const qsizetype limit = std::min(text.size(), std::max<qsizetype>(readLimit, 0));
    QXmlStreamReader xml;
    qsizetype fed = 0;
    DocumentSummary summary;
    // Declared after summary, which it refers to, so that it is destroyed first.
    std::optional<Reader> reader;
    for (;;) {
        const QXmlStreamReader::TokenType token = xml.readNext();
        if (xml.hasError()) {
            // Running out of data is how the reader asks for more, and it resumes after addData.
            // Any other error, or the same one once the limit is reached, ends the loop with what
            // was found so far.
            if (xml.error() != QXmlStreamReader::PrematureEndOfDocumentError || fed >= limit)
                break;
            qsizetype end = std::min(limit, fed + kFeed);
            // Keeps a surrogate pair in one part. As end is below limit, one more character is
            // there to take.
            if (end < limit && text[end - 1].isHighSurrogate())
                ++end;
            xml.addData(text.sliced(fed, end - fed).toString());
            fed = end;
            continue;
        }
        // A DTD can only stand before the root, so a document with one ends here without a
        // summary.
        if (token == QXmlStreamReader::DTD || token == QXmlStreamReader::EndDocument)
            break;
        if (token == QXmlStreamReader::StartElement) {
            if (!reader) {
                const auto root = std::find_if(kRoots.begin(), kRoots.end(), [&](const Root& r) {
                    return xml.name() == QStringView(r.name);
                });
                // Other XML is given up at its first element, without reading the rest.
                if (root == kRoots.end())
                    return std::nullopt;
                summary.root = QString::fromUtf16(root->name);
                summary.kind = QString::fromUtf16(root->kind);
                reader.emplace(root->family, summary);
            }
            reader->start(xml.name(), xml.attributes());
        } else if (token == QXmlStreamReader::Characters && reader) {
            reader->characters(xml.text());
        } else if (token == QXmlStreamReader::EndElement && reader) {
            reader->end();
        }
    }
    if (!reader)
        return std::nullopt;
    // Needed after an early stop too, so that a text cut short still gets its payer if the role
    // and the party were read.
    reader->finish();
    return summary;
}

QString summaryLine(const DocumentSummary& s)
{
    // Number 123 and series 1 give "NF-e nº 123, série 1"; the event fields are appended in the
    // same way, each only when present.
    QString kind = s.kind;
    if (!s.number.isEmpty())
        kind += QStringLiteral(" nº ") + s.number;
    if (!s.series.isEmpty())
        kind += QStringLiteral(", série ") + s.series;
    if (!s.eventType.isEmpty())
        kind += QLatin1Char(' ') + s.eventType;
    if (!s.eventName.isEmpty())
        kind += QLatin1Char(' ') + s.eventName;
    if (!s.eventSequence.isEmpty())
        kind += QStringLiteral(", sequência ") + s.eventSequence;

    // A resNFe is no event, so it keeps the labels "Emitente" and "Emissão".
    const bool event = s.root.startsWith(u"procEvento") || s.root == u"resEvento";
    const QString totalLabel = s.kind == u"CT-e"    ? QStringLiteral("Prestação ")
                               : s.kind == u"MDF-e" ? QStringLiteral("Carga ")
                                                    : QStringLiteral("Total ");
    QString authorization;
    // Trimming removes the joining space when only one of the two is there. Status 100, reason
    // "Autorizado" and protocol 135 give "100 Autorizado, protocolo 135"; the protocol alone gives
    // "Protocolo 135".
    if (!s.status.isEmpty() || !s.reason.isEmpty())
        authorization = (s.status + QLatin1Char(' ') + s.reason).trimmed();
    if (!s.protocol.isEmpty())
        authorization += (authorization.isEmpty() ? QStringLiteral("Protocolo ")
                                                  : QStringLiteral(", protocolo ")) +
                         s.protocol;
    return joined({
        kind,
        s.accessKey.isEmpty() ? QString() : QStringLiteral("Chave ") + s.accessKey,
        party(event ? QStringLiteral("Autor") : QStringLiteral("Emitente"), s.issuerName,
              s.issuerId),
        party(s.kind == u"CT-e" ? QStringLiteral("Tomador") : QStringLiteral("Destinatário"),
              s.recipientName, s.recipientId),
        s.issued.isEmpty() ? QString()
                           : (event ? QStringLiteral("Data ") : QStringLiteral("Emissão ")) +
                                 brazilianDate(s.issued),
        s.total.isEmpty() ? QString() : totalLabel + reais(s.total),
        authorization,
    });
}

QString maskedTaxId(QStringView id)
{
    const QString s = id.toString();
    // "12345678000195" becomes "12.345.678/0001-95". The characters are not checked, so a CNPJ
    // with letters is grouped as well, whereas eleven characters must all be digits.
    if (s.size() == 14)
        return s.first(2) + u'.' + s.sliced(2, 3) + u'.' + s.sliced(5, 3) + u'/' + s.sliced(8, 4) +
               u'-' + s.sliced(12, 2);
    if (s.size() == 11 && std::all_of(s.begin(), s.end(), [](QChar c) { return c.isDigit(); }))
        return s.first(3) + u'.' + s.sliced(3, 3) + u'.' + s.sliced(6, 3) + u'-' + s.sliced(9, 2);
    return s;
}

QString brazilianDate(QStringView iso)
{
    auto digits = [&](qsizetype from, qsizetype n) {
        const QStringView part = iso.sliced(from, n);
        return std::all_of(part.begin(), part.end(), [](QChar c) { return c.isDigit(); });
    };
    // The length test has to come first, since indexing and sliced() need the characters to exist.
    // Only the shape is checked, not whether the month or day exists.
    if (iso.size() < 10 || iso[4] != u'-' || iso[7] != u'-' || !digits(0, 4) || !digits(5, 2) ||
        !digits(8, 2))
        return iso.toString();
    // The time and its zone are dropped without conversion, so the day shown is the one written.
    return iso.sliced(8, 2).toString() + u'/' + iso.sliced(5, 2).toString() + u'/' +
           iso.first(4).toString();
}

QString reais(QStringView decimal)
{
    const qsizetype point = decimal.indexOf(u'.');
    const QStringView whole = point < 0 ? decimal : decimal.first(point);
    QStringView cents = point < 0 ? QStringView() : decimal.sliced(point + 1);
    auto allDigits = [](QStringView v) {
        return std::all_of(v.begin(), v.end(), [](QChar c) { return c.isDigit(); });
    };
    // More than two decimals, a sign or a second point returns the text untouched: "1.005" is not
    // rounded. "12." passes and ends in ",00".
    if (whole.isEmpty() || !allDigits(whole) || !allDigits(cents) || cents.size() > 2)
        return decimal.toString();
    QString grouped;
    for (qsizetype i = 0; i < whole.size(); ++i) {
        // A point goes in wherever a multiple of three digits remains: in "1234567" before the 2
        // and the 5, giving "1.234.567".
        if (i > 0 && (whole.size() - i) % 3 == 0)
            grouped += u'.';
        grouped += whole[i];
    }
    QString c = cents.toString();
    // Pads on the right, as these are decimals: "5" means 50 cents, and no decimals give "00".
    while (c.size() < 2)
        c += u'0';
    return QStringLiteral("R$ ") + grouped + u',' + c;
}
