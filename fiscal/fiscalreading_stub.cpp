// Stand-in for the reading until fiscalreading.cpp lands: the kind, number, key and total from
// the fiscal model, the items found by their start tags. Dropped when the real one is merged.

#include "fiscalreading.h"

namespace {

// Only an opening tag without attributes matches. The closing > is part of the search, so vICMS
// does not stop at a longer name such as vICMSDeson. The value runs up to the next <, with
// entities left as written.
QString elementText(QStringView text, qsizetype from, QStringView name)
{
    const QString open = u'<' + name.toString() + u'>';
    const qsizetype start = text.indexOf(open, from);
    if (start < 0)
        return {};
    const qsizetype end = text.indexOf(u'<', start + open.size());
    return text.mid(start + open.size(), end - start - open.size()).toString();
}

} // namespace

std::optional<FiscalReading> readFiscalReading(QStringView text)
{
    // A text whose kind the model does not know gives no reading at all, so everything below can
    // rely on a known kind.
    std::optional<FiscalDocument> model = readFiscalDocument(text);
    if (!model || !model->isKnown())
        return std::nullopt;
    FiscalReading reading;
    reading.heading = model->kindName() + QStringLiteral(" nº ") + model->number;
    // The separator goes before each group but the first, so no space trails; an empty key leaves
    // groupedKey empty.
    for (qsizetype i = 0; i < model->accessKey.size(); i += 4)
        reading.groupedKey += (i ? QStringLiteral(" ") : QString()) + model->accessKey.mid(i, 4);
    reading.sections.push_back(
        {QStringLiteral("Emitente"),
         {{QStringLiteral("Nome"), model->issuer.name}, {QStringLiteral("CNPJ"), model->issuer.id}},
         {}});
    reading.sections.push_back(
        {QStringLiteral("Totais"), {{QStringLiteral("Valor total"), model->total}}, {}});
    if (model->kind == FiscalKind::Nfe) {
        reading.items.columns = {QStringLiteral("Nº"), QStringLiteral("Descrição"),
                                 QStringLiteral("Valor")};
        // The space after det keeps detPag and other longer names out. Each offset is that of the
        // <, the position readingItemRow and readingItemTaxes search from.
        for (qsizetype at = text.indexOf(u"<det "); at >= 0; at = text.indexOf(u"<det ", at + 1))
            reading.items.offsets.push_back(at);
    }
    // Moved last, because the sections above still read from the model.
    reading.model = std::move(*model);
    return reading;
}

QStringList readingItemRow(QStringView text, qsizetype offset)
{
    // 7 is the length of nItem=", so number lands on the value's first character.
    const qsizetype number = text.indexOf(u"nItem=\"", offset) + 7;
    return {text.mid(number, text.indexOf(u'"', number) - number).toString(),
            elementText(text, offset, u"xProd"), elementText(text, offset, u"vProd")};
}

std::vector<ReadingSection> readingItemTaxes(QStringView text, qsizetype offset)
{
    return {{QStringLiteral("ICMS"),
             {{QStringLiteral("Valor do ICMS"), elementText(text, offset, u"vICMS")}},
             {}}};
}
