/*
 * Turns the fields of a fiscal document into short Portuguese text, with summaryLine putting the
 * whole document on one line. It builds each part separately and leaves it empty when the document
 * lacks it; joined then drops the empty ones. Dates and amounts that cannot be parsed come back as
 * written, so a malformed value stays visible.
 */
#include "fiscaldocument.h"
#include "taxid.h"

#include <QStringList>

#include <algorithm>

namespace {

QString joined(const QStringList& parts)
{
    // Skipping empty parts keeps separators from doubling up or hanging at either end.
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
    // The comma is added only after a name, so a party with just an id reads "Emitente: " and then
    // the id.
    if (!p.id.isEmpty())
        text += (p.name.isEmpty() ? QString() : QStringLiteral(", ")) + partyId(p);
    return text;
}

} // namespace

QString partyId(const FiscalParty& p)
{
    // Without a kind the id is shown raw, as there is no label to put before it.
    if (p.idKind.isEmpty())
        return p.id;
    return p.idKind + QLatin1Char(' ') + formatTaxId(p.id);
}

QString summaryLine(const FiscalDocument& d)
{
    QString kind = d.kindName();
    if (!d.number.isEmpty())
        kind += QStringLiteral(" nº ") + d.number;
    // A range reads "nº 10 a 15"; equal first and last numbers are shown once.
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

    // Events, summaries of them included, label the issuer "Autor" and the date "Data".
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
    // Trimming removes the space left when only the status or only the reason is present.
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
    // The date keeps the day as parsed and drops the time.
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
    // Only ASCII digits pass, so a sign or an exponent sends the value back unformatted. An empty
    // view passes, which lets "12" through without cents.
    auto allDigits = [](QStringView v) {
        return std::all_of(v.begin(), v.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
    };
    // More than two decimals are returned as written, never rounded.
    if (whole.isEmpty() || !allDigits(whole) || !allDigits(cents) || cents.size() > 2)
        return decimal.toString();
    QString grouped;
    for (qsizetype i = 0; i < whole.size(); ++i) {
        // A dot goes in wherever a multiple of three digits remains: 1234567 gets one at i = 1 and
        // i = 4, giving 1.234.567. The i > 0 test stops 123456 from starting with one.
        if (i > 0 && (whole.size() - i) % 3 == 0)
            grouped += u'.';
        grouped += whole[i];
    }
    QString c = cents.toString();
    // Pads on the right, since "5" after the point means 50 cents: 1234.5 becomes R$ 1.234,50.
    while (c.size() < 2)
        c += u'0';
    return QStringLiteral("R$ ") + grouped + u',' + c;
}
