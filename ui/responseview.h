#pragma once

// The documents of a distribution response (or of docZip elements copied whole) in the window:
// a list above the document, one row per document with what the one model of the fiscal
// document reads of it (filled in the background), sorted and filtered at will; the chosen row
// is the shown document. "Salvar todos…" writes them all to a folder, as `verlaxo-decode
// --extract` does, and reports in a dialog.

#include "fiscal/fiscalreading.h"
#include "response/distribution.h"
#include "response/extraction.h"

#include <QFutureWatcher>
#include <QThreadPool>
#include <QWidget>

#include <atomic>
#include <memory>
#include <vector>

class QAction;
class QFileDialog;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QToolButton;
class QTreeView;
class ResponseFiller;
class ResponseFilter;
class ResponseModel;

struct ShownDocument;

class ResponseView : public QWidget
{
    Q_OBJECT

public:
    // Alt+PgUp and Alt+PgDn anywhere in `window` move between the documents while the list is
    // shown.
    ResponseView(QWidget* window, QWidget* parent);
    // A "Salvar todos…" still running is cancelled: it commits what it has written, then stops.
    ~ResponseView() override;

    // Reads `text` as a response with the distribution reader (its own encoding declaration
    // ignored); when it holds docZip elements, keeps their gzip bytes, lists them, shows the
    // first document and gives true. Gives false, and leaves everything as it was, when the text
    // holds no docZip (or is not XML at all); answer() then says what a service's answer without
    // documents said.
    bool open(const QString& text);
    // After open() gave false: the service's answer without documents in the window's words ("A
    // resposta não traz documentos: 137 Nenhum documento localizado", a SOAP Fault's reason);
    // empty when the text was no such answer.
    const QString& answer() const { return answer_; }
    // cStat 137 (nothing found) is the normal answer of a service polled to its end.
    bool answerIsNormal() const { return answerNormal_; }
    // The list hidden and the documents forgotten; a "Salvar todos…" still running is
    // cancelled as by its "Cancelar", and waited for.
    void close();

    int count() const { return int(documents_.size()); }
    // The shown document's place in the response (0 for the first), -1 when none.
    int current() const { return current_; }
    // Shows document `index` of the response in the window, inflated now (documentChosen), and
    // makes its row the list's current one; a document that failed, was cut short or is over
    // the bound of one document says so below the list (and, over the bound, nothing of it is
    // shown).
    void showDocument(int index);
    // "Salvar todos…": asks for a folder in the folder dialog and writes every document there,
    // as `verlaxo-decode --extract` does, on a worker: the bar counts the documents as they are
    // written, "Cancelar" stops after the one being written (every file whole, none
    // half-written), and a dialog then says what was written where and what was not, and why.
    void saveAll();
    bool isSaving() const;
    // The one thread that "Salvar todos…" writes on.
    QThreadPool* savingThread() { return &saver_; }
    // "Cancelar" while saving: the documents already written are committed, the rest are not.
    void cancelSaving();
    // Every row of the list has its fields.
    bool isListFilled() const;
    // The folder of trusted certificates the list checks signatures against (empty: none); set,
    // it reads the listed documents again.
    void setTrustedCertificates(const QString& folder);
    // Files named by the documents' access keys (CHAVE-KIND.xml) instead of their NSUs.
    bool namesByKey() const;
    void setNamesByKey(bool byKey);
    // The rows selected in the list, as `verlaxo-decode --extract` prints documents' lines.
    QString selectedLines() const;
    // The events and event summaries of the response on access key `key`, as far as the list
    // is filled, each with its signature's state; none while no response is listed.
    std::vector<LinkedEvent> eventsOn(const QString& key) const;

    QLabel* title;   // "Documento 1 de 3 · NSU · schema"
    QLabel* status;  // the response's cStat and xMotivo
    QLabel* message; // the shown document's failure
    QLineEdit* filter;
    QTreeView* list;
    QPushButton* previous;
    QPushButton* next;
    QToolButton* saveAllButton; // its menu: "Nomear pela chave"
    QAction* namesByKeyAction;
    QProgressBar* progress;    // while saving: "12 de 50 documentos gravados"
    QPushButton* cancelButton; // while saving
    // What "Salvar todos…" may write, as `verlaxo-decode --extract` by default; the shown
    // document is held to the same bound for one document.
    ExtractBounds bounds;

    // One document that "Salvar todos…" did not write.
    struct Unsaved
    {
        QString which;  // "NSU 000000000016235", "docZip 3"
        QString path;   // the file it was to be
        QString reason; // in the window's words where it has its own
    };

    // What "Salvar todos…" did, handed from its worker.
    struct Saved
    {
        int total = 0;   // documents of the response
        int written = 0; // documents committed to their files
        int handled = 0; // documents taken before the end or "Cancelar"
        bool cancelled = false;
        std::vector<Unsaved> unsaved;
        QString failure; // the folder could not be made or opened
    };

signals:
    // The document to show in the window, or none (the window empties, so that two documents are
    // never held at once, and stays empty when this one cannot be shown).
    void documentChosen(const std::shared_ptr<const ShownDocument>& document);
    // Enter on a row: the user wants to read the document.
    void documentWanted();
    void namesByKeyChanged(bool byKey);
    // A row of an event (or an event's summary) on access key `key` got its fields.
    void eventListed(const QString& key);
    // The report of "Salvar todos…" is on the screen (for whoever waits for it).
    void savedReported(const QString& summary);

private:
    void makeList();
    void makeButtons();
    void move(int step);
    void rowChosen(const QModelIndex& current);
    // Anterior and Próximo as far as the list, sorted and filtered, goes.
    void updateMoves();
    // "Documento 3 de 50 · NSU · schema", and how many rows the filter keeps.
    void updateTitle();
    // The list's current row is the shown document's, or none while it is filtered out.
    void followShown();
    QFileDialog* folderDialog();
    void setMessage(const QString& text);
    // The progress bar and "Cancelar" gone, "Salvar todos…" back.
    void endSaving();
    void report(const Saved& saved);
    QString savedSummary(const Saved& saved) const;

    QFileDialog* folderDialog_ = nullptr;
    ResponseModel* model_;
    ResponseFilter* sorted_;
    ResponseFiller* filler_;
    // Each docZip as its gzip bytes, shared with the shown document and "Salvar todos…".
    std::vector<std::shared_ptr<const DocZip>> documents_;
    QString readFault_; // where the response stopped being XML, after its documents
    QString answer_;
    bool answerNormal_ = false;
    int current_ = -1;
    QString trustedFolder_;
    QString folder_;         // where "Salvar todos…" writes
    bool reporting_ = false; // a save runs whose report the window awaits
    std::shared_ptr<std::atomic<bool>> cancelSaving_;
    QThreadPool saver_;
    QFutureWatcher<Saved>* saving_;
};
