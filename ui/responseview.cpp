/*
 * Reads a text as a distribution response, lists its documents, and inflates the chosen one for
 * the window to show. open() keeps the compressed documents in documents_, gives the same set to
 * the model and to the background filler, then shows the first. current_ is a place in the
 * response, while the list's rows are those of the sorted and filtered proxy, so going from one to
 * the other means mapping through sorted_. A chosen row, the two move buttons and the shortcuts
 * end in showDocument(), which emits documentChosen(). A running save reports through saving_;
 * close() and the destructor cancel it and wait for it.
 */
#include "responseview.h"

#include "guard.h"
#include "responsefill.h"
#include "responsemodel.h"
#include "savedialog.h"
#include "showndocument.h"

#include "base/exceptions.h"
#include "conversion/decoding.h"
#include "conversion/utf8.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Each docZip kept as its gzip bytes: a response costs its compressed size.
class Collector : public DistributionHandler
{
public:
    void status(const DistributionStatus& s) override { status_ = s; }
    void document(DocZip&& doc) override
    {
        // Shared ownership lets a shown document keep its bytes alive after the list has dropped
        // them.
        documents.push_back(std::make_shared<const DocZip>(std::move(doc)));
    }

    DistributionStatus status_;
    std::vector<std::shared_ptr<const DocZip>> documents;
};

// What an answer without documents said: its cStat and xMotivo, or the Fault's reason.
QString answerText(const DistributionStatus& s)
{
    if (s.isFault)
        return s.fault.isEmpty()
                   ? QStringLiteral("O serviço respondeu com uma falha (SOAP Fault).")
                   : QStringLiteral("O serviço respondeu com uma falha (SOAP Fault): %1")
                         .arg(printable(s.fault.toUtf8()));
    QStringList said;
    // Either part may be missing, so the present ones are gathered first and then joined: no stray
    // space is left at either end.
    for (const QString& part : {s.cStat, s.xMotivo})
        if (!part.isEmpty())
            said << printable(part.toUtf8());
    return QStringLiteral("A resposta não traz documentos: %1").arg(said.join(QLatin1Char(' ')));
}

// "Resposta do serviço: 138 Documento(s) localizado(s)": the service's words, not a count.
QString statusText(const DistributionStatus& s)
{
    QStringList said;
    for (const QString& part : {s.cStat, s.xMotivo})
        if (!part.isEmpty())
            said << printable(part.toUtf8());
    // An empty result is what makes open() hide the status label, instead of showing the prefix
    // with nothing after it.
    return said.isEmpty() ? QString()
                          : QStringLiteral("Resposta do serviço: ") + said.join(QLatin1Char(' '));
}

// Selected rows' lines to the clipboard; with none selected the clipboard keeps what it held.
void copyLines(const QString& lines)
{
    if (!lines.isEmpty())
        QApplication::clipboard()->setText(lines);
}

QLabel* panelLabel(QWidget* parent, const QString& name)
{
    auto* label = new QLabel(parent);
    label->setObjectName(name);
    // Texts from the response end up in these labels. With Qt's default automatic format, one that
    // looks like markup would be rendered as rich text.
    label->setTextFormat(Qt::PlainText);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setWordWrap(true);
    return label;
}

// Ctrl+C in the list copies its selected rows as lines, not the current cell; Enter asks for the
// document; Down in the filter goes to the list.
class ListKeys : public QObject
{
public:
    ListKeys(ResponseView* view)
        : QObject(view)
        , view_(view)
    {
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Qt sends ShortcutOverride before it tries shortcuts. Accepting it below makes Ctrl+C
        // arrive as a plain KeyPress, so this filter does the copying and the list's "Copiar
        // linhas" action does not fire for the same key.
        if (event->type() != QEvent::KeyPress && event->type() != QEvent::ShortcutOverride)
            return false;
        // Both event types let through above are delivered as QKeyEvent, so the static cast holds.
        auto* key = static_cast<QKeyEvent*>(event);
        if (watched == view_->filter) {
            if (event->type() == QEvent::KeyPress && key->key() == Qt::Key_Down &&
                key->modifiers() == Qt::NoModifier) {
                view_->list->setFocus(Qt::TabFocusReason);
                return true;
            }
            // Other keys in the filter stay with the line edit, its own Ctrl+C for the typed text
            // included.
            return false;
        }
        if (key->matches(QKeySequence::Copy)) {
            // One key press can bring both events; copying on KeyPress alone does it once.
            if (event->type() == QEvent::KeyPress)
                runGuarded(view_, [this] { copyLines(view_->selectedLines()); });
            event->accept();
            // Consumed here, or the tree view's own handling of Copy would put the current cell on
            // the clipboard.
            return true;
        }
        return false;
    }

private:
    ResponseView* view_;
};

} // namespace

