// "Salvar todos…": a response's documents written to a folder on a worker, as `verlaxo-decode
// --extract` writes them, and the report of what became of each.

#include "responseview.h"

#include "guard.h"
#include "responsefill.h"
#include "savedialog.h"

#include "base/exceptions.h"
#include "conversion/utf8.h"

#include <QDesktopServices>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QPromise>
#include <QPushButton>
#include <QToolButton>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include <map>

namespace {

// "12 de 50 documentos gravados" while "Salvar todos…" writes.
const QString kProgressFormat = QStringLiteral("%v de %m documentos gravados");

// What "Salvar todos…" did, document by document, for its report.
class SavedReport : public ExtractionReport
{
public:
    // The slash lets a file name be appended directly: "saida" becomes "saida/". An empty folder
    // stays empty, or its paths would start at the root.
    SavedReport(const QByteArray& folder, DocumentNames names)
        : folder_(folder.isEmpty() || folder.endsWith('/') ? folder : folder + '/')
        , names_(names)
    {
    }

    // The document about to be written, for the path of a failure that comes before its file
    // is made.
    void taking(const DocZip& doc)
    {
        whichNow_ = Extraction::which(doc);
        pathNow_ = printable(folder_ + documentFileName(doc, names_).toUtf8());
    }

    QString overBound(Bound bound, uint64_t limit) const override
    {
        return overBoundText(bound == Bound::Total, limit);
    }
    // The file's name is in its own column.
    QString alreadyWritten(const QString&) const override
    {
        return QStringLiteral("outro documento desta resposta já foi gravado com este nome");
    }
    // Keeps the path under the document's `which`, so that a failure told after later documents
    // were taken still finds its own path. The bytes are not needed here.
    Note prepared(const ExtractedDocument& doc, QByteArray) override
    {
        paths_[doc.which] = printable(doc.path);
        return {};
    }
    // Nothing to note: the number written is asked of the Extraction at the end.
    void written(const ExtractedDocument&, const QByteArray&) override {}
    void failed(const QString& which, const QString& message) override
    {
        // A prepared document has its real path; one that failed earlier has the path foreseen by
        // taking(), if it is still the current one. For any other the path stays empty, rather
        // than naming another document's file.
        const auto known = paths_.find(which);
        const QString path = known != paths_.end() ? known->second
                             : which == whichNow_  ? pathNow_
                                                   : QString();
        unsaved.push_back({which, path, message});
    }

    // Read while saving, for the progress, and moved into the result at the end.
    std::vector<ResponseView::Unsaved> unsaved;

private:
    QByteArray folder_;
    DocumentNames names_;
    QString whichNow_;
    QString pathNow_;
    std::map<QString, QString> paths_;
};

// "Salvar todos…" on its worker: every document, as `verlaxo-decode --extract` writes them,
// until the end or "Cancelar"; what was written is committed either way. Nothing may escape a
// worker.
void saveDocuments(QPromise<ResponseView::Saved>& promise,
                   const std::vector<std::shared_ptr<const DocZip>>& documents,
                   const QByteArray& folder, ExtractBounds bounds, DocumentNames names,
                   const std::shared_ptr<std::atomic<bool>>& cancelled)
{
    // The arguments are the copies QtConcurrent::run made, so the view may change its own
    // documents while this runs.
    ResponseView::Saved saved;
    saved.total = int(documents.size());
    // Made outside the try, so that the documents already noted as unsaved still reach the result
    // when something below throws.
    SavedReport report(folder, names);
    try {
        Extraction extraction(folder, bounds, report, names);
        for (const std::shared_ptr<const DocZip>& doc : documents) {
            // Looked at between documents only: one already begun is carried through.
            if (cancelled->load())
                break;
            report.taking(*doc);
            extraction.add(*doc);
            // Counts a document whose failure was told to the report as well, so total less
            // handled is the number never tried.
            ++saved.handled;
            // Written so far, if not yet made durable: the failures are not.
            promise.setProgressValue(saved.handled - int(report.unsaved.size()));
        }
        // Reached after a cancel too, since the loop is left by break; writtenCount() is asked
        // only after it.
        extraction.finish();
        saved.written = extraction.writtenCount();
    } catch (...) {
        saved.failure = describeCurrentException().shown;
    }
    // A cancel that came during the last document left nothing out, so it is not reported as one.
    saved.cancelled = cancelled->load() && saved.handled < int(documents.size());
    saved.unsaved = std::move(report.unsaved);
    // Added on each path, failure included, so that the view has a result to report.
    promise.addResult(saved);
}

// The report: what was written where, and a row for each document that was not.
QDialog* savedDialog(QWidget* window, const QString& summary, const QString& folder,
                     const std::vector<ResponseView::Unsaved>& unsaved)
{
    auto* dialog = new QDialog(window);
    dialog->setObjectName(QStringLiteral("savedDialog"));
    dialog->setWindowTitle(QStringLiteral("Salvar todos"));
    // The caller keeps no hold on the dialog: closing it frees it.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    auto* said = new QLabel(summary, dialog);
    said->setObjectName(QStringLiteral("savedSummary"));
    // The summary has a folder's name or a failure's message in it, which a label left to itself
    // might take for rich text.
    said->setTextFormat(Qt::PlainText);
    said->setWordWrap(true);
    said->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto* column = new QVBoxLayout(dialog);
    column->addWidget(said);
    if (!unsaved.empty()) {
        auto* rows = new QTreeWidget(dialog);
        rows->setObjectName(QStringLiteral("unsavedList"));
        rows->setAccessibleName(QStringLiteral("Documentos não gravados"));
        rows->setRootIsDecorated(false);
        rows->setUniformRowHeights(true);
        rows->setHeaderLabels(
            {QStringLiteral("Documento"), QStringLiteral("Arquivo"), QStringLiteral("Motivo")});
        for (const ResponseView::Unsaved& u : unsaved) {
            auto* item = new QTreeWidgetItem(rows, {u.which, u.path, u.reason});
            // Column 2 is the reason, often wider than its column; converted because tooltips,
            // too, guess at rich text.
            item->setToolTip(2, Qt::convertFromPlainText(u.reason));
        }
        // After the rows are in, since the widths are measured from them.
        rows->header()->resizeSections(QHeaderView::ResizeToContents);
        column->addWidget(rows, 1);
        dialog->resize(960, 380);
    }
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, dialog);
    // report() passes an empty folder when the save failed, and there is then no folder to offer.
    if (!folder.isEmpty()) {
        QPushButton* open =
            buttons->addButton(QStringLiteral("Abrir pasta"), QDialogButtonBox::ActionRole);
        open->setObjectName(QStringLiteral("btnAbrirPasta"));
        // The folder is captured by value, as the click comes long after this function has
        // returned.
        QObject::connect(open, &QPushButton::clicked, dialog,
                         [folder] { QDesktopServices::openUrl(QUrl::fromLocalFile(folder)); });
    }
    // Close has the reject role in a button box, so its click arrives as rejected.
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    column->addWidget(buttons);
    // Enter then closes the report instead of opening the folder.
    buttons->button(QDialogButtonBox::Close)->setDefault(true);
    return dialog;
}

} // namespace

