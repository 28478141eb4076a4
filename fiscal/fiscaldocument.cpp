/*
 * Pulls the fields of a fiscal document out of its XML in one forward pass, without building a
 * tree. FiscalReader takes start, text and end events in document order, keeps the path of the
 * open element and looks it up in the table chosen by the root's name; document() then settles
 * what needs several fields together, such as the key and a CT-e's tomador. readFiscalDocument
 * drives it from a text through Qt's stream reader. The FiscalDocument methods work on the
 * finished values: they name the kind, look for contradictions between kind, model and key, and
 * choose the date that counts.
 */
#include "fiscaldocument.h"

#include "fiscalpaths_p.h"
#include "taxid.h"
#include "xml/markupbounds.h"

#include <QHash>
#include <QSet>
#include <QStringList>
#include <QXmlStreamReader>

#include <algorithm>
#include <vector>

namespace {

// No field is held longer; a longer text is cut (a name of a few hundred characters at most).
constexpr qsizetype kFieldLimit = 1000;
// The text reaches Qt's reader this much at a time.
constexpr qsizetype kFeed = 256 * 1024;

// What stands before the 44 characters of the key in a signed element's Id; accessKey() strips it.
const QString kIdPrefixes[] = {QStringLiteral("NFe"), QStringLiteral("CTe"),
                               QStringLiteral("MDFe")};

} // namespace

// Everything that changes while events come in. `path`, `lengths` and `unwanted` must move in
// step: each start element either adds one entry to `lengths` or one to `unwanted`, and its end
// takes the same one back.
struct FiscalReader::State
{
    // Null until a root of the model has been seen; the other methods use it only after that.
    const KindPaths* kind = nullptr;
    bool refused = false; // the root is none of the model's
    FiscalDocument doc;
    QString path;
    std::vector<qsizetype> lengths; // of `path` before each open element
    // The field whose text is being read, and the depth of its element.
    std::optional<Field> reading;
    size_t readingDepth = 0;
    QString text;
    // A CT-e's possible tomadores, indexed by role: 0 sender, 1 dispatcher, 2 receiver, 3
    // recipient.
    std::array<FiscalParty, 4> parties;
    FiscalField tomaRole;
    bool atSigned = false;
    bool atProtocol = false;
    // Below an element that nothing of the model lies under, only the depth is counted: a deep
    // document costs no path per element.
    bool inUnwanted = false;
    // Counts the open elements below the first unwanted one; that one itself is still in `path`
    // and `lengths`.
    int unwanted = 0;

    void store(Field field, QString value);
    bool storeParty(Field field, const QString& value);
};

namespace {

// The first value that is not empty wins; repeats go unnoticed.
void keep(QString& into, const QString& value)
{
    if (into.isEmpty())
        into = value;
}

// The first value wins even if it is empty, and repeats are counted, so that a user of the field
// can refuse one that appears twice, as judged() does.
void keep(FiscalField& into, const QString& value)
{
    if (into.count++ == 0)
        into.text = value;
}

} // namespace

// The fields that name a party (issuer, recipient, a CT-e's parties); false for the others.
bool FiscalReader::State::storeParty(Field field, const QString& value)
{
    // The arithmetic needs PartyName, PartyCnpj and PartyCpf each to start a run of four
    // enumerators in the order of `parties`, with the CPF run right after the CNPJ one. PartyCnpj
    // + 2, for example, sets the id of parties[2], the receiver.
    const int f = int(field);
    if (f >= int(Field::PartyName) && f < int(Field::PartyName) + 4) {
        keep(parties[size_t(f - int(Field::PartyName))].name, value);
        return true;
    }
    // Number and kind are set together and only while no number is held, so a CPF that follows a
    // CNPJ cannot relabel it.
    auto id = [&](FiscalParty& p, const QString& kindName) {
        if (p.id.isEmpty()) {
            p.id = value;
            p.idKind = kindName;
        }
        return true;
    };
    if (f >= int(Field::PartyCnpj) && f < int(Field::PartyCpf) + 4) {
        const bool cnpj = f < int(Field::PartyCpf);
        return id(parties[size_t(f - int(cnpj ? Field::PartyCnpj : Field::PartyCpf))],
                  cnpj ? QStringLiteral("CNPJ") : QStringLiteral("CPF"));
    }
    FiscalDocument& d = doc;
    switch (field) {
    case Field::IssuerName:
        keep(d.issuer.name, value);
        return true;
    case Field::IssuerCnpj:
        return id(d.issuer, QStringLiteral("CNPJ"));
    case Field::IssuerCpf:
        return id(d.issuer, QStringLiteral("CPF"));
    case Field::IssuerForeign:
        // A foreign id has no kind name, as it is neither a CNPJ nor a CPF.
        return id(d.issuer, QString());
    case Field::RecipientName:
        keep(d.recipient.name, value);
        return true;
    case Field::RecipientCnpj:
        return id(d.recipient, QStringLiteral("CNPJ"));
    case Field::RecipientCpf:
        return id(d.recipient, QStringLiteral("CPF"));
    case Field::RecipientForeign:
        return id(d.recipient, QString());
    default:
        return false;
    }
}