// makeList() and makeButtons() create the widgets that the layouts below take in, so they run
// first. The view starts hidden and is shown by open() once there are documents.
ResponseView::ResponseView(QWidget* window, QWidget* parent)
    : QWidget(parent)
    , model_(new ResponseModel(this))
    , sorted_(new ResponseFilter(this))
    , filler_(new ResponseFiller(*model_, this))
    , saving_(new QFutureWatcher<Saved>(this))
{
    setObjectName(QStringLiteral("responseView"));
    connect(model_, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex& first, const QModelIndex& last) {
                // One change may cover several rows, so each is looked at. Rows without fields yet
                // are skipped, and only events and event summaries are announced, by their access
                // key.
                for (int row = first.row(); row <= last.row(); ++row)
                    if (model_->isFilled(row))
                        if (const FiscalDocument& m = model_->fields(row).model;
                            m.isEvent() || m.kind == FiscalKind::EventSummary)
                            emit eventListed(m.accessKey);
            });
    title = panelLabel(this, QStringLiteral("responseTitle"));
    // One line beside the filter: wrapped, it would ask for the room of its narrowest width.
    title->setWordWrap(false);
    // Ignored keeps a long title from widening the window: the label takes the width the layout
    // leaves it.
    title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    status = panelLabel(this, QStringLiteral("responseStatus"));
    message = panelLabel(this, QStringLiteral("responseMessage"));
    makeList();
    makeButtons();

    auto* top = new QHBoxLayout;
    top->addWidget(filter, 2);
    top->addWidget(title, 3);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(status, 1);
    buttons->addStretch(0); // the buttons keep their size when there is no status
    buttons->addWidget(progress, 1);
    buttons->addWidget(cancelButton);
    buttons->addWidget(previous);
    buttons->addWidget(next);
    buttons->addWidget(saveAllButton);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 2);
    column->setSpacing(2);
    column->addLayout(top);
    column->addWidget(list, 1);
    column->addLayout(buttons);
    column->addWidget(message);

    const std::pair<int, int> keys[] = {{Qt::ALT | Qt::Key_PageUp, -1},
                                        {Qt::ALT | Qt::Key_PageDown, 1}};
    for (auto [key, step] : keys)
        connect(new QShortcut(QKeySequence(key), window), &QShortcut::activated, this,
                [this, step = step] {
                    // The shortcuts belong to the whole window and exist even while the list is
                    // hidden, when they must do nothing.
                    if (isVisible())
                        runGuarded(this, [this, step] { move(step); });
                });
    hide();
}

