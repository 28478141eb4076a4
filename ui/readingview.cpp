#include "readingview.h"

#include "guard.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QAction>
#include <QDialog>
#include <QDialogButtonBox>
#include <QEvent>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>
#include <climits>

namespace {

// How much a sub-part is set in from its part, in average character widths.
constexpr int kIndentCharacters = 3;
// The items' table shows at most this many rows at once; it scrolls on its own for the rest.
constexpr int kShownItemRows = 15;
// How many characters each column of the items usually holds: number, code, description, NCM,
// CFOP, unit, quantity, unit value, total, ICMS base, ICMS, IPI.
constexpr int kColumnCharacters[] = {4, 12, 34, 11, 5, 4, 9, 13, 13, 13, 12, 12};

QAccessibleInterface* headingAccessible(const QString& className, QObject* object)
{
    if (className == QLatin1String("SectionHeading") && object && object->isWidgetType())
        return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Heading);
    return nullptr;
}

void installHeadingAccessible()
{
    static const bool installed = [] {
        QAccessible::installFactory(headingAccessible);
        return true;
    }();
    (void)installed;
}

// A value as written, selectable, never read as markup.
QLabel* valueLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // Selectable text gives a label only click focus: Tab is to reach every value too.
    label->setFocusPolicy(Qt::StrongFocus);
    return label;
}

void addSection(QVBoxLayout* layout, const ReadingSection& section, int level, QWidget* parent)
{
    layout->addWidget(new SectionHeading(section.title, level, parent));
    auto* grid = new QGridLayout;
    grid->setColumnStretch(1, 1);
    int row = 0;
    for (const ReadingField& field : section.fields) {
        auto* label = new QLabel(field.label, parent);
        label->setTextFormat(Qt::PlainText);
        QLabel* value = valueLabel(field.value, parent);
        // A screen reader names the value by its label.
        label->setBuddy(value);
        value->setAccessibleName(field.label);
        grid->addWidget(label, row, 0, Qt::AlignTop);
        grid->addWidget(value, row, 1);
        ++row;
    }
    layout->addLayout(grid);
    if (section.parts.empty())
        return;
    auto* parts = new QVBoxLayout;
    parts->setContentsMargins(parent->fontMetrics().averageCharWidth() * kIndentCharacters, 0, 0,
                              0);
    for (const ReadingSection& part : section.parts)
        addSection(parts, part, level + 1, parent);
    layout->addLayout(parts);
}

} // namespace

ReadingItemsModel::ReadingItemsModel(ReadingItems items, QString text, ItemReaders readers,
                                     QObject* parent)
    : QAbstractTableModel(parent)
    , items_(std::move(items))
    , text_(std::move(text))
    , readers_(std::move(readers))
{
}

int ReadingItemsModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(std::min<size_t>(items_.offsets.size(), INT_MAX));
}

int ReadingItemsModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(items_.columns.size());
}

const QStringList& ReadingItemsModel::row(int row) const
{
    if (row < windowStart_ || row >= windowStart_ + int(window_.size())) {
        // The window starts a little above the row: scrolling up reads as few rows as down.
        window_.clear();
        windowStart_ = std::max(0, row - kWindowRows / 4);
        const int end = std::min(rowCount(), windowStart_ + kWindowRows);
        window_.reserve(size_t(end - windowStart_));
        for (int r = windowStart_; r < end; ++r)
            window_.push_back(readers_.row(text_, items_.offsets[size_t(r)]));
    }
    return window_[size_t(row - windowStart_)];
}

std::vector<ReadingSection> ReadingItemsModel::taxes(int row) const
{
    return readers_.taxes(text_, items_.offsets[size_t(row)]);
}

QVariant ReadingItemsModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() ||
        (role != Qt::DisplayRole && role != Qt::ToolTipRole && role != Qt::AccessibleTextRole))
        return {};
    const QString value = row(index.row()).value(index.column());
    // A tooltip is read as markup when it looks like some.
    return role == Qt::ToolTipRole ? QVariant(Qt::convertFromPlainText(value)) : QVariant(value);
}

