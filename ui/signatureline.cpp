#include "signatureline.h"

#include "editor/textbox.h"
#include "guard.h"
#include "savedialog.h"
#include "signatureverdict.h"

#include "base/exceptions.h"
#include "conversion/codepage.h"
#include "conversion/utf8.h"
#include "signature/signaturetext.h"
#include "signature/signatureworkers.h"
#include "signature/truststore.h"
#include "signature/verification.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLocale>
#include <QStyle>
#include <QTextDocument>

// What the worker hands back: the result, and why the folder of trusted certificates was not
// used when one was chosen.
struct CheckedSignatures
{
    VerificationResult result;
    QString trustProblem;
};

namespace {

// A folder's name in a line: its bytes made printable, never a line break.
QString folderName(const QString& folder)
{
    return printable(QFile::encodeName(folder));
}

// Runs on a worker thread: nothing may escape it, and the document is inflated and the folder is
// read there too (it may be a slow or vanished mount).
std::shared_ptr<CheckedSignatures> checkSignatures(const std::shared_ptr<const ByteBuffer>& gzip,
                                                   const QString& folder)
{
    auto checked = std::make_shared<CheckedSignatures>();
    try {
        const std::unique_ptr<TrustStore> trust = trustStoreIn(folder, checked->trustProblem);
        // The very bytes that were shown: the same member, inflated as far as it goes.
        const Inflated document = inflateFirstMember(gzip->data(), gzip->size());
        // Read as the window shows it: its own character set, else the locale's.
        checked->result = verifySignatures(
            QByteArrayView(document.document.data(), qsizetype(document.document.size())),
            trust.get(), CodePage::system().name());
    } catch (...) {
        checked->result = VerificationResult();
        checked->result.state = SignatureState::Unsupported;
        checked->result.reason = describeCurrentException().shown;
    }
    return checked;
}

} // namespace

SignatureLine::SignatureLine(QWidget* header, TextBox* box)
    : QObject(header)
    , header_(header)
    , label_(new LineLabel(header))
    , icon_(new QLabel(header))
{
    label_->setObjectName(QStringLiteral("signatureLine"));
    label_->setAccessibleName(QStringLiteral("Assinatura"));
    icon_->setObjectName(QStringLiteral("signatureIcon"));
    // The state is in the line's words and accessible name: the icon says it again, at a glance.
    icon_->setAccessibleName(QString());
    icon_->setFocusPolicy(Qt::NoFocus);
    addActions(box);

    result_ = std::make_unique<LatestResult<std::shared_ptr<CheckedSignatures>>>(
        header, [this](const std::shared_ptr<CheckedSignatures>& c) { verificationDone(c); });
}

SignatureLine::~SignatureLine() = default;

// The folder of trusted certificates: chosen, or forgotten, from the context menus of the box
// and of the line; the line's details copied from its own.
void SignatureLine::addActions(TextBox* box)
{
    chooseTrust_ = new QAction(QStringLiteral("Pasta de certificados confiáveis…"), box);
    chooseTrust_->setObjectName(QStringLiteral("chooseTrustAction"));
    forgetTrust_ = new QAction(QStringLiteral("Não usar pasta de certificados"), box);
    forgetTrust_->setObjectName(QStringLiteral("forgetTrustAction"));
    forgetTrust_->setEnabled(false);
    box->addAction(chooseTrust_);
    box->addAction(forgetTrust_);
    // After the menu has closed, so that the dialog is not opened from inside the menu's loop.
    connect(chooseTrust_, &QAction::triggered, this, [this] {
        QMetaObject::invokeMethod(
            this, [this] { runGuarded(header_, [this] { chooseTrustedCertificates(); }); },
            Qt::QueuedConnection);
    });
    connect(forgetTrust_, &QAction::triggered, this, [this] {
        runGuarded(header_, [this] {
            setTrustedCertificates(QString());
            emit trustedCertificatesChosen(QString());
        });
    });
    auto* copyLine = new QAction(QStringLiteral("Copiar"), label_);
    connect(copyLine, &QAction::triggered, label_, [this] {
        runGuarded(label_, [this] {
            QApplication::clipboard()->setText(label_->fullText() + QStringLiteral("\n\n") +
                                               details_);
        });
    });
    label_->addAction(copyLine);
    label_->addAction(chooseTrust_);
    label_->addAction(forgetTrust_);
    label_->setContextMenuPolicy(Qt::ActionsContextMenu);
}