void ResponseView::makeList()
{
    filter = new QLineEdit(this);
    filter->setObjectName(QStringLiteral("responseFilter"));
    filter->setPlaceholderText(QStringLiteral("Filtrar por chave, CNPJ, nome ou NSU"));
    filter->setAccessibleName(QStringLiteral("Filtrar documentos"));
    filter->setClearButtonEnabled(true);
    sorted_->setSourceModel(model_);
    // The filler changes rows after they are listed; with this on, the proxy sorts and filters
    // them again as their data comes.
    sorted_->setDynamicSortFilter(true);
    list = new QTreeView(this);
    list->setObjectName(QStringLiteral("responseList"));
    list->setAccessibleName(QStringLiteral("Documentos da resposta"));
    // The model has to be set before the header and selection calls below: the Issuer section
    // exists only once the columns do, and setModel() gives the view a new selection model.
    list->setModel(sorted_);
    list->setRootIsDecorated(false);
    list->setUniformRowHeights(true);
    list->setAlternatingRowColors(true);
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list->setAllColumnsShowFocus(true);
    // The response's own order until a column is chosen.
    list->header()->setSortIndicator(-1, Qt::AscendingOrder);
    // Enabling sorting sorts at once by the header's indicator, so the indicator has to be at -1
    // before this line; otherwise the list would open sorted by a column.
    list->setSortingEnabled(true);
    // The issuer's name takes what room the window gives; the others are as wide as they hold.
    list->header()->setStretchLastSection(false);
    list->header()->setSectionResizeMode(QHeaderView::Interactive);
    list->header()->setSectionResizeMode(ResponseModel::Issuer, QHeaderView::Stretch);
    // Each column as wide as what it usually holds, the key and the NSU whole.
    const QFontMetrics metrics = list->fontMetrics();
    // One sample per column, indexed by column number: a column added or moved in ResponseModel
    // needs its sample added or moved here too.
    const char* const widest[ResponseModel::ColumnCount] = {
        "000000000000000",
        "Resumo de NF-e",
        "00000000000000000000000000000000000000000000",
        "EMPRESA EXEMPLO LTDA",
        "CNPJ 00.000.000/0000-00",
        "00/00/0000",
        "R$ 00.000,00",
        "100 Autorizado o uso",
        "válida, cadeia incompleta"};
    // Room for the text, and for the signature's icon beside its words.
    const int padding = metrics.averageCharWidth() * 2;
    // With an average character of 7 pixels the padding is 14; a 150-pixel sample gives a column
    // of 164. For the signature column, with a font height of 16, another 20 make it 184.
    for (int c = 0; c < ResponseModel::ColumnCount; ++c)
        list->setColumnWidth(c, metrics.horizontalAdvance(QString::fromUtf8(widest[c])) + padding +
                                    (c == ResponseModel::Signature ? metrics.height() + 4 : 0));

    // Installed once both the list and the filter exist, because the event filter tells them apart
    // by comparing with view_->filter.
    auto* keys = new ListKeys(this);
    list->installEventFilter(keys);
    filter->installEventFilter(keys);
    auto* copy = new QAction(QStringLiteral("Copiar linhas"), list);
    copy->setShortcut(QKeySequence::Copy);
    // Limited to the list itself, so that Ctrl+C in the filter or in a label still copies the text
    // selected there.
    copy->setShortcutContext(Qt::WidgetShortcut);
    connect(copy, &QAction::triggered, this,
            [this] { runGuarded(this, [this] { copyLines(selectedLines()); }); });
    list->addAction(copy);
    list->setContextMenuPolicy(Qt::ActionsContextMenu);

    connect(filter, &QLineEdit::textChanged, this, [this](const QString& typed) {
        runGuarded(this, [&] { sorted_->setFilterText(typed); });
    });
    // This also fires when the code moves the current row; rowChosen() sorts out the changes that
    // should not open a document.
    connect(list->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) { runGuarded(this, [&] { rowChosen(current); }); });
    // Run after the proxy has changed its rows: the shown document may have a new place or none,
    // which affects the current row, the two move buttons and the count in the title.
    const auto moves = [this] {
        followShown();
        updateMoves();
        updateTitle();
    };
    connect(sorted_, &QAbstractItemModel::layoutChanged, this, moves);
    connect(sorted_, &QAbstractItemModel::modelReset, this, moves);
    connect(sorted_, &QAbstractItemModel::rowsInserted, this, moves);
    connect(sorted_, &QAbstractItemModel::rowsRemoved, this, moves);
    connect(list, &QAbstractItemView::activated, this, [this] { emit documentWanted(); });
}