QVariant ReadingItemsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return {};
    if (orientation == Qt::Vertical)
        return section + 1;
    return items_.columns.value(section);
}

SectionHeading::SectionHeading(const QString& text, int level, QWidget* parent)
    : QLabel(text, parent)
    , level_(level)
{
    installHeadingAccessible();
    setTextFormat(Qt::PlainText);
    setAccessibleName(text);
    setWordWrap(true);
    if (parent)
        setBaseFont(parent->font());
}

void SectionHeading::setBaseFont(QFont font)
{
    // Larger than the values by as much at every zoom.
    const qreal scale = level_ <= 0 ? 1.6 : level_ == 1 ? 1.3 : 1.1;
    if (font.pixelSize() > 0)
        font.setPixelSize(qRound(font.pixelSize() * scale));
    else
        font.setPointSizeF(font.pointSizeF() * scale);
    font.setBold(true);
    setFont(font);
}

QWidget* sectionsWidget(const std::vector<ReadingSection>& sections, QWidget* parent)
{
    auto* page = new QWidget(parent);
    auto* layout = new QVBoxLayout(page);
    for (const ReadingSection& section : sections)
        addSection(layout, section, 1, page);
    layout->addStretch(1);
    return page;
}

ReadingView::ReadingView(QWidget* parent)
    : QScrollArea(parent)
    , print_(new QAction(QStringLiteral("Imprimir…"), this))
    , exportPdf_(new QAction(QStringLiteral("Exportar PDF…"), this))
{
    setObjectName(QStringLiteral("readingView"));
    setWidgetResizable(true);
    // It stands inside `resultado`'s frame.
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::NoFocus);
    setAccessibleName(QStringLiteral("Leitura do documento"));
    print_->setObjectName(QStringLiteral("printAction"));
    print_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_P));
    exportPdf_->setObjectName(QStringLiteral("exportPdfAction"));
    exportPdf_->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_E));
    // Window shortcuts on a hidden widget's actions do not fire: they hold while it is shown.
    for (QAction* action : {print_, exportPdf_}) {
        action->setShortcutContext(Qt::WindowShortcut);
        addAction(action);
    }
    setContextMenuPolicy(Qt::ActionsContextMenu);
}

void ReadingView::clear()
{
    hasReading_ = false;
    reading_ = {};
    text_.clear();
    itemsTable_ = nullptr;
    itemsModel_ = nullptr;
    // Later, not now: a reading replaced while one of its labels is busy (a drag of its text
    // runs an event loop of its own) must outlive that label's handler.
    if (QWidget* page = takeWidget()) {
        page->hide();
        page->deleteLater();
    }
}

void ReadingView::setReading(FiscalReading reading, QString text, ItemReaders readers)
{
    clear();
    reading_ = std::move(reading);
    text_ = std::move(text);
    readers_ = std::move(readers);
    hasReading_ = true;

    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("readingPage"));
    page->setFont(font());
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(new SectionHeading(reading_.heading, 0, page));
    if (!reading_.groupedKey.isEmpty()) {
        QLabel* key = valueLabel(reading_.groupedKey, page);
        key->setObjectName(QStringLiteral("readingKey"));
        key->setAccessibleName(QStringLiteral("Chave de acesso"));
        layout->addWidget(key);
    }
    if (!reading_.notice.isEmpty()) {
        // Set apart as the window's notes below the text are, in the palette's colours.
        QLabel* notice = valueLabel(reading_.notice, page);
        notice->setObjectName(QStringLiteral("readingNotice"));
        notice->setAccessibleName(QStringLiteral("Aviso"));
        notice->setContentsMargins(4, 2, 4, 2);
        notice->setAutoFillBackground(true);
        notice->setBackgroundRole(QPalette::ToolTipBase);
        notice->setForegroundRole(QPalette::ToolTipText);
        layout->addWidget(notice);
    }
    for (size_t s = 0; s <= reading_.sections.size(); ++s) {
        if (s == reading_.items.before && !reading_.items.offsets.empty())
            addItems(page, layout);
        if (s < reading_.sections.size())
            addSection(layout, reading_.sections[s], 1, page);
    }
    layout->addStretch(1);
    setWidget(page);
}

