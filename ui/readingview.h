#pragma once

// The shown document as people read it (FiscalReading): its heading and key, each section a
// heading over its labelled values, sub-parts indented, and an NF-e's items as a table read a
// few rows at a time from the shown text. Everything from the document is plain text; fonts and
// colours come from the widget's font and palette, so the window's zoom and theme apply.

#include "fiscal/fiscalreading.h"

#include <QAbstractTableModel>
#include <QLabel>
#include <QScrollArea>

#include <functional>
#include <vector>

class QAction;

class QTableView;
class QVBoxLayout;

// How an item's row and taxes are read from the shown text: readingItemRow and
// readingItemTaxes unless told otherwise.
struct ItemReaders
{
    std::function<QStringList(QStringView text, qsizetype offset)> row = readingItemRow;
    std::function<std::vector<ReadingSection>(QStringView text, qsizetype offset)> taxes =
        readingItemTaxes;
};

// The items of a reading, one row per item, read from `text` when first asked for and kept for
// a window of kWindowRows rows around it: a document of 100,000 items costs the rows shown.
class ReadingItemsModel : public QAbstractTableModel
{
public:
    static constexpr int kWindowRows = 64;

    ReadingItemsModel(ReadingItems items, QString text, ItemReaders readers,
                      QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    // Row `row`'s values, read now when not kept.
    const QStringList& row(int row) const;
    // The taxes of the item of row `row`, read now.
    std::vector<ReadingSection> taxes(int row) const;
    const QStringList& columns() const { return items_.columns; }

private:
    ReadingItems items_;
    QString text_;
    ItemReaders readers_;
    mutable int windowStart_ = 0;
    mutable std::vector<QStringList> window_;
};

// A section's heading as screen readers hear it: the Heading role, named by its text.
class SectionHeading : public QLabel
{
    Q_OBJECT

public:
    SectionHeading(const QString& text, int level, QWidget* parent = nullptr);
    int level() const { return level_; }
    // Its font: `font` (the values'), larger and bold by its level.
    void setBaseFont(QFont font);

private:
    int level_;
};

class ReadingView : public QScrollArea
{
    Q_OBJECT

public:
    explicit ReadingView(QWidget* parent = nullptr);

    // Shows `reading` of `text`, the shown document's text (its items are read from it).
    void setReading(FiscalReading reading, QString text, ItemReaders readers = {});
    void clear();
    bool hasReading() const { return hasReading_; }
    const FiscalReading& reading() const { return reading_; }
    const QString& text() const { return text_; }
    const ItemReaders& readers() const { return readers_; }

    // The items' table, or none for a reading without items.
    QTableView* itemsTable() const { return itemsTable_; }
    ReadingItemsModel* itemsModel() const { return itemsModel_; }

    // "Imprimir…" (Ctrl+P) and "Exportar PDF…", in the context menu and active in the whole
    // window while the view is shown; the window does the work.
    QAction* printAction() const { return print_; }
    QAction* exportPdfAction() const { return exportPdf_; }

    // Opens the taxes of the item of row `row` in a small window-modal dialog.
    void showItemTaxes(int row);

protected:
    void changeEvent(QEvent* event) override;

private:
    void addItems(QWidget* page, QVBoxLayout* layout);

    FiscalReading reading_;
    QString text_;
    ItemReaders readers_;
    bool hasReading_ = false;
    QTableView* itemsTable_ = nullptr;
    ReadingItemsModel* itemsModel_ = nullptr;
    QAction* print_;
    QAction* exportPdf_;
};

// The widget of `sections` as the view shows them: headings over grids of labelled values,
// each value plain text and selectable with the mouse and the keyboard.
QWidget* sectionsWidget(const std::vector<ReadingSection>& sections, QWidget* parent = nullptr);
