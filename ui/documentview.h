#pragma once

// How `resultado` reads the shown document: its text exact or formatted and coloured
// (FormattedText), and a header line that says what the document is (SummaryLine) and whether
// its signature holds (SignatureLine). The view owns the shown document (ShownDocument); the
// window, "Salvar", the response's navigator and the background checks all read that one.

#include "formattedtext.h"
#include "showndocument.h"
#include "signatureline.h"
#include "summaryline.h"

#include <QFont>
#include <QObject>

#include <memory>

class QAction;
class QLabel;
class TextBox;

class DocumentView : public QObject
{
    Q_OBJECT

public:
    // Works on `box` (resultado): sets its styler and header, and adds the "Formatar" entry and
    // the folder of trusted certificates to its context menu.
    DocumentView(TextBox* box, QFont exactFont);
    ~DocumentView() override;

    // Shows `document` (none: empties the box, the header and any work for the one before).
    void show(std::shared_ptr<const ShownDocument> document);
    void clear() { show(nullptr); }
    // The shown document, or none.
    const std::shared_ptr<const ShownDocument>& document() const { return document_; }

    bool isFormatted() const { return text_->isFormatted(); }
    void setFormatted(bool formatted) { text_->setFormatted(formatted); }
    // Whether the formatted text or the colours are still being worked on.
    bool isBusy() const { return text_->isBusy(); }

    void setTrustedCertificates(const QString& folder)
    {
        signature_->setTrustedCertificates(folder);
    }
    const QString& trustedCertificates() const { return signature_->trustedCertificates(); }
    void chooseTrustedCertificates() { signature_->chooseTrustedCertificates(); }

    QAction* formatAction() const { return text_->formatAction(); }
    QAction* chooseTrustAction() const { return signature_->chooseTrustAction(); }
    QAction* forgetTrustAction() const { return signature_->forgetTrustAction(); }
    LineLabel* summaryLabel() const { return summary_->label(); }
    LineLabel* signatureLabel() const { return signature_->label(); }
    QLabel* signatureIcon() const { return signature_->icon(); }
    QLabel* faultFooter() const { return text_->faultFooter(); }

    static constexpr int kSliceMilliseconds = FormattedText::kSliceMilliseconds;
    static constexpr qsizetype kLargestVerified = SignatureLine::kLargestVerified;

signals:
    void formattedChanged(bool formatted);
    // show() put another document (or none) in place.
    void documentShown();
    // The user chose a folder of trusted certificates, or forgot it (empty).
    void trustedCertificatesChosen(const QString& folder);

private:
    QWidget* header_;
    FormattedText* text_;
    SummaryLine* summary_;
    SignatureLine* signature_;
    std::shared_ptr<const ShownDocument> document_;
};
