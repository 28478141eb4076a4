/*
 * Builds, on first use, the table that tells for each known root where the signed element, the
 * protocol and the fields stand. The functions named for a family enter that family's paths into a
 * hash; addDocument calls one of them for the document inside its process and again for the bare
 * document, while addSummary fills a summary on its own. Once all the kinds are in, addAncestors
 * derives from their paths the elements worth descending into. Callers share the one finished
 * table.
 */
#include "fiscalpaths_p.h"

namespace {

// Every path above something the kind reads: the rest of the document need not be read.
void addAncestors(KindPaths& k)
{
    // Takes a copy and cuts it at its last slash until none is left: "NFe/infNFe/ide/mod" enters
    // "NFe/infNFe/ide", "NFe/infNFe" and "NFe". The path itself is not entered, since nothing
    // below a plain field is wanted.
    auto add = [&](QString path) {
        for (qsizetype slash = path.lastIndexOf(QLatin1Char('/')); slash > 0;
             slash = path.lastIndexOf(QLatin1Char('/'))) {
            path.truncate(slash);
            k.ancestors.insert(path);
        }
    };
    for (auto it = k.fields.constBegin(); it != k.fields.constEnd(); ++it)
        add(it.key());
    // The made-up step "x" is what gets cut off first, so the signed element itself becomes an
    // ancestor too. A summary has no signed path: "/x" has its slash at 0, where the loop stops,
    // and nothing is entered.
    add(k.signedPath + QStringLiteral("/x"));
    if (!k.protocolPath.isEmpty())
        add(k.protocolPath + QStringLiteral("/x"));
}

// The listed paths are relative to `prefix`. A path entered twice keeps the later field, as
// QHash::insert replaces.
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

// `date` is the name of the element that holds the protocol's date, which differs between an
// event's registration and the other answers.
void addProtocol(QHash<QString, Field>& f, const QString& at, const char* date)
{
    add(f, at,
        {{"cStat", Field::Status},
         {"xMotivo", Field::Reason},
         {"nProt", Field::Protocol},
         {date, Field::ProtocolDate}});
}

// A document of the NF-e, CT-e or MDF-e family: `root` alone or inside its process `proc`.
void addDocument(std::vector<std::pair<QString, KindPaths>>& kinds, FiscalKind kind,
                 const char* proc, const char* root, const char* signedElement,
                 const char* protocol, void (*fields)(QHash<QString, Field>&, const QString&))
{
    // Two entries come out of each call: "nfeProc" with the signed path "nfeProc/NFe/infNFe", and
    // "NFe" with "NFe/infNFe". The bare form has no protocol path and no protocol fields.
    for (const bool inProcess : {true, false}) {
        KindPaths k;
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
            // The key and event type named by the protocol go to fields of their own, apart from
            // those of the signed element, so that the two can be compared.
            add(k.fields, k.protocolPath,
                {{"chNFe", Field::ProtocolKey},
                 {"chCTe", Field::ProtocolKey},
                 {"chMDFe", Field::ProtocolKey},
                 {"tpEvento", Field::ProtocolEventType}});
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

// toma3 and toma03 give just a role code, so the four parties it may point to are entered as well;
// toma4 and toma04 describe the party themselves and count as the recipient directly.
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
    // The order of `roles` must stay that of the party fields, which lie in blocks of four:
    // "receb" is index 2, so its CNPJ is PartyCnpj + 2. The values between the named ones have no
    // enumerator of their own.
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
    // The three key elements keep separate fields, so that which of them the event used is not
    // lost.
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
    // A CT-e's or MDF-e's event holds its details in one group named for its kind.
    for (const char* group : {"evCancCTe", "evCCeCTe", "evEPECCTe", "evPrestDesacordo", "evGTV",
                              "evCECTe", "evCancCECTe", "evCancMDFe", "evEncMDFe",
                              "evIncCondutorMDFe", "evIncDFeMDFe", "evPagtoOperMDFe"}) {
        // An event whose group is missing from this list gives no name or justification from
        // inside it.
        const QString detail = at + QStringLiteral("/detEvento/") + QLatin1String(group);
        f.insert(detail + QStringLiteral("/descEvento"), Field::EventName);
        f.insert(detail + QStringLiteral("/xJust"), Field::Justification);
        f.insert(detail + QStringLiteral("/xObs"), Field::Justification);
    }
}

void inutilizacaoFields(QHash<QString, Field>& f, const QString& at)
{
    // No date is entered here: the one date of this kind is the protocol's, which the bare inutNFe
    // form does not have.
    add(f, at,
        {{"CNPJ", Field::IssuerCnpj},
         {"CPF", Field::IssuerCpf},
         {"mod", Field::Model},
         {"serie", Field::Series},
         {"nNFIni", Field::Number},
         {"nNFFin", Field::LastNumber},
         {"xJust", Field::Justification}});
}

void addSummary(std::vector<std::pair<QString, KindPaths>>& kinds, FiscalKind kind,
                const char* root, const char* key)
{
    KindPaths k;
    k.kind = kind;
    const QString at = QLatin1String(root);
    // One list serves the four summaries; a path that a given summary does not use simply never
    // matches. The signed and protocol paths stay empty, and the protocol's number and date are
    // read right under the root.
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

} // namespace

const std::vector<std::pair<QString, KindPaths>>& kindPaths()
{
    // A local static is initialised once, even with several threads calling, and lives until the
    // program ends, so the reference stays good.
    static const std::vector<std::pair<QString, KindPaths>> table = [] {
        std::vector<std::pair<QString, KindPaths>> k;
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
        // Runs last because it reads the paths entered above, and by reference because it changes
        // the entries.
        for (auto& [root, kind] : k)
            addAncestors(kind);
        return k;
    }();
    return table;
}
