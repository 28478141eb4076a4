#pragma once

// The documents of a distribution response (or of docZip elements copied whole) in the window:
// a footer below `resultado` that says which document is shown, moves between them and writes
// them all to a folder, as `verlaxo-decode --extract` does.

#include "conversion/gzipinflate.h"
#include "response/distribution.h"
#include "response/extraction.h"

#include <QWidget>

#include <functional>
#include <vector>

class QFileDialog;
class QLabel;
class QPushButton;

class ResponseView : public QWidget
{
    Q_OBJECT

public:
    // `show` puts a document, given as its gzip stream, in the window (inflated through a Bounded
    // sink of the limit it is given, shown, and kept for "Salvar") and says how it ended, or
    // raises what inflating it raises; `clear` empties the window.
    // Alt+PgUp and Alt+PgDn anywhere in `window` move between the documents while the footer
    // is shown.
    ResponseView(QWidget* window, std::function<Ending(const ByteBuffer&, uint64_t)> show,
                 std::function<void()> clear, QWidget* parent);
    ~ResponseView() override;

    // Passes a shown document's bytes on to `inner` up to `limit` in all; beyond, raises the
    // failure that the footer shows: a response cannot make the window take more for one
    // document than "Salvar todos…" would write.
    class Bounded : public InflateSink
    {
    public:
        Bounded(InflateSink& inner, uint64_t limit);
        void expect(size_t bytes) override;
        size_t take(const char* bytes, size_t size, bool last) override;

    private:
        InflateSink& inner_;
        uint64_t limit_;
        uint64_t taken_ = 0;
    };

    // Reads `text` as a response with the distribution reader (its own encoding declaration
    // ignored); when it holds docZip elements, keeps their gzip bytes, shows the first document
    // and the footer, and gives true. Gives false, and leaves everything as it was, when the text
    // holds no docZip (or is not XML at all).
    bool open(const QString& text);
    // The footer hidden and the documents forgotten.
    void close();

    int count() const { return int(documents_.size()); }
    int current() const { return current_; }
    // Shows document `index` (0 for the first) in the window, inflated now; a document that
    // failed, was cut short or is over the bound of one document says so in the footer (and,
    // over the bound, nothing of it is shown).
    void showDocument(int index);
    // "Salvar todos…": asks for a folder in the folder dialog and writes every document there.
    void saveAll();

    QLabel* title;   // "Documento 1 de 3 · NSU · schema"
    QLabel* status;  // the response's cStat and xMotivo
    QLabel* message; // the shown document's failure, or what "Salvar todos…" did
    QPushButton* previous;
    QPushButton* next;
    QPushButton* saveAllButton;
    // What "Salvar todos…" may write, as `verlaxo-decode --extract` by default; the shown
    // document is held to the same bound for one document.
    ExtractBounds bounds;

private:
    void move(int step);
    QFileDialog* folderDialog();
    void setMessage(const QString& text);

    std::function<Ending(const ByteBuffer&, uint64_t)> show_;
    std::function<void()> clear_;
    QFileDialog* folderDialog_ = nullptr;
    std::vector<DocZip> documents_;
    QString readFault_; // where the response stopped being XML, after its documents
    int current_ = -1;
};