QFileDialog* ResponseView::folderDialog()
{
    // A folder still to be made is made by the save, as verlaxo-decode -d makes it.
    return ::folderDialog(folderDialog_, window(), QStringLiteral("Salvar todos os documentos em"),
                          QStringLiteral("folderDialog"), FolderChoice{{}, true});
}

void ResponseView::saveAll()
{
    // Tested from left to right, so the dialog opens only when there is something to save and no
    // save is running.
    if (documents_.empty() || isSaving() || folderDialog()->exec() != QDialog::Accepted)
        return;
    const QString folder = folderDialog_->selectedFiles().value(0);
    if (folder.isEmpty())
        return;
    // Kept for the report, which is made after the worker has ended.
    folder_ = folder;
    // A new flag for each save, or an earlier cancel would stop this one at once. It is shared, so
    // the worker's copy stays valid.
    cancelSaving_ = std::make_shared<std::atomic<bool>>(false);
    progress->setFormat(kProgressFormat);
    progress->setRange(0, count());
    progress->setValue(0);
    progress->show();
    // The progress bar stands in for the status text until endSaving().
    status->hide();
    cancelButton->setEnabled(true);
    cancelButton->show();
    saveAllButton->setEnabled(false);
    reporting_ = true;
    saving_->setFuture(
        QtConcurrent::run(&saver_, saveDocuments, documents_, QFile::encodeName(folder), bounds,
                          namesByKey() ? DocumentNames::Key : DocumentNames::Nsu, cancelSaving_));
}

bool ResponseView::isSaving() const
{
    return saving_->isRunning();
}

// Only raises the flag and returns; the worker sees it before its next document, and the button is
// disabled meanwhile.
void ResponseView::cancelSaving()
{
    // Before the first save there may be no flag to set.
    if (!isSaving())
        return;
    cancelSaving_->store(true);
    cancelButton->setEnabled(false);
    progress->setFormat(QStringLiteral("Cancelando…"));
}

void ResponseView::endSaving()
{
    progress->hide();
    // Puts back the format that cancelSaving() replaced with "Cancelando…".
    progress->setFormat(kProgressFormat);
    cancelButton->hide();
    status->setVisible(!status->text().isEmpty());
    saveAllButton->setEnabled(true);
}

QString ResponseView::savedSummary(const Saved& saved) const
{
    // The folder goes in last: a later arg() would replace a "%1" standing in its name. A
    // failure's message takes the place of the whole sentence.
    QString said = saved.failure.isEmpty() ? QStringLiteral("%1 de %2 documentos gravados em %3.")
                                                 .arg(saved.written)
                                                 .arg(saved.total)
                                                 .arg(printable(QFile::encodeName(folder_)))
                                           : saved.failure;
    // Cancelled after 12 of 50, this says 38. Documents tried and failed are not among them; they
    // have the next line.
    if (saved.cancelled)
        said += QStringLiteral("\nCancelado: %1 documentos não foram gravados.")
                    .arg(saved.total - saved.handled);
    if (!saved.unsaved.empty())
        said += QStringLiteral("\nDocumentos não gravados: %1").arg(saved.unsaved.size());
    return said;
}

void ResponseView::report(const Saved& saved)
{
    const QString summary = savedSummary(saved);
    QDialog* dialog = savedDialog(window(), summary, saved.failure.isEmpty() ? folder_ : QString(),
                                  saved.unsaved);
    // open() returns at once, so savedReported is emitted while the report is on screen.
    dialog->open();
    emit savedReported(summary);
}
