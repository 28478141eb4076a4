#pragma once

// The header's signature line: whether the shown document's signature holds, checked on a
// worker against the folder of trusted certificates when one was chosen, with its icon, its
// colour, its details in the tooltip, and the actions that choose or forget that folder. A
// result for an older document or folder is dropped.

#include "latestresult.h"
#include "linelabel.h"
#include "showndocument.h"
#include "signatureverdict.h"

#include <QObject>
#include <QString>

#include <memory>

class QAction;
class QFileDialog;
class QLabel;
class SignatureWorkers;
class TextBox;
struct CheckedSignatures;

class SignatureLine : public QObject
{
    Q_OBJECT

public:
    // The line and its icon in `header`; the folder's actions also in `box`'s context menu.
    SignatureLine(QWidget* header, TextBox* box);
    ~SignatureLine() override;

    // Checks `document`'s signature (none: empties the line). For the check the document's gzip
    // member is inflated again on a worker, where its size is at most kLargestVerified (a larger
    // document is not verified): keeping the document's bytes beside its text would cost every
    // conversion fresh memory and time for a check that reads them once, after the document is
    // painted.
    void show(const std::shared_ptr<const ShownDocument>& document);

    // The folder whose certificates (every .crt, .cer and .pem in it) the signer's chain is
    // checked against; empty: none, "cadeia não verificada". Setting it checks the shown
    // document again. A folder that vanished or cannot be read is said in the line and its
    // tooltip, never as a failure.
    void setTrustedCertificates(const QString& folder);
    const QString& trustedCertificates() const { return trustedFolder_; }
    // "Pasta de certificados confiáveis…": asks for the folder in its dialog.
    void chooseTrustedCertificates();

    QAction* chooseTrustAction() const { return chooseTrust_; }
    // "Não usar pasta de certificados": forgets the folder; enabled while one is set.
    QAction* forgetTrustAction() const { return forgetTrust_; }
    LineLabel* label() const { return label_; }
    QLabel* icon() const { return icon_; }

    // The window checks no signature of a document larger than this: the check holds the whole
    // document as a tree, several times its size.
    static constexpr qsizetype kLargestVerified = qsizetype{8} << 20;

signals:
    // The user chose a folder of trusted certificates, or forgot it (empty).
    void trustedCertificatesChosen(const QString& folder);

private:
    void addActions(TextBox* box);
    void verify();
    QFileDialog* certificatesDialog();
    void verificationDone(const std::shared_ptr<CheckedSignatures>& checked);
    // How the line looks at a glance: its icon, its colour and its accessible name.
    void showSignature(SignatureVerdict verdict, const QString& line, const QString& details);
    void showColours(SignatureVerdict verdict);

    QWidget* header_;
    LineLabel* label_;
    QLabel* icon_;
    QString details_; // the tooltip's plain text, for "Copiar"
    QAction* chooseTrust_;
    QAction* forgetTrust_;
    QFileDialog* certificatesDialog_ = nullptr;
    // The shown document while its signature is to be shown.
    std::shared_ptr<const ShownDocument> verifiable_;
    QString trustedFolder_;
    // The application's thread of the checks (TApplication::signatureThreads); a thread of
    // the line's own where there is no such application.
    SignatureWorkers& checkers();
    SignatureWorkers* checkers_ = nullptr;
    std::unique_ptr<SignatureWorkers> ownCheckers_;
    std::unique_ptr<LatestResult<std::shared_ptr<CheckedSignatures>>> result_;
};