void FiscalReader::State::store(Field field, QString value)
{
    // Trimming comes first, so a field of blanks only counts as empty.
    value = value.trimmed();
    if (storeParty(field, value))
        return;
    FiscalDocument& d = doc;
    switch (field) {
    case Field::Model:
        return keep(d.model, value);
    case Field::Series:
        return keep(d.series, value);
    case Field::Number:
        return keep(d.number, value);
    case Field::LastNumber:
        return keep(d.lastNumber, value);
    case Field::Date:
        return keep(d.issued, value);
    case Field::Total:
        return keep(d.total, value);
    case Field::Key:
        return keep(d.accessKey, value);
    case Field::KeyNFe:
    case Field::KeyCTe:
    case Field::KeyMDFe:
        // Remembers which element the key came from, under the same condition that lets keep()
        // take the key below; it must therefore run before it. kindProblem() compares the name
        // with the one the kind of event calls for.
        if (d.accessKey.isEmpty())
            d.keyElement = field == Field::KeyNFe   ? QStringLiteral("chNFe")
                           : field == Field::KeyCTe ? QStringLiteral("chCTe")
                                                    : QStringLiteral("chMDFe");
        return keep(d.accessKey, value);
    case Field::ProtocolKey:
        return keep(d.protocolKey, value);
    case Field::ProtocolEventType:
        return keep(d.protocolEventType, value);
    case Field::TomaRole:
        return keep(tomaRole, value);
    case Field::Status:
        return keep(d.status, value);
    case Field::Reason:
        return keep(d.reason, value);
    case Field::Protocol:
        return keep(d.protocol, value);
    case Field::ProtocolDate:
        return keep(d.protocolDate, value);
    case Field::EventType:
        return keep(d.eventType, value);
    case Field::EventName:
        return keep(d.eventName, value);
    case Field::EventSequence:
        return keep(d.eventSequence, value);
    case Field::Justification:
        return keep(d.justification, value);
    default:
        return;
    }
}

FiscalReader::FiscalReader()
    : state_(std::make_unique<State>())
{
}

FiscalReader::~FiscalReader() = default;

// False tells the caller to stop: the root is unknown, or a second root has begun. A refusal is
// final, and later calls return false at once.
bool FiscalReader::startElement(QStringView localName, std::optional<QStringView> id)
{
    State& s = *state_;
    if (s.refused)
        return false;
    // Both flags speak of the element just started, so the next start or end clears them; ask
    // atSignedElement() and atProtocol() right after this call.
    s.atSigned = s.atProtocol = false;
    if (s.inUnwanted) {
        ++s.unwanted;
        return true;
    }
    if (s.lengths.empty() && !s.kind) {
        const auto& table = kindPaths();
        // Only the local name decides, so a namespace prefix on the root makes no difference.
        const auto found = std::find_if(table.begin(), table.end(),
                                        [&](const auto& k) { return k.first == localName; });
        if (found == table.end()) {
            s.refused = true;
            return false;
        }
        s.kind = &found->second;
        s.doc.kind = s.kind->kind;
        s.doc.root = localName.toString();
        s.doc.signedPath = s.kind->signedPath;
        s.doc.protocolPath = s.kind->protocolPath;
    } else if (s.lengths.empty()) {
        return false; // a second root: not XML, and nothing of the model
    }
    // The length is taken before the separator is added, so that the end removes both: with "a"
    // open, starting "b" stores 1 and makes "a/b", and truncating to 1 gives "a" again.
    s.lengths.push_back(s.path.size());
    if (!s.path.isEmpty())
        s.path += QLatin1Char('/');
    s.path += localName;
    if (s.path == s.kind->signedPath) {
        s.atSigned = true;
        // Only the first signed element gives its Id, but all are counted, which lets a document
        // with several be told apart.
        if (s.doc.signedCount++ == 0 && id) {
            s.doc.hasId = true;
            s.doc.id = id->toString();
        }
    } else if (!s.kind->protocolPath.isEmpty() && s.path == s.kind->protocolPath) {
        s.atProtocol = true;
        ++s.doc.protocolCount;
    }
    if (const auto field = s.kind->fields.constFind(s.path); field != s.kind->fields.constEnd()) {
        s.reading = *field;
        // Taken after the push, so it equals the size of `lengths` whenever the field's own
        // element is the innermost open one.
        s.readingDepth = s.lengths.size();
        s.text.clear();
    } else if (!s.atSigned && !s.atProtocol && !s.kind->ancestors.contains(s.path)) {
        s.inUnwanted = true;
    }
    return true;
}