void ResponseView::makeButtons()
{
    previous = new QPushButton(QStringLiteral("Anterior"), this);
    previous->setObjectName(QStringLiteral("btnAnterior"));
    previous->setToolTip(QStringLiteral("Documento anterior (Alt+PgUp)"));
    next = new QPushButton(QStringLiteral("Próximo"), this);
    next->setObjectName(QStringLiteral("btnProximo"));
    next->setToolTip(QStringLiteral("Próximo documento (Alt+PgDn)"));
    saveAllButton = new QToolButton(this);
    saveAllButton->setObjectName(QStringLiteral("btnSalvarTodos"));
    saveAllButton->setText(QStringLiteral("Salvar todos…"));
    // A click on the button itself saves; only its arrow opens the menu with the naming choice.
    saveAllButton->setPopupMode(QToolButton::MenuButtonPopup);
    saveAllButton->setToolButtonStyle(Qt::ToolButtonTextOnly);
    auto* menu = new QMenu(saveAllButton);
    namesByKeyAction = menu->addAction(QStringLiteral("Nomear pela chave"));
    namesByKeyAction->setObjectName(QStringLiteral("namesByKeyAction"));
    namesByKeyAction->setCheckable(true);
    namesByKeyAction->setToolTip(
        QStringLiteral("Grava cada documento como CHAVE-TIPO.xml em vez de NSU-TIPO.xml"));
    saveAllButton->setMenu(menu);
    saver_.setMaxThreadCount(1);
    progress = new QProgressBar(this);
    progress->setObjectName(QStringLiteral("saveAllProgress"));
    progress->hide();
    cancelButton = new QPushButton(QStringLiteral("Cancelar"), this);
    cancelButton->setObjectName(QStringLiteral("btnCancelarSalvarTodos"));
    cancelButton->hide();
    // With auto-default on, Enter presses the focused button, as Space does.
    for (QPushButton* b : {previous, next, cancelButton})
        b->setAutoDefault(true);

    connect(previous, &QPushButton::clicked, this,
            [this] { runGuarded(previous, [this] { move(-1); }); });
    connect(next, &QPushButton::clicked, this, [this] { runGuarded(next, [this] { move(1); }); });
    connect(saveAllButton, &QToolButton::clicked, this,
            [this] { runGuarded(saveAllButton, [this] { saveAll(); }); });
    connect(namesByKeyAction, &QAction::toggled, this, &ResponseView::namesByKeyChanged);
    connect(cancelButton, &QPushButton::clicked, this, [this] { cancelSaving(); });
    connect(saving_, &QFutureWatcherBase::progressValueChanged, progress, &QProgressBar::setValue);
    connect(saving_, &QFutureWatcherBase::finished, this, [this] {
        runGuarded(this, [this] {
            // Not after close(), whose empty future finishes too.
            if (!std::exchange(reporting_, false))
                return;
            // The controls come back before the report, so they are restored whatever the
            // reporting does.
            endSaving();
            const QFuture<Saved> future = saving_->future();
            Saved saved;
            // Only a failure to report the failure leaves no result.
            if (future.resultCount() > 0)
                saved = future.result();
            else
                saved.failure = QStringLiteral("Salvar todos falhou.");
            report(saved);
        });
    });
}

ResponseView::~ResponseView()
{
    // Nothing outlives the window: the worker commits what it wrote, then stops.
    saving_->disconnect();
    // With the watcher disconnected first, the end of the cancelled save can no longer call back
    // into a view that is being destroyed.
    cancelSaving();
    saving_->waitForFinished();
}

bool ResponseView::open(const QString& text)
{
    // Cleared on every call, so that answer() speaks of the last text given and not of an earlier
    // one.
    answer_.clear();
    answerNormal_ = false;
    // Only a text that names a docZip, an answer or a Fault is read again as XML.
    if (!text.contains(QLatin1String("docZip")) && !text.contains(QLatin1String("retDistDFeInt")) &&
        !text.contains(QLatin1String("Fault")))
        return false;
    Collector found;
    QString fault;
    try {
        // The reader hands over documents as it goes, so those before a malformed spot stay in
        // `found` although the reading failed. They are still listed, and the fault is kept to be
        // told with the last one.
        readDistributionResponse(QStringView(text), found);
    } catch (const EMalformedResponse&) {
        fault = describeCurrentException().shown;
    }
    if (found.documents.empty()) {
        // Well-formed, and the service's own words: no document, or a Fault.
        const DistributionStatus& s = found.status_;
        // Without documents, only well-formed text counts as an answer: a Fault, or an answer that
        // carries a cStat. Anything else leaves answer() empty, and the caller knows just that
        // there is nothing to list.
        if (fault.isEmpty() && (s.isFault || (s.isAnswer && !s.cStat.isEmpty()))) {
            answer_ = answerText(s);
            // 138 without documents counts as normal just as 137 does; a Fault or any other code
            // does not.
            answerNormal_ = !s.isFault && (s.cStat == u"137" || s.cStat == u"138");
        }
        return false;
    }
    documents_ = std::move(found.documents);
    // Set before showDocument(0): in a response with a single document the first is also the last,
    // and its message must already include this fault.
    readFault_ = fault;
    status->setText(statusText(found.status_));
    status->setVisible(!status->text().isEmpty());
    filter->clear();
    model_->reset(documents_);
    filler_->start(documents_, trustedFolder_, bounds.document);
    // Shown before the first document is announced, because eventsOn() gives nothing while the
    // view is hidden, and a receiver of documentChosen() may ask it.
    show();
    showDocument(0);
    list->setFocus(Qt::OtherFocusReason);
    return true;
}