void SignatureLine::show(const std::shared_ptr<const ShownDocument>& document)
{
    // The check for the document shown before is stale: what is queued is dropped, and what
    // runs delivers nothing.
    result_->cancel();
    verifiable_.reset();
    showSignature(SignatureVerdict::Pending, QString(), QString());
    if (!document || !document->gzip)
        return;
    const qsizetype size = document->size;
    if (size > kLargestVerified) {
        const QLocale brazil(QLocale::Portuguese, QLocale::Brazil);
        showSignature(
            SignatureVerdict::Unchecked,
            QStringLiteral("Assinatura não verificada: a janela verifica documentos de até "
                           "%1 MB, e este tem %2 MB")
                .arg(kLargestVerified >> 20)
                .arg(brazil.toString(double(size) / (1 << 20), 'f', 1)),
            QStringLiteral("A verificação guarda o documento inteiro na memória, várias "
                           "vezes o seu tamanho; por isso a janela não verifica documentos "
                           "de mais de %1 bytes (%2 MB). Este tem %3 bytes.\n"
                           "verlaxo-decode --verify verifica documentos de até 64 MB.")
                .arg(brazil.toString(kLargestVerified))
                .arg(kLargestVerified >> 20)
                .arg(brazil.toString(size)));
        return;
    }
    verifiable_ = document;
    verify();
}

void SignatureLine::setTrustedCertificates(const QString& folder)
{
    trustedFolder_ = folder;
    forgetTrust_->setEnabled(!folder.isEmpty());
    forgetTrust_->setToolTip(folder.isEmpty() ? QString()
                                              : Qt::convertFromPlainText(folderName(folder)));
    if (verifiable_)
        verify();
}

QFileDialog* SignatureLine::certificatesDialog()
{
    // The certificates listed, so that the folder is known by what it holds.
    return folderDialog(certificatesDialog_, header_->window(),
                        QStringLiteral("Pasta de certificados confiáveis"),
                        QStringLiteral("certificatesDialog"),
                        FolderChoice{QStringLiteral("Certificados (*.pem *.crt *.cer)"), false});
}

void SignatureLine::chooseTrustedCertificates()
{
    certificatesDialog();
    certificatesDialog_->setDirectory(trustedFolder_.isEmpty() ? QDir::homePath() : trustedFolder_);
    if (certificatesDialog_->exec() != QDialog::Accepted)
        return;
    const QString folder = certificatesDialog_->selectedFiles().value(0);
    if (folder.isEmpty())
        return;
    setTrustedCertificates(folder);
    emit trustedCertificatesChosen(folder);
}

SignatureWorkers& SignatureLine::checkers()
{
    // Asked for at the first check, so that the signature library starts up only then.
    if (!checkers_)
        checkers_ = &windowSignatureThreads(ownCheckers_);
    return *checkers_;
}

void SignatureLine::verify()
{
    showSignature(SignatureVerdict::Pending, QStringLiteral("Verificando a assinatura…"),
                  QString());
    // Started once the window has painted the document: a worker building the document's tree
    // slows the painting that the user waits for (some 40 ms for 1 MB on two cores).
    result_->startAfterPaint([this, gzip = verifiable_->gzip, folder = trustedFolder_] {
        return checkers().run<std::shared_ptr<CheckedSignatures>>(
            [gzip, folder] { return checkSignatures(gzip, folder); });
    });
}

void SignatureLine::verificationDone(const std::shared_ptr<CheckedSignatures>& checked)
{
    if (!checked)
        return;
    const VerificationResult& r = checked->result;
    const SignatureVerdict verdict = signatureVerdict(r);
    showSignature(verdict, signatureLine(r, checked->trustProblem),
                  signatureDetails(r, checked->trustProblem));
}

void SignatureLine::showSignature(SignatureVerdict verdict, const QString& line,
                                  const QString& details)
{
    label_->setFullText(line);
    details_ = details.isEmpty() ? line : details;
    label_->setPlainToolTip(details_);
    label_->setAccessibleName(QStringLiteral("Assinatura: ") + verdictWord(verdict));
    if (line.isEmpty() || verdict == SignatureVerdict::Pending) {
        icon_->clear();
        icon_->hide();
        label_->setPalette(QPalette());
        return;
    }
    showColours(verdict);
}

void SignatureLine::showColours(SignatureVerdict verdict)
{
    const int side = label_->fontMetrics().height();
    icon_->setPixmap(verdictIcon(verdict, icon_->style()).pixmap(side, side));
    icon_->show();
    const bool dark = header_->palette().color(QPalette::AlternateBase).lightnessF() < 0.5;
    QPalette palette = label_->palette();
    palette.setColor(QPalette::WindowText, verdictColour(verdict, dark));
    label_->setPalette(palette);
}