void FiscalReader::characters(QStringView text)
{
    State& s = *state_;
    // Text may arrive in pieces. With 990 characters held and 50 coming, 10 are added and the rest
    // is dropped.
    if (wantsText())
        s.text.append(text.first(std::min(text.size(), kFieldLimit - s.text.size())));
}

bool FiscalReader::wantsChildren() const
{
    const State& s = *state_;
    // False exactly while inside an unwanted element, where no child can matter.
    return !s.inUnwanted || wantsText();
}

bool FiscalReader::wantsText() const
{
    const State& s = *state_;
    // Only text directly in the field's element counts; that of an element nested in it lies
    // deeper and is ignored.
    return s.reading && !s.inUnwanted && s.readingDepth == s.lengths.size() &&
           s.text.size() < kFieldLimit;
}

void FiscalReader::endElement()
{
    State& s = *state_;
    // Undoes the starts in reverse: for an unwanted element with a child and a grandchild, the
    // first two ends bring the count from 2 to 0, and the third reaches the code below, which
    // clears the state and removes the element from the path.
    if (s.unwanted > 0) {
        --s.unwanted;
        return;
    }
    s.inUnwanted = false;
    if (s.lengths.empty())
        return;
    // Must come before the pop, while the depth still includes the field's element.
    if (s.reading && s.readingDepth == s.lengths.size()) {
        s.store(*s.reading, s.text);
        s.reading.reset();
    }
    s.path.truncate(s.lengths.back());
    s.lengths.pop_back();
    s.atSigned = s.atProtocol = false;
}

bool FiscalReader::atSignedElement() const
{
    return state_->atSigned;
}

bool FiscalReader::atProtocol() const
{
    return state_->atProtocol;
}

// The key written in the document, or else the one its signed element's Id carries.
QString FiscalReader::accessKey() const
{
    const FiscalDocument& d = state_->doc;
    // The Id of an event or an inutilização is not read as a key, so those have only what is
    // written in their fields.
    if (!d.accessKey.isEmpty() || !d.hasId || d.kind == FiscalKind::Inutilizacao || d.isEvent())
        return d.accessKey;
    // The length must fit exactly: "NFe" and a key make 47 characters, "MDFe" and a key 48.
    // Whether the 44 are a valid key is judged in document().
    for (const QString& prefix : kIdPrefixes)
        if (d.id.startsWith(prefix) && d.id.size() == prefix.size() + 44)
            return d.id.sliced(prefix.size());
    return {};
}

// Works on a copy and can be called at any point; the values that depend on several fields are
// worked out anew each time.
FiscalDocument FiscalReader::document() const
{
    const State& s = *state_;
    FiscalDocument d = s.doc;
    if (!s.kind)
        return FiscalDocument();
    // A CT-e names its tomador by role (toma3: 0 sender, 1 dispatcher, 2 receiver, 3 recipient)
    // or in full (toma4).
    if (d.recipient.isEmpty() && s.tomaRole.count == 1) {
        bool ok = false;
        const int role = s.tomaRole.text.toInt(&ok);
        // Role "4" refers to a tomador written in full, so it selects none of the four and the
        // recipient stays as it was read.
        if (ok && role >= 0 && role < 4)
            d.recipient = s.parties[size_t(role)];
    }
    d.accessKey = accessKey();
    d.accessKeyValid = isValidAccessKey(d.accessKey);
    return d;
}

bool FiscalDocument::isSummary() const
{
    return kind == FiscalKind::NfeSummary || kind == FiscalKind::EventSummary ||
           kind == FiscalKind::CteSummary || kind == FiscalKind::MdfeSummary;
}

