// The layouts' code tables in words: one table per code, asked by fiscalreading.h's functions.

#include "fiscalreading.h"

#include <initializer_list>
#include <utility>

namespace {

using Table = std::initializer_list<std::pair<const char16_t*, const char16_t*>>;

// A code no table knows is given back as written: the reader still sees what the document says.
QString lookUp(Table table, QStringView code)
{
    // The table is scanned in order and the comparison is exact: nothing is trimmed, padded or
    // case-folded, so "1" does not find "01". The table's array lives only as long as the caller's
    // call expression, which is enough because the name found is copied into the returned QString.
    for (const auto& [known, name] : table)
        if (code == QStringView(known))
            return QString::fromUtf16(name);
    // Callers recognise an unknown code by getting it back unchanged; modalName and withCode both
    // rely on that. An empty code gives an empty string.
    return code.toString();
}

} // namespace

// Codes are two digits here, so "1" comes back as "1" and not as "Dinheiro". Gaps such as "14"
// come back as written too.
QString paymentKindName(QStringView code)
{
    return lookUp({{u"01", u"Dinheiro"},
                   {u"02", u"Cheque"},
                   {u"03", u"Cartão de crédito"},
                   {u"04", u"Cartão de débito"},
                   {u"05", u"Crédito loja"},
                   {u"10", u"Vale alimentação"},
                   {u"11", u"Vale refeição"},
                   {u"12", u"Vale presente"},
                   {u"13", u"Vale combustível"},
                   {u"15", u"Boleto bancário"},
                   {u"16", u"Depósito bancário"},
                   {u"17", u"PIX"},
                   {u"18", u"Transferência bancária"},
                   {u"19", u"Programa de fidelidade"},
                   {u"90", u"Sem pagamento"},
                   {u"99", u"Outros"}},
                  code);
}

// One digit, with a gap between "4" and "9": "5" to "8" are shown as the bare digit.
QString freightModeName(QStringView code)
{
    return lookUp({{u"0", u"Por conta do emitente"},
                   {u"1", u"Por conta do destinatário"},
                   {u"2", u"Por conta de terceiros"},
                   {u"3", u"Transporte próprio por conta do remetente"},
                   {u"4", u"Transporte próprio por conta do destinatário"},
                   {u"9", u"Sem ocorrência de transporte"}},
                  code);
}

// A code outside "1" to "4" is returned as it stands, so the caller has text to show even for a
// value this table does not hold.
QString purposeName(QStringView code)
{
    return lookUp({{u"1", u"NF-e normal"},
                   {u"2", u"NF-e complementar"},
                   {u"3", u"NF-e de ajuste"},
                   {u"4", u"Devolução de mercadoria"}},
                  code);
}

QString presenceName(QStringView code)
{
    return lookUp({{u"0", u"Não se aplica"},
                   {u"1", u"Operação presencial"},
                   {u"2", u"Operação não presencial, pela Internet"},
                   {u"3", u"Operação não presencial, teleatendimento"},
                   {u"4", u"NFC-e em operação com entrega a domicílio"},
                   {u"5", u"Operação presencial, fora do estabelecimento"},
                   {u"9", u"Operação não presencial, outros"}},
                  code);
}

// "0" is a real code here (Entrada), so a missing field must reach this as an empty code, never as
// "0".
QString operationTypeName(QStringView code)
{
    return lookUp({{u"0", u"Entrada"}, {u"1", u"Saída"}}, code);
}

QString environmentName(QStringView code)
{
    return lookUp({{u"1", u"Produção"}, {u"2", u"Homologação"}}, code);
}

