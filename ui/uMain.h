#pragma once

// The tool's one window: the pasted text above, the document below, "Converter" and "Salvar".

#include "base/bytebuffer.h"
#include "conversion/gzipinflate.h"

#include <QWidget>

#include <memory>
#include <optional>
#include <vector>

class DocumentStream;
class DocumentView;
struct ShownDocument;
class QCheckBox;
class QFileDialog;
struct FiscalReading;
struct LinkedEvent;
template <typename T> class LatestResult;
class QAction;
class QLabel;
class ReadingView;
class QPushButton;
class QTimer;
class SplitHandle;
class ResponseView;
class SaveDialog;
class TextBox;

class TFormDescompressao : public QWidget
{
    Q_OBJECT

public:
    explicit TFormDescompressao(QWidget* parent = nullptr);
    ~TFormDescompressao() override;

    TextBox* texto;
    QPushButton* btnConverter;
    SaveDialog* SaveDialog1;
    TextBox* resultado;
    QLabel* Label1;
    QLabel* Label2;
    QPushButton* btnSalvar;
    // At the lower left: `resultado` formatted (also Ctrl+Shift+F and its context menu).
    QCheckBox* chkFormatar;
    // Beside it: the document's reading (ReadingView) instead of its XML, where the fiscal model
    // knows its kind; exclusive with "Formatar" (also Ctrl+Shift+R and `resultado`'s context
    // menu), remembered between runs. `resultado` keeps the document: Salvar saves the XML.
    QCheckBox* chkVisualizar;

    // How `resultado` reads the document: colours, the formatted view, the summary line.
    DocumentView* documentView() const { return documentView_; }
    ReadingView* readingView() const { return readingView_; }
    // "Imprimir…" and "Exportar PDF…" of the shown reading (the view's context menu, Ctrl+P,
    // Ctrl+Shift+E while it is shown). A reading of more than kPagesAskedAbout pages is asked
    // about first. The PDF replaces the file chosen whole or leaves it untouched.
    void printReading();
    void exportReadingPdf();
    // The text size of both boxes, 50..400 % in steps of 10 (Ctrl+wheel, Ctrl++, Ctrl+-,
    // Ctrl+0); remembered between runs with the "Formatar" choice.
    int zoom() const { return zoom_; }
    void setZoom(int percent);

    // "Converter": the text of `texto` decoded into `resultado`, which is emptied first; the
    // document is shown in the character set it declares (documentText). Where that fails or
    // finds no document and the text holds docZip elements (a response, a lone element), their
    // documents are shown instead, one at a time (ResponseView). Ctrl+Return anywhere in the
    // window presses it. Hides the footers of the last result ("Salvo em", the changed text).
    void btnConverterClick(QObject* Sender);
    // "Salvar": the shown document's bytes, as decoded (its gzip member inflated again), saved
    // under the name chosen in SaveDialog1, which keeps that name for the next time (the dialog
    // asks before a file is replaced). Ctrl+S anywhere in the window presses it. Once saved, a
    // footer says "Salvo em PATH" until the next conversion or save.
    void btnSalvarClick(QObject* Sender);
    // Ctrl+O: a file chosen in a dialog brings its text into `texto` as a dropped file does
    // (openTextFile), as one edit; a cancelled dialog changes nothing. Ctrl+Q closes the window.
    void openFile();

protected:
    // The first show keeps the designed size where it fits the screen's work area, and fits
    // that area otherwise, frame included once the window manager has placed the window.
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The decoding road for `texto`: the gzip stream goes into `gzip` and its document into
    // `document`; gives whether the text held all of it, or nothing when the text holds no
    // document at all (kLeastCompressedDocument). Raises what decoding the Base64 text and
    // inflating it raise (EZDecompressionError, EOutOfMemory...).
    std::optional<Ending> Descomprimir(const QString& pastedText, ByteBuffer& gzip,
                                       DocumentStream& document);
    void makeBoxes(const QFont& boxFont);
    void makeControls(const QFont& boxFont, const QFont& labelFont);
    void connectCommands();
    // Visualizar and Formatar, one at a time; the reading follows the shown document.
    void connectReading();

    // The window, frame and all, shrunk and moved onto the screen's work area where it is not.
    void fitWorkArea();

    // The settings written soon (settingsWrite_), or now.
    void saveSettings() const;
    void writeSettings() const;
    QTimer* settingsWrite_;
    // Where `resultado` goes, and a response's list above it while one is shown.
    QRect documentRoom() const;
    // Where `resultado`'s text and scroll bars stand, between its header and footers.
    QRect textRoom() const;
    void placeDocument();
    void growForList();
    // The reading of the shown document worked out when Visualizar wants it, then shown in
    // `resultado`'s place, or `resultado` shown.
    void updateReading();
    void placeReading();
    void orderReadingTabs();
    void focusReading();
    bool readingPagesAgreed(int pages);

    bool shownBefore_ = false;
    bool settingsRead_ = false; // nothing is written back while they are being applied
    // The folder of trusted certificates as remembered: the user's choice in the window, not a
    // folder given on the command line for one run.
    QString rememberedTrust_;
    DocumentView* documentView_;
    ReadingView* readingView_;
    QAction* visualizeAction_;
    SaveDialog* pdfDialog_ = nullptr;   // made when first asked for
    QFileDialog* openDialog_ = nullptr; // likewise
    // The document whose reading the view holds (or had none).
    std::shared_ptr<const ShownDocument> readFor_;
    // A reading made on a worker, and the document it was made from.
    struct ReadingFor
    {
        std::shared_ptr<const ShownDocument> document;
        std::shared_ptr<const FiscalReading> reading; // none: not a kind the model knows
    };
    void readingDone(const ReadingFor& read);
    // The reading shown with the events on its key that the response's list holds so far.
    void showReading();
    // The reading as read, before the response's events were added to it.
    std::shared_ptr<const FiscalReading> readBase_;
    std::vector<LinkedEvent> linked_;
    std::unique_ptr<LatestResult<ReadingFor>> reading_;
    int zoom_ = 100;
    // Below `resultado` while it holds a document cut short.
    QLabel* cutShortMarker_;
    // Below `resultado` once `texto` changed after the conversion that shows it, until the next
    // one: Salvar saves what is shown, not what the text now holds.
    QLabel* staleMarker_;
    // Below `resultado` after a save went through: the file's path, until the next conversion
    // or save.
    QLabel* savedMarker_;
    // Above `resultado`, while it holds the documents of a response: their list.
    ResponseView* responses_;
    SplitHandle* listHandle_;
    int listShare_ = 400; // the list's thousandths of the room below the text
};