// A summary is exempt from the signature; every other known kind needs one.
bool FiscalDocument::mustBeSigned() const
{
    return isKnown() && !isSummary();
}

bool FiscalDocument::isEvent() const
{
    return kind == FiscalKind::NfeEvent || kind == FiscalKind::CteEvent ||
           kind == FiscalKind::MdfeEvent;
}

QString FiscalDocument::kindName() const
{
    switch (kind) {
    case FiscalKind::None:
        return {};
    case FiscalKind::Nfe:
        // NF-e and NFC-e share one kind here, and only the model tells them apart.
        return model == u"65" ? QStringLiteral("NFC-e") : QStringLiteral("NF-e");
    case FiscalKind::Cte:
        return QStringLiteral("CT-e");
    case FiscalKind::CteOs:
        return QStringLiteral("CT-e OS");
    case FiscalKind::Mdfe:
        return QStringLiteral("MDF-e");
    case FiscalKind::NfeEvent:
        return QStringLiteral("Evento de NF-e");
    case FiscalKind::CteEvent:
        return QStringLiteral("Evento de CT-e");
    case FiscalKind::MdfeEvent:
        return QStringLiteral("Evento de MDF-e");
    case FiscalKind::Inutilizacao:
        return QStringLiteral("Inutilização de NF-e");
    case FiscalKind::NfeSummary:
        return QStringLiteral("Resumo de NF-e");
    case FiscalKind::EventSummary:
        return QStringLiteral("Resumo de evento");
    case FiscalKind::CteSummary:
        return QStringLiteral("Resumo de CT-e");
    case FiscalKind::MdfeSummary:
        return QStringLiteral("Resumo de MDF-e");
    }
    return {};
}

// Returns the first contradiction found, in words, or an empty string. The signature covers what
// the document says of itself, so kind, model and key have to agree.
QString FiscalDocument::kindProblem() const
{
    const QString name = kindName();
    // The models each kind may have; an empty list (summaries, an unknown kind) means there is
    // nothing to compare.
    auto models = [&]() -> QStringList {
        switch (kind) {
        case FiscalKind::Nfe:
        case FiscalKind::NfeEvent:
        case FiscalKind::Inutilizacao:
            return {QStringLiteral("55"), QStringLiteral("65")};
        case FiscalKind::Cte:
            return {QStringLiteral("57")};
        case FiscalKind::CteOs:
            return {QStringLiteral("67")};
        case FiscalKind::CteEvent:
            return {QStringLiteral("57"), QStringLiteral("67")};
        case FiscalKind::Mdfe:
        case FiscalKind::MdfeEvent:
            return {QStringLiteral("58")};
        default:
            return {};
        }
    }();
    if (models.isEmpty())
        return {};
    const QString expectedKey = kind == FiscalKind::NfeEvent    ? QStringLiteral("chNFe")
                                : kind == FiscalKind::CteEvent  ? QStringLiteral("chCTe")
                                : kind == FiscalKind::MdfeEvent ? QStringLiteral("chMDFe")
                                                                : QString();
    // An event must name its document by its own family's element: an NF-e event whose key came in
    // chCTe is reported as lacking chNFe.
    if (!expectedKey.isEmpty() && keyElement != expectedKey)
        return QStringLiteral("um %1 sem %2").arg(name, expectedKey);
    // Events are left out here: their model is judged through the key alone.
    if (!isEvent() && !models.contains(model))
        return QStringLiteral("o elemento assinado não é de um(a) %1 (modelo \"%2\")")
            .arg(name, model.left(10));
    // The model is the 21st and 22nd digit of an access key, after state (2), year and month (4)
    // and CNPJ (14). A key of another length gives an empty model, which is in no list, so it is
    // reported as well.
    const QString keyModel = accessKey.size() == 44 ? accessKey.sliced(20, 2) : QString();
    if (!accessKey.isEmpty() && !models.contains(keyModel))
        return QStringLiteral("a chave %1 não é de um(a) %2").arg(accessKey.left(44), name);
    // Catches what the list lets through: 55 and 65 are both allowed for an NF-e, but a key of one
    // with a document of the other is not.
    if (!isEvent() && !accessKey.isEmpty() && keyModel != model)
        return QStringLiteral("a chave é do modelo %1, e o documento do modelo %2")
            .arg(keyModel, model.left(10));
    return {};
}

