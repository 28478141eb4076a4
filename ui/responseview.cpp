#include "responseview.h"

#include "guard.h"
#include "savedialog.h"
#include "showndocument.h"

#include "base/exceptions.h"
#include "conversion/decoding.h"
#include "conversion/utf8.h"
#include "response/extraction.h"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPromise>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <utility>

namespace {

// "12 de 50 documentos gravados" while "Salvar todos…" writes.
const QString kProgressFormat = QStringLiteral("%v de %m documentos gravados");
// At most this many failures are listed after "Salvar todos…"; the rest are counted.
constexpr int kListedFailures = 10;

// Each docZip kept as its gzip bytes: a response costs its compressed size.
class Collector : public DistributionHandler
{
public:
    void status(const DistributionStatus& s) override { status_ = s; }
    void document(DocZip&& doc) override
    {
        documents.push_back(std::make_shared<const DocZip>(std::move(doc)));
    }

    DistributionStatus status_;
    std::vector<std::shared_ptr<const DocZip>> documents;
};

QString statusText(const DistributionStatus& s)
{
    QStringList said;
    for (const QString& part : {s.cStat, s.xMotivo})
        if (!part.isEmpty())
            said << printable(part.toUtf8());
    return said.join(QLatin1Char(' '));
}

// "256 MiB", "4 GiB", or "2500 bytes" for a size that is no whole number of either.
QString sizeText(uint64_t bytes)
{
    constexpr uint64_t kMiB = uint64_t{1} << 20;
    constexpr uint64_t kGiB = uint64_t{1} << 30;
    if (bytes != 0 && bytes % kGiB == 0)
        return QStringLiteral("%1 GiB").arg(bytes / kGiB);
    if (bytes != 0 && bytes % kMiB == 0)
        return QStringLiteral("%1 MiB").arg(bytes / kMiB);
    return QStringLiteral("%1 bytes").arg(bytes);
}

// The window's words for a document over a bound (the command line names its options instead).
QString overBoundText(ExtractionReport::Bound bound, uint64_t limit)
{
    return bound == ExtractionReport::Bound::Document
               ? QStringLiteral("O documento passa de %1, o limite de cada documento")
                     .arg(sizeText(limit))
               : QStringLiteral("Os documentos juntos passam de %1, o limite de uma resposta")
                     .arg(sizeText(limit));
}

// What "Salvar todos…" did, for the footer.
class SavedReport : public ExtractionReport
{
public:
    QString overBound(Bound bound, uint64_t limit) const override
    {
        return overBoundText(bound, limit);
    }
    void written(const ExtractedDocument&, const QByteArray&) override {}
    void failed(const QString& which, const QString& message) override
    {
        if (failures.size() < kListedFailures)
            failures << which + QStringLiteral(": ") + message;
        ++failureCount;
    }

    QStringList failures;
    int failureCount = 0;
};

// "Salvar todos…" on its worker: every document, as `verlaxo-decode --extract` writes them,
// until the end or "Cancelar"; what was written is committed either way. Nothing may escape a
// worker.
void saveDocuments(QPromise<ResponseView::Saved>& promise,
                   const std::vector<std::shared_ptr<const DocZip>>& documents,
                   const QByteArray& folder, ExtractBounds bounds,
                   const std::shared_ptr<std::atomic<bool>>& cancelled)
{
    ResponseView::Saved saved;
    saved.total = int(documents.size());
    SavedReport report;
    try {
        Extraction extraction(folder, bounds, report);
        for (const std::shared_ptr<const DocZip>& doc : documents) {
            if (cancelled->load())
                break;
            extraction.add(*doc);
            ++saved.handled;
            // Written so far, if not yet made durable: the failures are not.
            promise.setProgressValue(saved.handled - report.failureCount);
        }
        extraction.finish();
        saved.written = extraction.writtenCount();
    } catch (...) {
        saved.failure = describeCurrentException().shown;
    }
    saved.cancelled = cancelled->load() && saved.handled < int(documents.size());
    saved.failures = report.failures;
    saved.failureCount = report.failureCount;
    promise.addResult(saved);
}

QLabel* footerLabel(QWidget* parent, const QString& name)
{
    auto* label = new QLabel(parent);
    label->setObjectName(name);
    label->setTextFormat(Qt::PlainText);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setWordWrap(true);
    return label;
}

} // namespace

