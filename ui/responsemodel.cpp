/*
 * Holds a response's documents as table rows and filters them by what is typed. reset() makes the
 * rows from what the response itself says; fill() later sets one row's fields and search text and
 * announces the change. data() then answers by role: text() for display, sortKey() for sorting,
 * and the row's stored filterText for ResponseFilter, the proxy that sorts and filters. Rows and
 * typed text both pass through foldedForSearch, and they match only as long as both are folded the
 * same way.
 */
#include "responsemodel.h"

#include "conversion/utf8.h"

#include <QApplication>
#include <QStyle>
#include <QTextDocument>

#include <algorithm>

namespace {

// "12.345.678/0001-90" gives "12345678000190"; text without digits gives an empty string.
QString digitsOf(const QString& text)
{
    QString digits;
    for (QChar c : text)
        if (c.isDigit())
            digits += c;
    return digits;
}

// What the response said of a document before it is read: its schema's kind ("procNFe").
QString schemaKind(const QString& schema)
{
    // Cut at the first "_v": "procNFe_v4.00.xsd" gives "procNFe". A schema without it is shown
    // whole.
    const qsizetype version = schema.indexOf(u"_v");
    return printable((version >= 0 ? schema.left(version) : schema).toUtf8());
}

} // namespace

QString foldedForSearch(const QString& text)
{
    // Form D splits "é" into "e" and a combining accent, which the loop drops as a nonspacing
    // mark: "José" becomes "jose". A letter with no decomposition, such as "ø", keeps its shape.
    const QString decomposed = text.normalized(QString::NormalizationForm_D);
    QString folded;
    folded.reserve(decomposed.size());
    for (QChar c : decomposed)
        if (c.category() != QChar::Mark_NonSpacing)
            folded += c.toCaseFolded();
    return folded;
}

ResponseModel::ResponseModel(QObject* parent)
    : QAbstractTableModel(parent)
{
}

void ResponseModel::reset(const std::vector<std::shared_ptr<const DocZip>>& documents)
{
    beginResetModel();
    rows_.clear();
    rows_.reserve(documents.size());
    for (const std::shared_ptr<const DocZip>& doc : documents) {
        Row row;
        row.document = doc;
        // Until fill() runs, a row can be found by its NSU alone.
        row.filterText = foldedForSearch(doc->nsu);
        rows_.push_back(std::move(row));
    }
    endResetModel();
}

void ResponseModel::fill(int row, ListedFields fields)
{
    // A row outside the model is ignored.
    if (row < 0 || row >= rowCount())
        return;
    Row& r = rows_[size_t(row)];
    const FiscalDocument& m = fields.model;
    // Built before `fields` is moved from, since m refers into it. The newlines keep neighbours
    // apart: an NSU ending in 12 before a key starting with 35 does not match "1235".
    r.filterText =
        foldedForSearch(r.document->nsu + QLatin1Char('\n') + m.accessKey + QLatin1Char('\n') +
                        digitsOf(m.issuer.id) + QLatin1Char('\n') + m.issuer.name);
    r.fields = std::move(fields);
    r.filled = true;
    // Covers the whole row, as one filling changes most cells. Column 0 must be in the range: the
    // filter reads its text through it.
    emit dataChanged(index(row, 0), index(row, ColumnCount - 1));
}

int ResponseModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(rows_.size());
}

int ResponseModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QString ResponseModel::text(const Row& row, int column) const
{
    // Before fill() this is a default model, so the cells drawn from it have nothing of the
    // document yet.
    const FiscalDocument& m = row.fields.model;
    switch (column) {
    case Nsu:
        return printable(row.document->nsu.toUtf8());
    case Kind:
        if (!row.filled || !m.isKnown())
            return schemaKind(row.document->schema);
        return m.isEvent() && !m.eventName.isEmpty()
                   ? m.kindName() + QStringLiteral(": ") + printable(m.eventName.toUtf8())
                   : m.kindName();
    case Key:
        // A key that did not prove valid is left blank rather than shown as if it were one.
        return m.accessKeyValid ? m.accessKey : QString();
    case Issuer:
        return printable(m.issuer.name.toUtf8());
    case IssuerId:
        return printable(partyId(m.issuer).toUtf8());
    case Date:
        return brazilianDate(m.issued.text);
    case Total:
        return m.total.isEmpty() ? QString() : reais(m.total);
    case Status: {
        // A problem hides the document's own status and reason: what could not be read whole
        // matters more here.
        if (!row.fields.problem.isEmpty())
            return row.fields.problem;
        QStringList said;
        for (const QString& part : {m.status, m.reason})
            if (!part.isEmpty())
                said << printable(part.toUtf8());
        return said.join(QLatin1Char(' '));
    }
    case Signature:
        if (!row.filled)
            return QStringLiteral("verificando…");
        return row.fields.signatureWords.isEmpty() ? verdictWord(row.fields.verdict)
                                                   : row.fields.signatureWords;
    }
    return QString();
}

