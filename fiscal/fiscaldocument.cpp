#include "fiscaldocument.h"
#include "taxid.h"

#include <QHash>
#include <QSet>
#include <QStringList>
#include <QXmlStreamReader>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// No field is held longer; a longer text is cut (a name of a few hundred characters at most).
constexpr qsizetype kFieldLimit = 1000;
// The text reaches Qt's reader this much at a time.
constexpr qsizetype kFeed = 256 * 1024;

enum class Field {
    Model,
    Series,
    Number,
    LastNumber,
    Date,
    IssuerName,
    IssuerCnpj,
    IssuerCpf,
    IssuerForeign,
    RecipientName,
    RecipientCnpj,
    RecipientCpf,
    RecipientForeign,
    Total,
    Key,
    TomaRole,
    // The parties of a CT-e, one of which may be its tomador: rem, exped, receb, dest.
    PartyName,
    PartyCnpj = PartyName + 4,
    PartyCpf = PartyCnpj + 4,
    Status = PartyCpf + 4,
    Reason,
    Protocol,
    ProtocolDate,
    EventType,
    EventName,
    ProtocolKey,
    KeyNFe,
    KeyCTe,
    KeyMDFe,
    EventSequence,
    Justification,
};

struct Kind
{
    FiscalKind kind;
    QString signedPath;           // from the root
    QString protocolPath;         // from the root; empty when the kind has none
    QHash<QString, Field> fields; // by path from the root
    QSet<QString> ancestors;      // every path above one of the fields or elements above
};

// Every path above something the kind reads: the rest of the document need not be read.
void addAncestors(Kind& k)
{
    auto add = [&](QString path) {
        for (qsizetype slash = path.lastIndexOf(QLatin1Char('/')); slash > 0;
             slash = path.lastIndexOf(QLatin1Char('/'))) {
            path.truncate(slash);
            k.ancestors.insert(path);
        }
    };
    for (auto it = k.fields.constBegin(); it != k.fields.constEnd(); ++it)
        add(it.key());
    add(k.signedPath + QStringLiteral("/x"));
    if (!k.protocolPath.isEmpty())
        add(k.protocolPath + QStringLiteral("/x"));
}

void add(QHash<QString, Field>& fields, const QString& prefix,
         std::initializer_list<std::pair<const char*, Field>> list)
{
    for (const auto& [path, field] : list)
        fields.insert(prefix + QLatin1Char('/') + QLatin1String(path), field);
}

void addIssuer(QHash<QString, Field>& f, const QString& at)
{
    add(f, at,
        {{"xNome", Field::IssuerName}, {"CNPJ", Field::IssuerCnpj}, {"CPF", Field::IssuerCpf}});
}

void addRecipient(QHash<QString, Field>& f, const QString& at)
{
    add(f, at,
        {{"xNome", Field::RecipientName},
         {"CNPJ", Field::RecipientCnpj},
         {"CPF", Field::RecipientCpf},
         {"idEstrangeiro", Field::RecipientForeign}});
}

void addProtocol(QHash<QString, Field>& f, const QString& at, const char* date)
{
    add(f, at,
        {{"cStat", Field::Status},
         {"xMotivo", Field::Reason},
         {"nProt", Field::Protocol},
         {date, Field::ProtocolDate}});
}

// A document of the NF-e, CT-e or MDF-e family: `root` alone or inside its process `proc`.
void addDocument(std::vector<std::pair<QString, Kind>>& kinds, FiscalKind kind, const char* proc,
                 const char* root, const char* signedElement, const char* protocol,
                 void (*fields)(QHash<QString, Field>&, const QString&))
{
    for (const bool inProcess : {true, false}) {
        Kind k;
        k.kind = kind;
        const QString top = inProcess ? QLatin1String(proc) : QLatin1String(root);
        k.signedPath = (inProcess ? top + QLatin1Char('/') + QLatin1String(root) : top) +
                       QLatin1Char('/') + QLatin1String(signedElement);
        fields(k.fields, k.signedPath);
        if (inProcess) {
            k.protocolPath = top + QLatin1Char('/') + QLatin1String(protocol);
            addProtocol(k.fields, k.protocolPath,
                        kind == FiscalKind::NfeEvent || kind == FiscalKind::CteEvent ||
                                kind == FiscalKind::MdfeEvent
                            ? "dhRegEvento"
                            : "dhRecbto");
            add(k.fields, k.protocolPath,
                {{"chNFe", Field::ProtocolKey},
                 {"chCTe", Field::ProtocolKey},
                 {"chMDFe", Field::ProtocolKey}});
        }
        kinds.emplace_back(top, std::move(k));
    }
}

