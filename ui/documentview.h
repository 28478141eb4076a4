#pragma once

// How `resultado` reads a document: coloured by its lexical classes, exact or formatted, with a
// header line that says what the document is and whether its signature holds.
//
// The exact text stays the one the conversion gave; the formatted one is made from it a part at
// a time on the GUI thread (a zero timer, a few milliseconds a turn), shown as it grows; the box
// holds the one copy of it. The colours come from lexical states that the same timer records
// along the shown text, so that painting a part of a long line reads a bounded stretch before it.
// The signature is checked on a worker thread, against the folder of trusted certificates when
// one was chosen, and a large document's summary is completed on one (its first 16 KB are read
// at once); a result for an older document or folder is dropped.

#include "conversion/bytebuffer.h"
#include "editor/textview.h"
#include "latestresult.h"
#include "linelabel.h"
#include "reading/xmllexer.h"
#include "xmlcolours.h"

#include <QBasicTimer>
#include <QFont>
#include <QLabel>
#include <QObject>
#include <QPalette>
#include <QString>
#include <QThreadPool>

#include <memory>
#include <optional>

class QAction;
class QFileDialog;
class SignatureWorkers;
class TextBox;
class XmlFormatter;
struct CheckedSignatures;
struct FiscalDocument;

class DocumentView : public QObject
{
    Q_OBJECT

public:
    // Works on `box` (resultado): sets its styler and header, and adds the "Formatar" entry to
    // its context menu (also Ctrl+Shift+F anywhere in the window).
    DocumentView(TextBox* box, QFont exactFont);
    ~DocumentView() override;

    // A conversion's document: `text` as shown exactly, `size` the bytes it decoded to, and
    // `gzip` the gzip member it was inflated from. Shown in the current view; the summary and
    // signature computed once. For the signature the member is inflated again on a worker,
    // where `size` is at most kLargestVerified (a larger document is not verified): keeping the
    // document's bytes beside its text would cost every conversion fresh memory and time for a
    // check that reads them once, after the document is painted.
    void show(QString text, qsizetype size, std::shared_ptr<const ByteBuffer> gzip);
    void clear();

    bool isFormatted() const { return formatted_; }
    void setFormatted(bool formatted);
    // Whether the formatted text or the colours are still being worked on.
    bool isBusy() const { return timer_.isActive(); }

    // The folder whose certificates (every .crt, .cer and .pem in it) the signer's chain is checked
    // against; empty: none, "cadeia não verificada". Setting it checks the shown document again.
    // A folder that vanished or cannot be read is said in the signature line and its tooltip,
    // never as a failure.
    void setTrustedCertificates(const QString& folder);
    const QString& trustedCertificates() const { return trustedFolder_; }
    // "Pasta de certificados confiáveis…": asks for the folder in certificatesDialog. Also in
    // the context menus of `resultado` and of the signature line.
    void chooseTrustedCertificates();

    QAction* formatAction() const { return formatAction_; }
    QAction* chooseTrustAction() const { return chooseTrust_; }
    // "Não usar pasta de certificados": forgets the folder; enabled while one is set.
    QAction* forgetTrustAction() const { return forgetTrust_; }
    LineLabel* summaryLabel() const { return summary_; }
    LineLabel* signatureLabel() const { return signature_; }
    QLabel* signatureIcon() const { return signatureIcon_; }
    QLabel* faultFooter() const { return fault_; }

    // Where the background work stops for the event loop, in milliseconds.
    static constexpr int kSliceMilliseconds = 5;

    // The window checks no signature of a document larger than this: the check holds the whole
    // document as a tree, several times its size.
    static constexpr qsizetype kLargestVerified = qsizetype{8} << 20;

signals:
    void formattedChanged(bool formatted);
    // The user chose a folder of trusted certificates, or forgot it (empty).
    void trustedCertificatesChosen(const QString& folder);

protected:
    void timerEvent(QTimerEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showText(qsizetype caret = 0);
    void placePendingCaret();
    void work();
    void style(qsizetype start, qsizetype end, std::vector<StyledRange>& ranges);
    void verify();
    QFileDialog* certificatesDialog();
    void verificationDone(const std::shared_ptr<CheckedSignatures>& checked);
    // How the signature line looks at a glance: its icon, its colour and its accessible name.
    enum class Verdict { Pending, Valid, Refused, Unchecked };
    void showSignature(Verdict verdict, const QString& line, const QString& details);
    void summarizeFurther();
    void summaryDone(const std::shared_ptr<std::optional<FiscalDocument>>& summary);

    TextBox* box_;
    QFont exactFont_;
    QFont fixedFont_;
    QString source_; // the exact text
    bool formatted_ = false;
    std::unique_ptr<XmlFormatter> formatter_;
    qsizetype pendingCaret_ = -1; // a source position where the caret goes once it is formatted

    XmlCheckpoints checkpoints_;
    XmlColours colours_;
    bool missedStyle_ = false; // a line was painted before its state was known
    QBasicTimer timer_;

    QAction* formatAction_;
    QAction* chooseTrust_;
    QAction* forgetTrust_;
    QFileDialog* certificatesDialog_ = nullptr;
    QWidget* header_;
    LineLabel* summary_;
    LineLabel* signature_;
    QLabel* signatureIcon_;
    QString signatureDetails_; // the tooltip's plain text, for "Copiar"
    Verdict verdict_ = Verdict::Pending;
    QLabel* fault_;

    unsigned generation_ = 0; // one for each document shown
    unsigned checks_ = 0;     // one for each document shown and each folder chosen
    // The shown document's gzip member while its signature is to be shown.
    std::shared_ptr<const ByteBuffer> verifiable_;
    QString trustedFolder_;
    // The threads of the background work, declared before the runners that use them: they go
    // after them, waiting for the one check or summary that may be running.
    QThreadPool summaryThread_;
    std::unique_ptr<SignatureWorkers> checkers_;
    std::unique_ptr<LatestResult<std::shared_ptr<CheckedSignatures>>> signatureResult_;
    std::unique_ptr<LatestResult<std::shared_ptr<std::optional<FiscalDocument>>>> summaryResult_;
};