QVariant ResponseModel::sortKey(const Row& row, int column) const
{
    const FiscalDocument& m = row.fields.model;
    switch (column) {
    case Nsu: {
        // NSUs are numbers written with leading zeros, not always as many.
        const QString& nsu = row.document->nsu;
        const bool digits = !nsu.isEmpty() && std::all_of(nsu.begin(), nsu.end(),
                                                          [](QChar c) { return c.isDigit(); });
        // Padding to 32 digits makes text order the same as number order: "9" comes before "10",
        // and "0010" equals "10". Anything else, the empty NSU included, gets "~", which sorts
        // after the digits.
        return digits ? nsu.rightJustified(32, u'0') : QStringLiteral("~") + nsu;
    }
    case Date:
        return parseFiscalDate(m.issued.text);
    case Total: {
        bool ok = false;
        const double value = m.total.toDouble(&ok);
        // A missing or unreadable total sorts below a total of zero instead of mixing with it.
        return ok ? QVariant(value) : QVariant(-1.0);
    }
    case Signature:
        return row.filled ? int(row.fields.verdict) : -1;
    default:
        // The other columns sort by their shown text, folded, so that "Érica" lies beside "Erica"
        // and not after "Zeca".
        return foldedForSearch(text(row, column));
    }
}

QVariant ResponseModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const Row& row = rows_[size_t(index.row())];
    switch (role) {
    case Qt::DisplayRole:
        return text(row, index.column());
    case SortRole:
        return sortKey(row, index.column());
    // The same for each column, so the filter need ask only one cell of a row.
    case FilterRole:
        return row.filterText;
    case Qt::DecorationRole:
        // A summary is unsigned by design: no mark of doubt beside it.
        if (index.column() == Signature && row.filled &&
            row.fields.signatureToken != QLatin1String(stateToken(SignatureState::NotApplicable)))
            return verdictIcon(row.fields.verdict, QApplication::style());
        return {};
    // The signature's cell has a few words, its tooltip the full line; other columns repeat their
    // text, for cells too narrow to show it. Empty text gives no tooltip.
    case Qt::ToolTipRole: {
        // Never guessed as rich text: the document wrote it.
        const QString full =
            index.column() == Signature ? row.fields.signature : text(row, index.column());
        return full.isEmpty() ? QVariant() : QVariant(Qt::convertFromPlainText(full));
    }
    case Qt::TextAlignmentRole:
        if (index.column() == Total)
            return int(Qt::AlignRight | Qt::AlignVCenter);
        return {};
    default:
        return {};
    }
}

QVariant ResponseModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    // In the order of the Column enum, which indexes it: a column added or moved there must be
    // added or moved here.
    static const char* const names[ColumnCount] = {"NSU",      "Tipo",     "Chave de acesso",
                                                   "Emitente", "CNPJ/CPF", "Data",
                                                   "Total",    "Situação", "Assinatura"};
    return section >= 0 && section < ColumnCount ? QString::fromUtf8(names[section]) : QVariant();
}

QString ResponseModel::extractLine(int row, const QString& fileName) const
{
    // `row` must be a row of the model; unlike fill(), this does not check it.
    const Row& r = rows_[size_t(row)];
    // As the command line writes a field: "-" when empty, so that no field is lost to a split.
    const auto field = [](const QString& text) {
        return text.isEmpty() ? QStringLiteral("-") : printable(text.toUtf8());
    };
    QStringList fields{field(r.document->nsu), field(r.document->schema),
                       field(r.fields.model.accessKeyValid ? r.fields.model.accessKey : QString()),
                       r.filled ? QString::number(r.fields.size) : QStringLiteral("-"),
                       field(fileName)};
    // Five fields are always there and the state is a sixth, left out rather than written as "-"
    // when there is none.
    if (!r.fields.signatureToken.isEmpty())
        fields << r.fields.signatureToken;
    return fields.join(QLatin1Char('\t'));
}

ResponseFilter::ResponseFilter(QObject* parent)
    : QSortFilterProxyModel(parent)
{
    // Without this the proxy would compare the displayed text, and totals and dates would sort as
    // words.
    setSortRole(ResponseModel::SortRole);
}

void ResponseFilter::setFilterText(const QString& typed)
{
    folded_ = foldedForSearch(typed.trimmed());
    // "12.345.678/0001-90" as the CNPJ's digits; a name with a digit in it is looked for too.
    const bool punctuatedNumber =
        !folded_.isEmpty() && std::all_of(folded_.begin(), folded_.end(), [](QChar c) {
            return c.isDigit() || c == u'.' || c == u'/' || c == u'-' || c == u' ';
        });
    // Only for text made of digits and number punctuation. "Posto 22" has letters, so it is looked
    // for as typed; its 22 alone would match many access keys.
    digits_ = punctuatedNumber ? digitsOf(folded_) : QString();
    invalidateRowsFilter();
}

bool ResponseFilter::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const
{
    if (folded_.isEmpty())
        return true;
    const QString haystack =
        sourceModel()->index(sourceRow, 0, sourceParent).data(ResponseModel::FilterRole).toString();
    // Either form is enough: "123-4" may stand in an issuer's name as written, or be 1234 within a
    // number.
    return haystack.contains(folded_) || (!digits_.isEmpty() && haystack.contains(digits_));
}