void nfeFields(QHash<QString, Field>& f, const QString& at)
{
    add(f, at,
        {{"ide/mod", Field::Model},
         {"ide/serie", Field::Series},
         {"ide/nNF", Field::Number},
         {"ide/dhEmi", Field::Date},
         {"ide/dEmi", Field::Date},
         {"total/ICMSTot/vNF", Field::Total}});
    addIssuer(f, at + QStringLiteral("/emit"));
    addRecipient(f, at + QStringLiteral("/dest"));
}

void cteFields(QHash<QString, Field>& f, const QString& at)
{
    add(f, at,
        {{"ide/mod", Field::Model},
         {"ide/serie", Field::Series},
         {"ide/nCT", Field::Number},
         {"ide/dhEmi", Field::Date},
         {"ide/toma3/toma", Field::TomaRole},
         {"ide/toma03/toma", Field::TomaRole},
         {"vPrest/vTPrest", Field::Total}});
    addIssuer(f, at + QStringLiteral("/emit"));
    addRecipient(f, at + QStringLiteral("/ide/toma4"));
    addRecipient(f, at + QStringLiteral("/ide/toma04"));
    const char* roles[] = {"rem", "exped", "receb", "dest"};
    for (int i = 0; i < 4; ++i) {
        const QString party = at + QLatin1Char('/') + QLatin1String(roles[i]);
        f.insert(party + QStringLiteral("/xNome"), Field(int(Field::PartyName) + i));
        f.insert(party + QStringLiteral("/CNPJ"), Field(int(Field::PartyCnpj) + i));
        f.insert(party + QStringLiteral("/CPF"), Field(int(Field::PartyCpf) + i));
    }
}

void cteOsFields(QHash<QString, Field>& f, const QString& at)
{
    add(f, at,
        {{"ide/mod", Field::Model},
         {"ide/serie", Field::Series},
         {"ide/nCT", Field::Number},
         {"ide/dhEmi", Field::Date},
         {"vPrest/vTPrest", Field::Total}});
    addIssuer(f, at + QStringLiteral("/emit"));
    addRecipient(f, at + QStringLiteral("/toma"));
}

void mdfeFields(QHash<QString, Field>& f, const QString& at)
{
    add(f, at,
        {{"ide/mod", Field::Model},
         {"ide/serie", Field::Series},
         {"ide/nMDF", Field::Number},
         {"ide/dhEmi", Field::Date},
         {"tot/vCarga", Field::Total}});
    addIssuer(f, at + QStringLiteral("/emit"));
}

// An event's own date is its dhEvento: an EPEC's detEvento/dhEmi is the invoice's, not the
// event's.
void eventFields(QHash<QString, Field>& f, const QString& at)
{
    add(f, at,
        {{"CNPJ", Field::IssuerCnpj},
         {"CPF", Field::IssuerCpf},
         {"chNFe", Field::KeyNFe},
         {"chCTe", Field::KeyCTe},
         {"chMDFe", Field::KeyMDFe},
         {"dhEvento", Field::Date},
         {"tpEvento", Field::EventType},
         {"nSeqEvento", Field::EventSequence},
         {"detEvento/descEvento", Field::EventName},
         {"detEvento/xJust", Field::Justification},
         {"detEvento/xCorrecao", Field::Justification}});
}

void inutilizacaoFields(QHash<QString, Field>& f, const QString& at)
{
    add(f, at,
        {{"CNPJ", Field::IssuerCnpj},
         {"CPF", Field::IssuerCpf},
         {"mod", Field::Model},
         {"serie", Field::Series},
         {"nNFIni", Field::Number},
         {"nNFFin", Field::LastNumber},
         {"xJust", Field::Justification}});
}

void addSummary(std::vector<std::pair<QString, Kind>>& kinds, FiscalKind kind, const char* root,
                const char* key)
{
    Kind k;
    k.kind = kind;
    const QString at = QLatin1String(root);
    add(k.fields, at,
        {{key, Field::Key},
         {"CNPJ", Field::IssuerCnpj},
         {"CPF", Field::IssuerCpf},
         {"xNome", Field::IssuerName},
         {"dhEmi", Field::Date},
         {"dhEvento", Field::Date},
         {"vNF", Field::Total},
         {"vTPrest", Field::Total},
         {"nProt", Field::Protocol},
         {"dhRecbto", Field::ProtocolDate},
         {"tpEvento", Field::EventType},
         {"xEvento", Field::EventName},
         {"nSeqEvento", Field::EventSequence}});
    kinds.emplace_back(at, std::move(k));
}