ResponseView::ResponseView(QWidget* window, QWidget* parent)
    : QWidget(parent)
    , saving_(new QFutureWatcher<Saved>(this))
{
    setObjectName(QStringLiteral("responseView"));
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::AlternateBase);

    title = footerLabel(this, QStringLiteral("responseTitle"));
    // One line beside the buttons: wrapped, it would ask for the room of its narrowest width.
    title->setWordWrap(false);
    title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    status = footerLabel(this, QStringLiteral("responseStatus"));
    message = footerLabel(this, QStringLiteral("responseMessage"));
    previous = new QPushButton(QStringLiteral("Anterior"), this);
    previous->setObjectName(QStringLiteral("btnAnterior"));
    previous->setToolTip(QStringLiteral("Documento anterior (Alt+PgUp)"));
    next = new QPushButton(QStringLiteral("Próximo"), this);
    next->setObjectName(QStringLiteral("btnProximo"));
    next->setToolTip(QStringLiteral("Próximo documento (Alt+PgDn)"));
    saveAllButton = new QPushButton(QStringLiteral("Salvar todos…"), this);
    saveAllButton->setObjectName(QStringLiteral("btnSalvarTodos"));
    saver_.setMaxThreadCount(1);
    progress = new QProgressBar(this);
    progress->setObjectName(QStringLiteral("saveAllProgress"));
    progress->setFormat(kProgressFormat);
    progress->hide();
    cancelButton = new QPushButton(QStringLiteral("Cancelar"), this);
    cancelButton->setObjectName(QStringLiteral("btnCancelarSalvarTodos"));
    cancelButton->hide();
    for (QPushButton* b : {previous, next, saveAllButton, cancelButton})
        b->setAutoDefault(true);

    auto* row = new QHBoxLayout;
    row->addWidget(title, 1);
    row->addWidget(previous);
    row->addWidget(next);
    row->addWidget(saveAllButton);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(4, 2, 4, 2);
    column->setSpacing(2);
    column->addLayout(row);
    column->addWidget(status);
    auto* saving = new QHBoxLayout;
    saving->addWidget(progress, 1);
    saving->addWidget(cancelButton);
    column->addLayout(saving);
    column->addWidget(message);

    connect(previous, &QPushButton::clicked, this,
            [this] { runGuarded(previous, [this] { move(-1); }); });
    connect(next, &QPushButton::clicked, this, [this] { runGuarded(next, [this] { move(1); }); });
    connect(saveAllButton, &QPushButton::clicked, this,
            [this] { runGuarded(saveAllButton, [this] { saveAll(); }); });
    connect(cancelButton, &QPushButton::clicked, this, [this] { cancelSaving(); });
    connect(saving_, &QFutureWatcherBase::progressValueChanged, progress, &QProgressBar::setValue);
    connect(saving_, &QFutureWatcherBase::finished, this, [this] {
        runGuarded(this, [this] {
            // Not after close(), whose empty future finishes too.
            if (!std::exchange(reporting_, false))
                return;
            endSaving();
            const QFuture<Saved> future = saving_->future();
            // Only a failure to report the failure leaves no result.
            setMessage(future.resultCount() > 0 ? savedText(future.result())
                                                : QStringLiteral("Salvar todos falhou."));
        });
    });
    const std::pair<int, int> keys[] = {{Qt::ALT | Qt::Key_PageUp, -1},
                                        {Qt::ALT | Qt::Key_PageDown, 1}};
    for (auto [key, step] : keys)
        connect(new QShortcut(QKeySequence(key), window), &QShortcut::activated, this,
                [this, step = step] {
                    if (isVisible())
                        runGuarded(this, [this, step] { move(step); });
                });
    hide();
}

ResponseView::~ResponseView()
{
    // Nothing outlives the window: the worker commits what it wrote, then stops.
    saving_->disconnect();
    cancelSaving();
    saving_->waitForFinished();
}

bool ResponseView::open(const QString& text)
{
    // Only a text that names a docZip is read again as XML.
    if (!text.contains(QLatin1String("docZip")))
        return false;
    Collector found;
    QString fault;
    try {
        readDistributionResponse(QStringView(text), found);
    } catch (const EMalformedResponse&) {
        fault = describeCurrentException().shown;
    }
    if (found.documents.empty())
        return false;
    documents_ = std::move(found.documents);
    readFault_ = fault;
    status->setText(statusText(found.status_));
    status->setVisible(!status->text().isEmpty());
    show();
    showDocument(0);
    return true;
}