// The same code names different events in the NF-e, CT-e and MDF-e families (110112 cancels an
// NF-e by substitution but closes an MDF-e), so each family has its table.
QString eventKindName(QStringView code, FiscalKind kind)
{
    // The digits missing from this table stay digits: "110112" in a CT-e event gives "110112", not
    // a name borrowed from another family.
    if (kind == FiscalKind::CteEvent)
        return lookUp({{u"110110", u"Carta de correção"},
                       {u"110111", u"Cancelamento"},
                       {u"110113", u"EPEC"},
                       {u"110160", u"Registro multimodal"},
                       {u"110180", u"Comprovante de entrega"},
                       {u"110181", u"Cancelamento do comprovante de entrega"},
                       {u"610110", u"Prestação do serviço em desacordo"}},
                      code);
    // "110110" is not listed here, so an MDF-e event with it shows the number rather than "Carta
    // de correção".
    if (kind == FiscalKind::MdfeEvent)
        return lookUp({{u"110111", u"Cancelamento"},
                       {u"110112", u"Encerramento"},
                       {u"110114", u"Inclusão de condutor"},
                       {u"110115", u"Inclusão de DF-e"}},
                      code);
    // Whatever is neither a CT-e nor an MDF-e event ends here, kinds that are no event included. A
    // new event family needs its own branch above, or its codes will be given NF-e names.
    return lookUp({{u"110110", u"Carta de correção"},
                   {u"110111", u"Cancelamento"},
                   {u"110112", u"Cancelamento por substituição"},
                   {u"110130", u"Comprovante de entrega"},
                   {u"110131", u"Cancelamento do comprovante de entrega"},
                   {u"110140", u"EPEC"},
                   {u"210200", u"Confirmação da operação"},
                   {u"210210", u"Ciência da operação"},
                   {u"210220", u"Desconhecimento da operação"},
                   {u"210240", u"Operação não realizada"}},
                  code);
}

// Codes "0" to "3" stand in the same order as the parties that FiscalReader::document() picks a
// CT-e's tomador from; the two must agree.
QString takerRoleName(QStringView code)
{
    return lookUp({{u"0", u"Remetente"},
                   {u"1", u"Expedidor"},
                   {u"2", u"Recebedor"},
                   {u"3", u"Destinatário"},
                   {u"4", u"Outros"}},
                  code);
}

// An MDF-e writes its modal in one digit ("1"), a CT-e in two ("01"): both name the same modal.
QString modalName(QStringView code)
{
    // Only a single character is padded: "1" becomes "01" and finds "Rodoviário", while an empty
    // or longer code is looked up as written.
    const QString twoDigits =
        code.size() == 1 ? QStringLiteral("0") + code.toString() : code.toString();
    const QString name = lookUp({{u"01", u"Rodoviário"},
                                 {u"02", u"Aéreo"},
                                 {u"03", u"Aquaviário"},
                                 {u"04", u"Ferroviário"},
                                 {u"05", u"Dutoviário"},
                                 {u"06", u"Multimodal"}},
                                twoDigits);
    // A name equal to the padded code means that the lookup failed. The caller's own spelling is
    // then returned: "9" was looked up as "09", but comes back as "9", so that withCode still sees
    // that name and code are the same.
    return name == twoDigits ? code.toString() : name;
}

// "5" has no entry and is returned as the digit.
QString serviceKindName(QStringView code)
{
    return lookUp({{u"0", u"Normal"},
                   {u"1", u"Subcontratação"},
                   {u"2", u"Redespacho"},
                   {u"3", u"Redespacho intermediário"},
                   {u"4", u"Serviço vinculado a multimodal"},
                   {u"6", u"Transporte de pessoas"},
                   {u"7", u"Transporte de valores"},
                   {u"8", u"Excesso de bagagem"}},
                  code);
}

// Two digits are needed to match: "01" gives "KG", "1" stays "1".
QString cargoUnitName(QStringView code)
{
    return lookUp({{u"00", u"M3"},
                   {u"01", u"KG"},
                   {u"02", u"TON"},
                   {u"03", u"UNIDADE"},
                   {u"04", u"LITROS"},
                   {u"05", u"MMBTU"}},
                  code);
}

QString summaryStateName(QStringView code)
{
    return lookUp({{u"1", u"Autorizada"}, {u"2", u"Denegada"}, {u"3", u"Cancelada"}}, code);
}

// Joins the result of one of the lookups above with the code it came from: "PIX" and "17" give
// "PIX (17)".
QString withCode(const QString& name, QStringView code)
{
    // An unknown code has itself for a name, and this keeps it from being shown twice, as "77
    // (77)". With an empty code the result is empty whatever the name.
    if (code.isEmpty() || name == code)
        return code.toString();
    return name + QStringLiteral(" (") + code.toString() + u')';
}