const std::vector<std::pair<QString, Kind>>& kinds()
{
    static const std::vector<std::pair<QString, Kind>> table = [] {
        std::vector<std::pair<QString, Kind>> k;
        addDocument(k, FiscalKind::Nfe, "nfeProc", "NFe", "infNFe", "protNFe/infProt", nfeFields);
        addDocument(k, FiscalKind::Cte, "cteProc", "CTe", "infCte", "protCTe/infProt", cteFields);
        addDocument(k, FiscalKind::CteOs, "cteOSProc", "CTeOS", "infCte", "protCTe/infProt",
                    cteOsFields);
        addDocument(k, FiscalKind::Mdfe, "mdfeProc", "MDFe", "infMDFe", "protMDFe/infProt",
                    mdfeFields);
        addDocument(k, FiscalKind::NfeEvent, "procEventoNFe", "evento", "infEvento",
                    "retEvento/infEvento", eventFields);
        addDocument(k, FiscalKind::CteEvent, "procEventoCTe", "eventoCTe", "infEvento",
                    "retEventoCTe/infEvento", eventFields);
        addDocument(k, FiscalKind::MdfeEvent, "procEventoMDFe", "eventoMDFe", "infEvento",
                    "retEventoMDFe/infEvento", eventFields);
        addDocument(k, FiscalKind::Inutilizacao, "procInutNFe", "inutNFe", "infInut",
                    "retInutNFe/infInut", inutilizacaoFields);
        addSummary(k, FiscalKind::NfeSummary, "resNFe", "chNFe");
        addSummary(k, FiscalKind::EventSummary, "resEvento", "chNFe");
        addSummary(k, FiscalKind::CteSummary, "resCTe", "chCTe");
        addSummary(k, FiscalKind::MdfeSummary, "resMDFe", "chMDFe");
        for (auto& [root, kind] : k)
            addAncestors(kind);
        return k;
    }();
    return table;
}

const QString kIdPrefixes[] = {QStringLiteral("NFe"), QStringLiteral("CTe"),
                               QStringLiteral("MDFe")};

} // namespace

struct FiscalReader::State
{
    const Kind* kind = nullptr;
    bool refused = false; // the root is none of the model's
    FiscalDocument doc;
    QString path;
    std::vector<qsizetype> lengths; // of `path` before each open element
    // The field whose text is being read, and the depth of its element.
    std::optional<Field> reading;
    size_t readingDepth = 0;
    QString text;
    std::array<FiscalParty, 4> parties;
    FiscalField tomaRole;
    bool atSigned = false;
    bool atProtocol = false;
    // Below an element that nothing of the model lies under, only the depth is counted: a deep
    // document costs no path per element.
    bool inUnwanted = false;
    int unwanted = 0;

    void store(Field field, QString value);
};

namespace {

void keep(QString& into, const QString& value)
{
    if (into.isEmpty())
        into = value;
}

void keep(FiscalField& into, const QString& value)
{
    if (into.count++ == 0)
        into.text = value;
}

} // namespace