void ReadingView::addItems(QWidget* page, QVBoxLayout* layout)
{
    layout->addWidget(new SectionHeading(QStringLiteral("Itens"), 1, page));
    itemsModel_ = new ReadingItemsModel(reading_.items, text_, readers_, page);
    itemsTable_ = new QTableView(page);
    itemsTable_->setObjectName(QStringLiteral("itemsTable"));
    itemsTable_->setAccessibleName(QStringLiteral("Itens"));
    itemsTable_->setModel(itemsModel_);
    itemsTable_->setSelectionBehavior(QAbstractItemView::SelectRows);
    itemsTable_->setSelectionMode(QAbstractItemView::SingleSelection);
    itemsTable_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    itemsTable_->setTabKeyNavigation(false); // Tab leaves the table, as it moves between values
    itemsTable_->setWordWrap(false);
    // Sizes that never measure the rows: measuring would read every item.
    itemsTable_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    itemsTable_->verticalHeader()->hide();
    itemsTable_->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    itemsTable_->horizontalHeader()->setStretchLastSection(true);
    // Widths from what each column usually holds, in characters: measuring would read every item.
    const int character = fontMetrics().averageCharWidth();
    for (int c = 0; c < itemsModel_->columnCount(); ++c) {
        const int usual = c < int(std::size(kColumnCharacters)) ? kColumnCharacters[c] : 12;
        const int header = fontMetrics().horizontalAdvance(itemsModel_->columns().value(c));
        itemsTable_->horizontalHeader()->resizeSection(
            c, std::max(usual * character, header + 2 * character));
    }
    const int rows = std::min<int>(itemsModel_->rowCount(), kShownItemRows);
    itemsTable_->setFixedHeight(itemsTable_->horizontalHeader()->sizeHint().height() +
                                rows * itemsTable_->verticalHeader()->defaultSectionSize() +
                                2 * itemsTable_->frameWidth() + 2);
    // Enter on a row, or a double click (activation): the item's taxes.
    connect(itemsTable_, &QAbstractItemView::activated, this, [this](const QModelIndex& index) {
        runGuarded(this, [&] { showItemTaxes(index.row()); });
    });
    layout->addWidget(itemsTable_);
}

void ReadingView::showItemTaxes(int row)
{
    if (!itemsModel_ || row < 0 || row >= itemsModel_->rowCount())
        return;
    auto* dialog = new QDialog(this);
    dialog->setObjectName(QStringLiteral("itemTaxes"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setWindowTitle(QStringLiteral("Impostos do item %1").arg(row + 1));
    dialog->setFont(font());
    auto* layout = new QVBoxLayout(dialog);
    auto* scroll = new QScrollArea(dialog);
    scroll->setWidgetResizable(true);
    scroll->setWidget(sectionsWidget(itemsModel_->taxes(row), dialog));
    layout->addWidget(scroll);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, dialog);
    connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    layout->addWidget(buttons);
    dialog->resize(fontMetrics().averageCharWidth() * 60, fontMetrics().height() * 20);
    // The focus goes back to the row it came from.
    connect(dialog, &QDialog::finished, itemsTable_, [table = itemsTable_] { table->setFocus(); });
    dialog->open();
}

void ReadingView::changeEvent(QEvent* event)
{
    QScrollArea::changeEvent(event);
    if (event->type() != QEvent::FontChange)
        return;
    runGuarded(this, [this] {
        if (QWidget* page = widget()) {
            page->setFont(font());
            for (SectionHeading* heading : page->findChildren<SectionHeading*>())
                heading->setBaseFont(font());
        }
    });
}