void ResponseView::close()
{
    // Its report would land on the next response's footer: waited for, and its report (posted
    // already, perhaps) dropped with its future.
    cancelSaving();
    saving_->waitForFinished();
    reporting_ = false;
    saving_->setFuture(QFuture<Saved>());
    endSaving();
    hide();
    documents_.clear();
    current_ = -1;
}

void ResponseView::showDocument(int index)
{
    if (index < 0 || index >= count())
        return;
    current_ = index;
    const DocZip& doc = *documents_[size_t(index)];
    QStringList parts{QStringLiteral("Documento %1 de %2").arg(index + 1).arg(count())};
    for (const QString& part : {doc.nsu, doc.schema})
        if (!part.isEmpty())
            parts << printable(part.toUtf8());
    title->setText(parts.join(QStringLiteral(" · ")));
    previous->setEnabled(index > 0);
    next->setEnabled(index + 1 < count());

    // Emptied first, so that two documents are never held at once.
    emit documentChosen(nullptr);
    QString failure;
    try {
        if (doc.failure)
            std::rethrow_exception(doc.failure);
        // The member is shared with the shown document, not copied.
        auto shown = ShownDocument::inflate(
            std::shared_ptr<const ByteBuffer>(documents_[size_t(index)], &doc.gzip),
            bounds.document);
        if (shown->end == ShownDocument::End::OverBound)
            failure = overBoundText(ExtractionReport::Bound::Document, bounds.document) + u'.';
        else if (shown->end == ShownDocument::End::CutShort)
            failure = cutShortMessage();
        if (shown->end != ShownDocument::End::OverBound)
            emit documentChosen(shown);
    } catch (...) {
        failure = describeCurrentException().shown;
    }
    // The response's own fault stays said while its last document is shown.
    if (!readFault_.isEmpty() && index + 1 == count())
        failure = failure.isEmpty() ? readFault_ : failure + QLatin1Char('\n') + readFault_;
    setMessage(failure);
}

void ResponseView::move(int step)
{
    showDocument(std::clamp(current_ + step, 0, count() - 1));
}

void ResponseView::setMessage(const QString& text)
{
    message->setText(text);
    message->setVisible(!text.isEmpty());
}

QFileDialog* ResponseView::folderDialog()
{
    return ::folderDialog(folderDialog_, window(), QStringLiteral("Salvar todos os documentos em"),
                          QStringLiteral("folderDialog"));
}

void ResponseView::saveAll()
{
    if (documents_.empty() || isSaving() || folderDialog()->exec() != QDialog::Accepted)
        return;
    const QString folder = folderDialog_->selectedFiles().value(0);
    if (folder.isEmpty())
        return;
    folder_ = folder;
    cancelSaving_ = std::make_shared<std::atomic<bool>>(false);
    progress->setRange(0, count());
    progress->setValue(0);
    progress->show();
    cancelButton->setEnabled(true);
    cancelButton->show();
    saveAllButton->setEnabled(false);
    setMessage(QString());
    reporting_ = true;
    saving_->setFuture(QtConcurrent::run(&saver_, saveDocuments, documents_,
                                         QFile::encodeName(folder), bounds, cancelSaving_));
}

bool ResponseView::isSaving() const
{
    return saving_->isRunning();
}

void ResponseView::cancelSaving()
{
    if (!isSaving())
        return;
    cancelSaving_->store(true);
    cancelButton->setEnabled(false);
    progress->setFormat(QStringLiteral("Cancelando…"));
}

void ResponseView::endSaving()
{
    progress->hide();
    progress->setFormat(kProgressFormat);
    cancelButton->hide();
    saveAllButton->setEnabled(true);
}

QString ResponseView::savedText(const Saved& saved) const
{
    QString said = saved.failure.isEmpty() ? QStringLiteral("%1 de %2 documentos gravados em %3.")
                                                 .arg(saved.written)
                                                 .arg(saved.total)
                                                 .arg(printable(QFile::encodeName(folder_)))
                                           : saved.failure;
    if (saved.cancelled)
        said += QStringLiteral("\nCancelado: %1 documentos não foram gravados.")
                    .arg(saved.total - saved.handled);
    for (const QString& line : saved.failures)
        said += QLatin1Char('\n') + line;
    if (saved.failureCount > saved.failures.size())
        said +=
            QStringLiteral("\n… e mais %1 falhas.").arg(saved.failureCount - saved.failures.size());
    return said;
}