void FiscalReader::State::store(Field field, QString value)
{
    value = value.trimmed();
    FiscalDocument& d = doc;
    const int f = int(field);
    if (f >= int(Field::PartyName) && f < int(Field::PartyName) + 4) {
        keep(parties[size_t(f - int(Field::PartyName))].name, value);
        return;
    }
    if (f >= int(Field::PartyCnpj) && f < int(Field::PartyCpf) + 4) {
        const bool cnpj = f < int(Field::PartyCpf);
        FiscalParty& p = parties[size_t(f - int(cnpj ? Field::PartyCnpj : Field::PartyCpf))];
        if (p.id.isEmpty()) {
            p.id = value;
            p.idKind = cnpj ? QStringLiteral("CNPJ") : QStringLiteral("CPF");
        }
        return;
    }
    auto id = [&](FiscalParty& p, const QString& kindName) {
        if (p.id.isEmpty()) {
            p.id = value;
            p.idKind = kindName;
        }
    };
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
    case Field::IssuerName:
        return keep(d.issuer.name, value);
    case Field::IssuerCnpj:
        return id(d.issuer, QStringLiteral("CNPJ"));
    case Field::IssuerCpf:
        return id(d.issuer, QStringLiteral("CPF"));
    case Field::IssuerForeign:
        return id(d.issuer, QString());
    case Field::RecipientName:
        return keep(d.recipient.name, value);
    case Field::RecipientCnpj:
        return id(d.recipient, QStringLiteral("CNPJ"));
    case Field::RecipientCpf:
        return id(d.recipient, QStringLiteral("CPF"));
    case Field::RecipientForeign:
        return id(d.recipient, QString());
    case Field::Total:
        return keep(d.total, value);
    case Field::Key:
        return keep(d.accessKey, value);
    case Field::KeyNFe:
    case Field::KeyCTe:
    case Field::KeyMDFe:
        if (d.accessKey.isEmpty())
            d.keyElement = field == Field::KeyNFe   ? QStringLiteral("chNFe")
                           : field == Field::KeyCTe ? QStringLiteral("chCTe")
                                                    : QStringLiteral("chMDFe");
        return keep(d.accessKey, value);
    case Field::ProtocolKey:
        return keep(d.protocolKey, value);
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

bool FiscalReader::startElement(QStringView localName, std::optional<QStringView> id)
{
    State& s = *state_;
    if (s.refused)
        return false;
    s.atSigned = s.atProtocol = false;
    if (s.inUnwanted) {
        ++s.unwanted;
        return true;
    }
    if (s.lengths.empty() && !s.kind) {
        const auto& table = kinds();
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
    s.lengths.push_back(s.path.size());
    if (!s.path.isEmpty())
        s.path += QLatin1Char('/');
    s.path += localName;
    if (s.path == s.kind->signedPath) {
        s.atSigned = true;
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
    if (wantsText())
        s.text.append(text.first(std::min(text.size(), kFieldLimit - s.text.size())));
}

bool FiscalReader::wantsChildren() const
{
    const State& s = *state_;
    return !s.inUnwanted || wantsText();
}

bool FiscalReader::wantsText() const
{
    const State& s = *state_;
    return s.reading && !s.inUnwanted && s.readingDepth == s.lengths.size() &&
           s.text.size() < kFieldLimit;
}

void FiscalReader::endElement()
{
    State& s = *state_;
    if (s.unwanted > 0) {
        --s.unwanted;
        return;
    }
    s.inUnwanted = false;
    if (s.lengths.empty())
        return;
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

QString FiscalReader::accessKey() const
{
    const FiscalDocument& d = state_->doc;
    if (!d.accessKey.isEmpty() || !d.hasId || d.kind == FiscalKind::Inutilizacao || d.isEvent())
        return d.accessKey;
    for (const QString& prefix : kIdPrefixes)
        if (d.id.startsWith(prefix) && d.id.size() == prefix.size() + 44)
            return d.id.sliced(prefix.size());
    return {};
}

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

QString FiscalDocument::kindProblem() const
{
    const QString name = kindName();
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
    if (!expectedKey.isEmpty() && keyElement != expectedKey)
        return QStringLiteral("um %1 sem %2").arg(name, expectedKey);
    if (!isEvent() && !models.contains(model))
        return QStringLiteral("o elemento assinado não é de um(a) %1 (modelo \"%2\")")
            .arg(name, model.left(10));
    const QString keyModel = accessKey.size() == 44 ? accessKey.sliced(20, 2) : QString();
    if (!accessKey.isEmpty() && !models.contains(keyModel))
        return QStringLiteral("a chave %1 não é de um(a) %2").arg(accessKey.left(44), name);
    if (!isEvent() && !accessKey.isEmpty() && keyModel != model)
        return QStringLiteral("a chave é do modelo %1, e o documento do modelo %2")
            .arg(keyModel, model.left(10));
    return {};
}

QString FiscalDocument::signedElement() const
{
    return signedPath.section(QLatin1Char('/'), -1);
}

namespace {

std::optional<QDateTime> judged(const FiscalField& field, const QString& name, QString* problem)
{
    auto fail = [&](const QString& why) -> std::optional<QDateTime> {
        if (problem)
            *problem = why;
        return std::nullopt;
    };
    if (field.count == 0)
        return fail(QStringLiteral("sem %1").arg(name));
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
    if (kind == FiscalKind::Inutilizacao)
        return judged(protocolDate, name, problem);
    return judged(issued, name, problem);
}

std::optional<QDateTime> FiscalDocument::protocolAt(QString* problem) const
{
    if (protocolCount == 0 && protocolDate.count == 0)
        return std::nullopt;
    return judged(protocolDate, QStringLiteral("data do protocolo"), problem);
}

QDateTime parseFiscalDate(QStringView text)
{
    // YYYY-MM-DD[Thh:mm:ss[.f{1,9}][Z|±hh:mm]], read by hand: a date is read for every document
    // verified.
    auto number = [&](qsizetype at, qsizetype n, int& value) {
        if (at + n > text.size())
            return false;
        value = 0;
        for (qsizetype i = at; i < at + n; ++i) {
            const char16_t c = text[i].unicode();
            if (c < u'0' || c > u'9')
                return false;
            value = value * 10 + (c - u'0');
        }
        return true;
    };
    auto is = [&](qsizetype at, char16_t c) { return at < text.size() && text[at] == c; };
    int year, month, day, hour = 0, minute = 0, second = 0;
    if (!number(0, 4, year) || !is(4, u'-') || !number(5, 2, month) || !is(7, u'-') ||
        !number(8, 2, day))
        return {};
    qsizetype at = 10;
    int offset = -3 * 3600;
    if (at < text.size()) {
        if (!is(10, u'T') || !number(11, 2, hour) || !is(13, u':') || !number(14, 2, minute) ||
            !is(16, u':') || !number(17, 2, second))
            return {};
        at = 19;
        if (is(at, u'.')) {
            const qsizetype start = ++at;
            while (at < text.size() && text[at] >= u'0' && text[at] <= u'9')
                ++at;
            if (at == start || at - start > 9)
                return {};
        }
        if (is(at, u'Z')) {
            offset = 0;
            ++at;
        } else if (is(at, u'+') || is(at, u'-')) {
            int hours, minutes;
            if (!number(at + 1, 2, hours) || !is(at + 3, u':') || !number(at + 4, 2, minutes) ||
                hours > 14 || minutes > 59)
                return {};
            offset = (text[at] == u'-' ? -1 : 1) * (hours * 3600 + minutes * 60);
            at += 6;
        }
        if (at != text.size())
            return {};
    }
    const QDate date(year, month, day);
    const QTime time(hour, minute, second);
    if (!date.isValid() || !time.isValid())
        return {};
    return QDateTime(date, time, Qt::OffsetFromUTC, offset);
}

namespace {

template <typename Char> qsizetype crowdedTag(const Char* text, qsizetype size, int most)
{
    auto startsWith = [&](qsizetype at, const char* what) {
        for (qsizetype i = 0; what[i]; ++i)
            if (at + i >= size || text[at + i] != Char(what[i]))
                return false;
        return true;
    };
    auto skipTo = [&](qsizetype at, const char* end) {
        const qsizetype length = qsizetype(std::strlen(end));
        while (at < size && !startsWith(at, end))
            ++at;
        return at + length;
    };
    for (qsizetype at = 0; at < size;) {
        if (text[at] != Char('<')) {
            ++at;
        } else if (startsWith(at, "<!--")) {
            at = skipTo(at + 4, "-->");
        } else if (startsWith(at, "<![CDATA[")) {
            at = skipTo(at + 9, "]]>");
        } else if (startsWith(at, "<?")) {
            at = skipTo(at + 2, "?>");
        } else {
            // A tag: its '=' outside quoted values are its attributes.
            const qsizetype start = at++;
            int attributes = 0;
            Char quote = 0;
            for (; at < size && (quote || text[at] != Char('>')); ++at) {
                if (quote) {
                    if (text[at] == quote)
                        quote = 0;
                } else if (text[at] == Char('"') || text[at] == Char('\'')) {
                    quote = text[at];
                } else if (text[at] == Char('=') && ++attributes > most) {
                    return start;
                }
            }
            ++at;
        }
    }
    return -1;
}

} // namespace

qsizetype firstCrowdedTag(QByteArrayView text, int maxAttributes)
{
    return crowdedTag(text.data(), text.size(), maxAttributes);
}

qsizetype firstCrowdedTag(QStringView text, int maxAttributes)
{
    return crowdedTag(text.utf16(), text.size(), maxAttributes);
}

std::optional<FiscalDocument> readFiscalDocument(QStringView text, qsizetype readLimit)
{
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
            if (xml.error() != QXmlStreamReader::PrematureEndOfDocumentError || fed >= limit)
                break;
            qsizetype end = std::min(limit, fed + kFeed);
            if (end < limit && text[end - 1].isHighSurrogate())
                ++end;
            xml.addData(text.sliced(fed, end - fed).toString());
            fed = end;
            continue;
        }
        if (token == QXmlStreamReader::DTD || token == QXmlStreamReader::EndDocument)
            break;
        if (token == QXmlStreamReader::StartElement) {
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
    if (!started || !document.isKnown())
        return std::nullopt;
    return document;
}

namespace {

QString joined(const QStringList& parts)
{
    QStringList kept;
    for (const QString& p : parts)
        if (!p.isEmpty())
            kept << p;
    return kept.join(QStringLiteral(" · "));
}

QString party(const QString& label, const FiscalParty& p)
{
    if (p.isEmpty())
        return {};
    QString text = label + QStringLiteral(": ") + p.name;
    if (!p.id.isEmpty())
        text += (p.name.isEmpty() ? QString() : QStringLiteral(", ")) + partyId(p);
    return text;
}

} // namespace

QString partyId(const FiscalParty& p)
{
    if (p.idKind.isEmpty())
        return p.id;
    return p.idKind + QLatin1Char(' ') + formatTaxId(p.id);
}

QString summaryLine(const FiscalDocument& d)
{
    QString kind = d.kindName();
    if (!d.number.isEmpty())
        kind += QStringLiteral(" nº ") + d.number;
    if (!d.lastNumber.isEmpty() && d.lastNumber != d.number)
        kind += QStringLiteral(" a ") + d.lastNumber;
    if (!d.series.isEmpty())
        kind += QStringLiteral(", série ") + d.series;
    if (!d.eventType.isEmpty())
        kind += QLatin1Char(' ') + d.eventType;
    if (!d.eventName.isEmpty())
        kind += QLatin1Char(' ') + d.eventName;
    if (!d.eventSequence.isEmpty())
        kind += QStringLiteral(", sequência ") + d.eventSequence;

    const bool event = d.isEvent() || d.kind == FiscalKind::EventSummary;
    const QString totalLabel = d.kind == FiscalKind::Cte || d.kind == FiscalKind::CteOs
                                   ? QStringLiteral("Prestação ")
                               : d.kind == FiscalKind::Mdfe ? QStringLiteral("Carga ")
                                                            : QStringLiteral("Total ");
    QString key;
    if (!d.accessKey.isEmpty())
        key = QStringLiteral("Chave ") + d.accessKey +
              (d.accessKeyValid ? QString() : QStringLiteral(" (chave inválida)"));
    QString authorization;
    if (!d.status.isEmpty() || !d.reason.isEmpty())
        authorization = (d.status + QLatin1Char(' ') + d.reason).trimmed();
    if (!d.protocol.isEmpty())
        authorization += (authorization.isEmpty() ? QStringLiteral("Protocolo ")
                                                  : QStringLiteral(", protocolo ")) +
                         d.protocol;
    // An authorisation of another document is not this one's.
    if (!authorization.isEmpty() && d.protocolOfAnother())
        authorization = QStringLiteral("protocolo de outro documento");
    const bool cte = d.kind == FiscalKind::Cte || d.kind == FiscalKind::CteOs;
    return joined({
        kind,
        key,
        party(event ? QStringLiteral("Autor") : QStringLiteral("Emitente"), d.issuer),
        party(cte ? QStringLiteral("Tomador") : QStringLiteral("Destinatário"), d.recipient),
        d.issued.isEmpty() ? QString()
                           : (event ? QStringLiteral("Data ") : QStringLiteral("Emissão ")) +
                                 brazilianDate(d.issued.text),
        d.total.isEmpty() ? QString() : totalLabel + reais(d.total),
        authorization,
    });
}

QString brazilianDate(QStringView iso)
{
    const QDateTime when = parseFiscalDate(iso);
    if (!when.isValid())
        return iso.toString();
    return when.date().toString(QStringLiteral("dd/MM/yyyy"));
}

QString reais(QStringView decimal)
{
    const qsizetype point = decimal.indexOf(u'.');
    const QStringView whole = point < 0 ? decimal : decimal.first(point);
    QStringView cents = point < 0 ? QStringView() : decimal.sliced(point + 1);
    auto allDigits = [](QStringView v) {
        return std::all_of(v.begin(), v.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
    };
    if (whole.isEmpty() || !allDigits(whole) || !allDigits(cents) || cents.size() > 2)
        return decimal.toString();
    QString grouped;
    for (qsizetype i = 0; i < whole.size(); ++i) {
        if (i > 0 && (whole.size() - i) % 3 == 0)
            grouped += u'.';
        grouped += whole[i];
    }
    QString c = cents.toString();
    while (c.size() < 2)
        c += u'0';
    return QStringLiteral("R$ ") + grouped + u',' + c;
}
