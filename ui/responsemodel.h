#pragma once

// A response's documents as rows: what the list above the document shows of each, read in the
// background from the one model of the fiscal document. A row keeps its fields, never the
// document: the documents stay as their gzip bytes in the response.

#include "signatureverdict.h"

#include "fiscal/fiscaldocument.h"
#include "response/distribution.h"

#include <QAbstractTableModel>
#include <QSortFilterProxyModel>

#include <memory>
#include <vector>

// What the background reading learnt of one document.
struct ListedFields
{
    FiscalDocument model;
    SignatureVerdict verdict = SignatureVerdict::Unchecked;
    QString signature;      // the signature line, for the tooltip
    QString signatureWords; // the state in a few words (stateWords)
    QString signatureToken; // "valida", "alterado", ... as --verify says it; empty: unchecked
    uint64_t size = 0;      // the document's bytes, inflated
    QString keyName;        // the file's name when files are named by the access key
    QString problem;        // why it cannot be shown or saved whole: a failure, "cortado"...
};

class ResponseModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    enum Column { Nsu, Kind, Key, Issuer, IssuerId, Date, Total, Status, Signature, ColumnCount };
    // What a column sorts by: numbers as numbers, dates as dates.
    static constexpr int SortRole = Qt::UserRole;
    // What the filter looks in: the key, the issuer's id as digits, the issuer's name and the
    // NSU, folded to lower case without accents.
    static constexpr int FilterRole = Qt::UserRole + 1;

    explicit ResponseModel(QObject* parent = nullptr);

    // The response's documents, unread: each row shows its NSU and schema until filled.
    void reset(const std::vector<std::shared_ptr<const DocZip>>& documents);
    void fill(int row, ListedFields fields);
    bool isFilled(int row) const { return rows_[size_t(row)].filled; }
    const ListedFields& fields(int row) const { return rows_[size_t(row)].fields; }
    const DocZip& document(int row) const { return *rows_[size_t(row)].document; }

    // The row as `verlaxo-decode --extract` prints a document's line: NSU, schema, access key,
    // size, file name, and the signature's state when it was checked; tab-separated.
    QString extractLine(int row, const QString& fileName) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    struct Row
    {
        std::shared_ptr<const DocZip> document;
        ListedFields fields;
        bool filled = false;
        QString filterText;
    };
    QString text(const Row& row, int column) const;
    QVariant sortKey(const Row& row, int column) const;

    std::vector<Row> rows_;
};

// The rows whose key, issuer id, issuer name or NSU hold what is typed, in any case and without
// regard to accents; "12.345.678/0001-90" finds the CNPJ as its digits do.
class ResponseFilter : public QSortFilterProxyModel
{
    Q_OBJECT

public:
    explicit ResponseFilter(QObject* parent = nullptr);
    void setFilterText(const QString& typed);
    // Whether the filter, as typed now, lets the model's row `sourceRow` through.
    bool accepts(int sourceRow) const { return filterAcceptsRow(sourceRow, {}); }

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;

private:
    QString folded_;
    QString digits_;
};

// Lower case without accents, so that "JOSE" finds "José".
QString foldedForSearch(const QString& text);