void ResponseView::close()
{
    // Its report would come after the next response: waited for, and its report (posted
    // already, perhaps) dropped with its future.
    cancelSaving();
    saving_->waitForFinished();
    // Cleared before the watcher gets its empty future, so that the finish this brings is not
    // taken for a save to report.
    reporting_ = false;
    saving_->setFuture(QFuture<Saved>());
    endSaving();
    hide();
    // The filler works on the model, so it is stopped before the model is emptied.
    filler_->stop();
    // The reset signal runs updateTitle(), which reads documents_[current_]. The documents and
    // current_ must therefore still match here, and are cleared only afterwards.
    model_->reset({});
    // A document still shown elsewhere shares ownership of its DocZip, so its bytes outlive this.
    documents_.clear();
    current_ = -1;
    answer_.clear();
    answerNormal_ = false;
}

bool ResponseView::isListFilled() const
{
    return filler_->isDone();
}

void ResponseView::setTrustedCertificates(const QString& folder)
{
    trustedFolder_ = folder;
    // With nothing listed the folder is only remembered, and the next open() passes it to the
    // filler.
    if (!documents_.empty())
        filler_->start(documents_, trustedFolder_, bounds.document);
}

bool ResponseView::namesByKey() const
{
    return namesByKeyAction->isChecked();
}

void ResponseView::setNamesByKey(bool byKey)
{
    // toggled fires only on a real change, so setting the value it already has emits no
    // namesByKeyChanged().
    namesByKeyAction->setChecked(byKey);
}

void ResponseView::rowChosen(const QModelIndex& current)
{
    // No current row is what followShown() leaves when the shown document is filtered out; the
    // document stays shown.
    if (!current.isValid())
        return;
    // The shown row being filtered out: Qt moves the current row to a neighbour, not the user.
    if (sorted_->mapFromSource(model_->index(current_, 0)).isValid() && !sorted_->accepts(current_))
        return;
    const int row = sorted_->mapToSource(current).row();
    // Equal when showDocument() or followShown() moved the current row itself. Stopping here keeps
    // the same document from being inflated a second time.
    if (row != current_)
        showDocument(row);
}

void ResponseView::showDocument(int index)
{
    // An index outside the response is ignored, and what is shown stays.
    if (index < 0 || index >= count())
        return;
    // Set before the list's current row is moved below: that move calls rowChosen(), which must
    // find the new index here to stop there.
    current_ = index;
    const DocZip& doc = *documents_[size_t(index)];
    updateTitle();
    const QModelIndex shown = sorted_->mapFromSource(model_->index(index, 0));
    // A document that the filter hides has no row; it is shown all the same, and the list's
    // current row is left alone.
    if (shown.isValid() && list->currentIndex().row() != shown.row())
        list->setCurrentIndex(shown);
    updateMoves();

    // Emptied first, so that two documents are never held at once.
    emit documentChosen(nullptr);
    QString failure;
    try {
        // A document that already failed when the response was read carries its exception.
        // Rethrowing it sends it through the same catch as a failed inflation, so both are worded
        // in one way.
        if (doc.failure)
            std::rethrow_exception(doc.failure);
        // The member is shared with the shown document, not copied.
        auto document = ShownDocument::inflate(
            std::shared_ptr<const ByteBuffer>(documents_[size_t(index)], &doc.gzip),
            bounds.document);
        // The two ends differ in what is shown: over the bound there is only the message and the
        // window stays empty, while a document cut short is shown as far as it goes, with the
        // message beside it.
        if (document->end == ShownDocument::End::OverBound)
            failure = overBoundText(false, bounds.document) + u'.';
        else if (document->end == ShownDocument::End::CutShort)
            failure = cutShortMessage();
        if (document->end != ShownDocument::End::OverBound)
            emit documentChosen(document);
    } catch (...) {
        failure = describeCurrentException().shown;
    }
    // The response's own fault stays said while its last document is shown.
    if (!readFault_.isEmpty() && index + 1 == count())
        failure = failure.isEmpty() ? readFault_ : failure + QLatin1Char('\n') + readFault_;
    // Called on success too, with an empty text, which hides the message of the document shown
    // before.
    setMessage(failure);
}

void ResponseView::updateTitle()
{
    // With no document shown there is nothing to name, and documents_ must not be indexed with -1.
    if (current_ < 0)
        return;
    const DocZip& doc = *documents_[size_t(current_)];
    // The number is the place in the response, whatever the list's order: current_ 2 of 50
    // documents reads "Documento 3 de 50", even if sorting put its row on top.
    QStringList parts{QStringLiteral("Documento %1 de %2").arg(current_ + 1).arg(count())};
    for (const QString& part : {doc.nsu, doc.schema})
        if (!part.isEmpty())
            parts << printable(part.toUtf8());
    // The filter's effect, where it hides rows: none left is said, not left to guess.
    if (!filter->text().trimmed().isEmpty())
        parts << (sorted_->rowCount() == 0
                      ? QStringLiteral("nenhum documento corresponde ao filtro")
                      : QStringLiteral("%1 de %2 no filtro").arg(sorted_->rowCount()).arg(count()));
    title->setText(parts.join(QStringLiteral(" · ")));
}