QString FiscalDocument::signedElement() const
{
    // The last step of the path: "a/b/c" gives "c".
    return signedPath.section(QLatin1Char('/'), -1);
}

namespace {

// Reads a date that must appear exactly once. `problem` may be null; it is written only on
// failure, with the reason.
std::optional<QDateTime> judged(const FiscalField& field, const QString& name, QString* problem)
{
    auto fail = [&](const QString& why) -> std::optional<QDateTime> {
        if (problem)
            *problem = why;
        return std::nullopt;
    };
    if (field.count == 0)
        return fail(QStringLiteral("sem %1").arg(name));
    // With two dates there is no telling which one counts, so neither is used.
    if (field.count > 1)
        return fail(QStringLiteral("%1 aparece %2 vezes").arg(name).arg(field.count));
    const QDateTime when = parseFiscalDate(field.text);
    if (!when.isValid())
        return fail(QStringLiteral("%1 ilegível (\"%2\")").arg(name, field.text.left(40)));
    return when;
}

} // namespace

std::optional<QDateTime> FiscalDocument::judgedAt(QString* problem) const
{
    const QString name = kind == FiscalKind::Inutilizacao ? QStringLiteral("data do protocolo")
                         : isEvent()                      ? QStringLiteral("data do evento")
                                                          : QStringLiteral("data de emissão");
    // An inutilização is judged by its protocol's date, the other kinds by the date in `issued`.
    if (kind == FiscalKind::Inutilizacao)
        return judged(protocolDate, name, problem);
    return judged(issued, name, problem);
}

std::optional<QDateTime> FiscalDocument::protocolAt(QString* problem) const
{
    // No protocol at all is no problem: the result is empty and `problem` stays untouched. A
    // protocol without a date goes on to judged() and is reported.
    if (protocolCount == 0 && protocolDate.count == 0)
        return std::nullopt;
    return judged(protocolDate, QStringLiteral("data do protocolo"), problem);
}

std::optional<FiscalDocument> readFiscalDocument(QStringView text, qsizetype readLimit)
{
    // A negative limit reads nothing, and one beyond the text reads all of it.
    qsizetype limit = std::min(text.size(), std::max<qsizetype>(readLimit, 0));
    // Nothing from a crowded element on is read: Qt's reader checks attributes pairwise.
    if (const qsizetype crowded = firstCrowdedTag(text.first(limit)); crowded >= 0)
        limit = crowded;
    QXmlStreamReader xml;
    qsizetype fed = 0;
    FiscalReader reader;
    bool started = false;
    for (;;) {
        const QXmlStreamReader::TokenType token = xml.readNext();
        if (xml.hasError()) {
            // The reader starts without data, so its first answer is this premature end, and so is
            // each later one when a piece runs out. It is a real end only once everything up to
            // `limit` was fed. Any other error stops the reading too, but the fields found before
            // it are kept.
            if (xml.error() != QXmlStreamReader::PrematureEndOfDocumentError || fed >= limit)
                break;
            qsizetype end = std::min(limit, fed + kFeed);
            // A surrogate pair must not be split between two pieces, so its second half goes
            // along; `end` is below `limit` here, so the extra unit still fits.
            if (end < limit && text[end - 1].isHighSurrogate())
                ++end;
            xml.addData(text.sliced(fed, end - fed).toString());
            fed = end;
            continue;
        }
        // A DTD stands before the root, so stopping there leaves `started` false and the result
        // empty.
        if (token == QXmlStreamReader::DTD || token == QXmlStreamReader::EndDocument)
            break;
        if (token == QXmlStreamReader::StartElement) {
            // Held in a local, as `id` is only a view into it and must stay valid through
            // startElement.
            const QXmlStreamAttributes attributes = xml.attributes();
            std::optional<QStringView> id;
            for (const QXmlStreamAttribute& a : attributes)
                if (a.namespaceUri().isEmpty() && a.qualifiedName() == u"Id")
                    id = a.value();
            if (!reader.startElement(xml.name(), id))
                break;
            started = true;
        } else if (token == QXmlStreamReader::Characters) {
            reader.characters(xml.text());
        } else if (token == QXmlStreamReader::EndElement) {
            reader.endElement();
        }
    }
    FiscalDocument document = reader.document();
    // An unknown root and a text without any element both end here.
    if (!started || !document.isKnown())
        return std::nullopt;
    return document;
}
