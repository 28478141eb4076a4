#pragma once

// The documents of a distribution response (or of docZip elements copied whole) in the window:
// a footer below `resultado` that says which document is shown, moves between them and writes
// them all to a folder, as `verlaxo-decode --extract` does.

#include "response/distribution.h"
#include "response/extraction.h"

#include <QFutureWatcher>
#include <QThreadPool>
#include <QWidget>

#include <atomic>
#include <memory>
#include <vector>

class QFileDialog;
class QLabel;
class QProgressBar;
class QPushButton;

struct ShownDocument;

class ResponseView : public QWidget
{
    Q_OBJECT

public:
    // Alt+PgUp and Alt+PgDn anywhere in `window` move between the documents while the footer is
    // shown.
    ResponseView(QWidget* window, QWidget* parent);
    // A "Salvar todos…" still running is cancelled: it commits what it has written, then stops.
    ~ResponseView() override;

    // Reads `text` as a response with the distribution reader (its own encoding declaration
    // ignored); when it holds docZip elements, keeps their gzip bytes, shows the first document
    // and the footer, and gives true. Gives false, and leaves everything as it was, when the text
    // holds no docZip (or is not XML at all).
    bool open(const QString& text);
    // The footer hidden and the documents forgotten; a "Salvar todos…" still running is
    // cancelled as by its "Cancelar", and waited for.
    void close();

    int count() const { return int(documents_.size()); }
    int current() const { return current_; }
    // Shows document `index` (0 for the first) in the window, inflated now (documentChosen); a
    // document that failed, was cut short or is over the bound of one document says so in the
    // footer (and, over the bound, nothing of it is shown).
    void showDocument(int index);
    // "Salvar todos…": asks for a folder in the folder dialog and writes every document there,
    // as `verlaxo-decode --extract` does, on a worker: the footer counts the documents as they
    // are written, "Cancelar" stops after the one being written (every file whole, none
    // half-written), and the footer then says what was written and what failed.
    void saveAll();
    bool isSaving() const;
    // The one thread that "Salvar todos…" writes on.
    QThreadPool* savingThread() { return &saver_; }
    // "Cancelar" while saving: the documents already written are committed, the rest are not.
    void cancelSaving();

    QLabel* title;   // "Documento 1 de 3 · NSU · schema"
    QLabel* status;  // the response's cStat and xMotivo
    QLabel* message; // the shown document's failure, or what "Salvar todos…" did
    QPushButton* previous;
    QPushButton* next;
    QPushButton* saveAllButton;
    QProgressBar* progress;    // while saving: "12 de 50 documentos gravados"
    QPushButton* cancelButton; // while saving
    // What "Salvar todos…" may write, as `verlaxo-decode --extract` by default; the shown
    // document is held to the same bound for one document.
    ExtractBounds bounds;

    // What "Salvar todos…" did, handed from its worker.
    struct Saved
    {
        int total = 0;   // documents of the response
        int written = 0; // documents committed to their files
        int handled = 0; // documents taken before the end or "Cancelar"
        bool cancelled = false;
        QStringList failures; // the first few, "NSU …: why"
        int failureCount = 0;
        QString failure; // the folder could not be made or opened
    };

signals:
    // The document to show in the window, or none (the window empties, so that two documents are
    // never held at once, and stays empty when this one cannot be shown).
    void documentChosen(const std::shared_ptr<const ShownDocument>& document);

private:
    void move(int step);
    QFileDialog* folderDialog();
    void setMessage(const QString& text);
    // The progress bar and "Cancelar" gone, "Salvar todos…" back.
    void endSaving();
    QString savedText(const Saved& saved) const;

    QFileDialog* folderDialog_ = nullptr;
    // Each docZip as its gzip bytes, shared with the shown document and "Salvar todos…".
    std::vector<std::shared_ptr<const DocZip>> documents_;
    QString readFault_; // where the response stopped being XML, after its documents
    int current_ = -1;
    QString folder_;         // where "Salvar todos…" writes
    bool reporting_ = false; // a save runs whose report the footer awaits
    std::shared_ptr<std::atomic<bool>> cancelSaving_;
    QThreadPool saver_;
    QFutureWatcher<Saved>* saving_;
};