void ResponseView::updateMoves()
{
    const QModelIndex shown = sorted_->mapFromSource(model_->index(current_, 0));
    const int rows = sorted_->rowCount();
    // A document filtered out of the list moves to the list's first or last.
    previous->setEnabled(rows > 0 && (!shown.isValid() || shown.row() > 0));
    // In a list of 5 rows, the document at row 4 gives 4 + 1 < 5, which is false, so there is no
    // next; at row 3 there is one.
    next->setEnabled(rows > 0 && (!shown.isValid() || shown.row() + 1 < rows));
}

void ResponseView::followShown()
{
    const QModelIndex shown = sorted_->mapFromSource(model_->index(current_, 0));
    QItemSelectionModel* selection = list->selectionModel();
    // Clearing the current row leaves the document shown. Once the filter lets its row through
    // again, the other branch makes it current, and rowChosen() sees the same index and does not
    // reload it.
    if (!shown.isValid() && selection->currentIndex().isValid())
        selection->clearCurrentIndex();
    else if (shown.isValid() && !selection->currentIndex().isValid())
        list->setCurrentIndex(shown);
}

// In the list's order, as sorted and filtered.
void ResponseView::move(int step)
{
    const QModelIndex shown = sorted_->mapFromSource(model_->index(current_, 0));
    const int rows = sorted_->rowCount();
    // Besides having nowhere to go, an empty list would give std::clamp an upper limit of -1 below
    // its lower limit of 0, which is undefined.
    if (rows == 0)
        return;
    // In a list of 5 rows, row 4 with step 1 gives 5, held to 4. The shortcuts get here even when
    // a button is disabled, so the ends are checked here too. From a filtered-out document, step 1
    // goes to row 0 and step -1 to row 4.
    const int place =
        shown.isValid() ? std::clamp(shown.row() + step, 0, rows - 1) : (step > 0 ? 0 : rows - 1);
    showDocument(sorted_->mapToSource(sorted_->index(place, 0)).row());
}

void ResponseView::setMessage(const QString& text)
{
    message->setText(text);
    // Hidden when empty, so that the label takes no room below the list.
    message->setVisible(!text.isEmpty());
}

std::vector<LinkedEvent> ResponseView::eventsOn(const QString& key) const
{
    std::vector<LinkedEvent> events;
    // An empty key would match events whose own key was not read. isHidden() is true only for a
    // view hidden outright, so events are still found while the window around it is not on the
    // screen.
    if (key.isEmpty() || isHidden())
        return events;
    // Goes through the model and not the proxy: events hidden by the filter count too, and they
    // come in the response's order.
    for (int row = 0; row < model_->rowCount(); ++row) {
        // Rows not filled yet are left out; eventListed() announces them when they get their
        // fields, and the caller can then ask again.
        if (!model_->isFilled(row))
            continue;
        const ListedFields& fields = model_->fields(row);
        if ((fields.model.isEvent() || fields.model.kind == FiscalKind::EventSummary) &&
            fields.model.accessKey == key)
            events.push_back({fields.model, fields.signatureWords,
                              fields.verdict == SignatureVerdict::Valid});
    }
    return events;
}

QString ResponseView::selectedLines() const
{
    QList<int> rows;
    for (const QModelIndex& index : list->selectionModel()->selectedRows())
        rows << sorted_->mapToSource(index).row();
    // The selection comes in no useful order. Sorted by place in the response, rows picked as 7
    // and then 2 are copied as 2, 7, however the list is sorted.
    std::sort(rows.begin(), rows.end());
    QStringList lines;
    for (int row : rows) {
        // A row not read yet is named as the extraction would name it, read now.
        const DocZip& doc = model_->document(row);
        const QString name = !namesByKey()           ? documentFileName(doc)
                             : model_->isFilled(row) ? model_->fields(row).keyName
                                                     : documentFileName(doc, DocumentNames::Key);
        lines << model_->extractLine(row, name);
    }
    // Each line ends in a newline, the last included: lines a and b give "a\nb\n". With nothing
    // selected the result is empty and not a lone newline, which is how copyLines() knows to leave
    // the clipboard alone.
    return lines.isEmpty() ? QString() : lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}
