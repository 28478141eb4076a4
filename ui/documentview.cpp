#include "documentview.h"

#include "editor/textbox.h"
#include "guard.h"
#include "savedialog.h"

#include "conversion/codepage.h"
#include "conversion/exceptions.h"
#include "conversion/gzipinflate.h"
#include "conversion/pagefaults.h"
#include "conversion/utf8.h"
#include "fiscal/fiscaldocument.h"
#include "reading/xmlformatter.h"
#include "signature/signaturetext.h"
#include "signature/signatureworkers.h"
#include "signature/truststore.h"
#include "signature/verification.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QFileDialog>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLocale>
#include <QStyle>
#include <QTextDocument>
#include <QTimer>
#include <QTimerEvent>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <new>

namespace {

// The lexical pass records a state every this many characters, so painting a line reads at
// most this far before it.
constexpr qsizetype kCheckpointInterval = 16 * 1024;
// Source characters formatted at once for the first screen, and per step afterwards.
constexpr qsizetype kFirstScreen = 16 * 1024;
constexpr qsizetype kStep = 32 * 1024;
// Switched on with the caret this far into the document, the formatted view is made up to it at
// once; further on, the caret goes there when that part is made.
constexpr qsizetype kCaretReach = 1024 * 1024;
// The summary reads this much of a document at once; what it reads beyond (up to
// kFiscalReadLimit) is read on a worker, so that Converter does not wait for it. An invoice of
// a few items is read whole at once; reading costs some 40 µs per KB, and 64 KB made every
// conversion 3 ms slower.
constexpr qsizetype kSummaryAtOnce = 16 * 1024;
// A folder's name in a line: its bytes made printable, never a line break.
QString folderName(const QString& folder)
{
    return printable(QFile::encodeName(folder));
}

} // namespace

// What the worker hands back: the result, and why the folder of trusted certificates was not
// used when one was chosen.
struct CheckedSignatures
{
    VerificationResult result;
    QString trustProblem;
};

namespace {

// Runs on a worker thread: nothing may escape it, and the document is inflated and the folder is
// read there too (it may be a slow or vanished mount).
std::shared_ptr<CheckedSignatures> checkSignatures(const std::shared_ptr<const ByteBuffer>& gzip,
                                                   const QString& folder)
{
    auto checked = std::make_shared<CheckedSignatures>();
    try {
        std::unique_ptr<TrustStore> trust;
        if (!folder.isEmpty()) {
            try {
                trust = std::make_unique<TrustStore>(TrustStore::fromFolder(folder));
                if (trust->size() == 0) {
                    checked->trustProblem =
                        QStringLiteral("nenhum certificado em %1").arg(folderName(folder));
                    trust.reset();
                }
            } catch (const ETrustStoreError& e) {
                checked->trustProblem =
                    QStringLiteral("pasta de certificados ilegível (%1)").arg(e.message());
            }
        }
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

// --- DocumentView
// ---------------------------------------------------------------------------------

DocumentView::DocumentView(TextBox* box, QFont exactFont)
    : QObject(box)
    , box_(box)
    , exactFont_(exactFont)
    , fixedFont_(QFontDatabase::systemFont(QFontDatabase::FixedFont))
    , checkpoints_(kCheckpointInterval)
    , colours_(XmlColours::from(box->palette()))
{
    fixedFont_.setPixelSize(exactFont.pixelSize());

    // A window text: Portuguese in every locale.
    formatAction_ = new QAction(QStringLiteral("Formatar"), box);
    formatAction_->setObjectName(QStringLiteral("formatAction"));
    formatAction_->setCheckable(true);
    formatAction_->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_F));
    formatAction_->setShortcutContext(Qt::WindowShortcut);
    box->addAction(formatAction_);
    connect(formatAction_, &QAction::toggled, this,
            [this](bool on) { runGuarded(box_, [&] { setFormatted(on); }); });

    header_ = new QWidget(box);
    header_->setObjectName(QStringLiteral("documentHeader"));
    header_->setAutoFillBackground(true);
    header_->setBackgroundRole(QPalette::AlternateBase);
    auto* line = new QHBoxLayout(header_);
    line->setContentsMargins(4, 1, 4, 1);
    line->setSpacing(12);
    summary_ = new LineLabel(header_);
    summary_->setObjectName(QStringLiteral("summaryLine"));
    summary_->setAccessibleName(QStringLiteral("Resumo do documento"));
    signature_ = new LineLabel(header_);
    signature_->setObjectName(QStringLiteral("signatureLine"));
    signature_->setAccessibleName(QStringLiteral("Assinatura"));
    signatureIcon_ = new QLabel(header_);
    signatureIcon_->setObjectName(QStringLiteral("signatureIcon"));
    // The state is in the line's words and accessible name: the icon says it again, at a glance.
    signatureIcon_->setAccessibleName(QString());
    signatureIcon_->setFocusPolicy(Qt::NoFocus);
    line->addWidget(summary_, 3);
    line->addWidget(signatureIcon_, 0);
    line->addWidget(signature_, 2);
    header_->hide();
    box->setHeader(header_);

    fault_ = new QLabel(box);
    fault_->setObjectName(QStringLiteral("formatFault"));
    fault_->setTextFormat(Qt::PlainText);
    fault_->setContentsMargins(4, 2, 4, 2);
    fault_->setAutoFillBackground(true);
    fault_->setBackgroundRole(QPalette::ToolTipBase);
    fault_->setForegroundRole(QPalette::ToolTipText);
    fault_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    fault_->hide();
    box->addFooter(fault_);

    box->setStyler([this](qsizetype start, qsizetype end, std::vector<StyledRange>& ranges) {
        style(start, end, ranges);
    });
    box->installEventFilter(this);

    // The folder of trusted certificates: chosen, or forgotten, from the context menus of the
    // box and of the signature line.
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
            this, [this] { runGuarded(box_, [this] { chooseTrustedCertificates(); }); },
            Qt::QueuedConnection);
    });
    connect(forgetTrust_, &QAction::triggered, this, [this] {
        runGuarded(box_, [this] {
            setTrustedCertificates(QString());
            emit trustedCertificatesChosen(QString());
        });
    });
    auto* copyLine = new QAction(QStringLiteral("Copiar"), signature_);
    connect(copyLine, &QAction::triggered, signature_, [this] {
        runGuarded(signature_, [this] {
            QApplication::clipboard()->setText(signature_->fullText() + QStringLiteral("\n\n") +
                                               signatureDetails_);
        });
    });
    signature_->addAction(copyLine);
    signature_->addAction(chooseTrust_);
    signature_->addAction(forgetTrust_);
    signature_->setContextMenuPolicy(Qt::ActionsContextMenu);

    // One thread each: only the latest document's work counts.
    summaryThread_.setMaxThreadCount(1);
    checkers_ = std::make_unique<SignatureWorkers>(1);
    signatureResult_ = std::make_unique<LatestResult<std::shared_ptr<CheckedSignatures>>>(
        box_,
        [this](const std::shared_ptr<CheckedSignatures>& checked) { verificationDone(checked); },
        [this] { checkers_->dropQueued(); });
    summaryResult_ = std::make_unique<LatestResult<std::shared_ptr<std::optional<FiscalDocument>>>>(
        box_,
        [this](const std::shared_ptr<std::optional<FiscalDocument>>& summary) {
            summaryDone(summary);
        },
        [this] { summaryThread_.clear(); });
}

// The runners go first, dropping what is queued; then the threads, waiting for the one check
// that may be running (bounded: a few signatures of at most kLargestVerified bytes).
DocumentView::~DocumentView() = default;

void DocumentView::show(QString text, qsizetype size, std::shared_ptr<const ByteBuffer> gzip)
{
    ++generation_;
    ++checks_;
    // The work for the document shown before is stale: what is queued is dropped, and what
    // runs delivers nothing.
    summaryResult_->cancel();
    signatureResult_->cancel();
    source_ = std::move(text);
    verifiable_.reset();
    header_->hide();
    summary_->setFullText(QString());
    showSignature(Verdict::Pending, QString(), QString());
    // Not even a reader is made for the empty text of clear().
    if (const std::optional<FiscalDocument> summary =
            source_.isEmpty()
                ? std::nullopt
                : readFiscalDocument(source_, std::min(kFiscalReadLimit, kSummaryAtOnce))) {
        summary_->setFullText(summaryLine(*summary));
        header_->show();
        if (source_.size() > kSummaryAtOnce)
            summarizeFurther();
        if (size > kLargestVerified) {
            const QLocale brazil(QLocale::Portuguese, QLocale::Brazil);
            showSignature(
                Verdict::Unchecked,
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
        } else if (gzip) {
            verifiable_ = std::move(gzip);
            verify();
        }
    }
    showText();
}

void DocumentView::summarizeFurther()
{
    // Started once the window has painted the document, as the signature check is; the text is
    // shared with the worker, not copied.
    QTimer::singleShot(1, this, [this, round = generation_] {
        if (round != generation_)
            return;
        summaryResult_->start([this] {
            return QtConcurrent::run(&summaryThread_, [text = source_] {
                // Nothing may escape a worker: without the rest, the line keeps its first part.
                try {
                    return std::make_shared<std::optional<FiscalDocument>>(
                        readFiscalDocument(text));
                } catch (...) {
                    return std::shared_ptr<std::optional<FiscalDocument>>();
                }
            });
        });
    });
}

void DocumentView::summaryDone(const std::shared_ptr<std::optional<FiscalDocument>>& summary)
{
    if (summary && *summary)
        summary_->setFullText(summaryLine(**summary));
}

void DocumentView::clear()
{
    show(QString(), 0, nullptr);
}

void DocumentView::setTrustedCertificates(const QString& folder)
{
    trustedFolder_ = folder;
    forgetTrust_->setEnabled(!folder.isEmpty());
    forgetTrust_->setToolTip(folder.isEmpty() ? QString()
                                              : Qt::convertFromPlainText(folderName(folder)));
    if (verifiable_)
        verify();
}

QFileDialog* DocumentView::certificatesDialog()
{
    return folderDialog(certificatesDialog_, box_->window(),
                        QStringLiteral("Pasta de certificados confiáveis"),
                        QStringLiteral("certificatesDialog"));
}

void DocumentView::chooseTrustedCertificates()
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

void DocumentView::verify()
{
    ++checks_;
    signatureResult_->cancel();
    showSignature(Verdict::Pending, QStringLiteral("Verificando a assinatura…"), QString());
    // Started once the window has painted the document: a worker building the document's tree
    // slows the painting that the user waits for (some 40 ms for 1 MB on two cores). A timer,
    // not a queued call, so that the painting's posted events go first.
    QTimer::singleShot(1, this, [this, round = checks_] {
        if (round != checks_)
            return;
        signatureResult_->start([this] {
            return checkers_->run<std::shared_ptr<CheckedSignatures>>(
                [gzip = verifiable_, folder = trustedFolder_] {
                    return checkSignatures(gzip, folder);
                });
        });
    });
}

void DocumentView::verificationDone(const std::shared_ptr<CheckedSignatures>& checked)
{
    if (!checked)
        return;
    const VerificationResult& r = checked->result;
    // A valid signature whose chain stops short of the folder is not refused, nor trusted.
    const bool chainOpen = r.documentSignature() && r.documentSignature()->chain &&
                           !r.documentSignature()->chain->verified;
    Verdict verdict = Verdict::Unchecked;
    if (r.state == SignatureState::Valid && r.protocolInvalid)
        verdict = Verdict::Refused;
    else if (r.state == SignatureState::Valid)
        verdict = chainOpen ? Verdict::Unchecked : Verdict::Valid;
    else if (r.state == SignatureState::Altered || r.state == SignatureState::Invalid ||
             (r.state == SignatureState::Unsigned && r.mustBeSigned))
        verdict = Verdict::Refused;
    showSignature(verdict, signatureLine(r, checked->trustProblem),
                  signatureDetails(r, checked->trustProblem));
}

void DocumentView::showSignature(Verdict verdict, const QString& line, const QString& details)
{
    verdict_ = verdict;
    signature_->setFullText(line);
    signatureDetails_ = details.isEmpty() ? line : details;
    signature_->setPlainToolTip(signatureDetails_);
    signature_->setAccessibleName(
        verdict == Verdict::Valid     ? QStringLiteral("Assinatura: válida")
        : verdict == Verdict::Refused ? QStringLiteral("Assinatura: recusada")
        : verdict == Verdict::Pending ? QStringLiteral("Assinatura: verificando")
                                      : QStringLiteral("Assinatura: não verificada"));
    if (line.isEmpty() || verdict == Verdict::Pending) {
        signatureIcon_->clear();
        signatureIcon_->hide();
        signature_->setPalette(QPalette());
        return;
    }
    // From the icon theme where it has them; Qt's own standard icons otherwise.
    QStyle* style = signatureIcon_->style();
    const QIcon icon = verdict == Verdict::Valid
                           ? QIcon::fromTheme(QStringLiteral("security-high"),
                                              style->standardIcon(QStyle::SP_DialogApplyButton))
                       : verdict == Verdict::Refused
                           ? QIcon::fromTheme(QStringLiteral("security-low"),
                                              style->standardIcon(QStyle::SP_MessageBoxCritical))
                           : QIcon::fromTheme(QStringLiteral("security-medium"),
                                              style->standardIcon(QStyle::SP_MessageBoxQuestion));
    const int side = signature_->fontMetrics().height();
    signatureIcon_->setPixmap(icon.pixmap(side, side));
    signatureIcon_->show();
    // Green, red or amber, dark on a light header and light on a dark one.
    const bool dark = header_->palette().color(QPalette::AlternateBase).lightnessF() < 0.5;
    const QColor colour = verdict == Verdict::Valid     ? QColor(dark ? 0x7fd18b : 0x1b6e2f)
                          : verdict == Verdict::Refused ? QColor(dark ? 0xff8a80 : 0xb3261e)
                                                        : QColor(dark ? 0xffd166 : 0x7a5400);
    QPalette palette = signature_->palette();
    palette.setColor(QPalette::WindowText, colour);
    signature_->setPalette(palette);
}

void DocumentView::setFormatted(bool formatted)
{
    if (formatted == formatted_)
        return;
    // The caret stays on the same part of the document.
    qsizetype caret = box_->cursorPosition();
    if (formatted_ && formatter_)
        caret = pendingCaret_ >= 0 && caret == 0 ? pendingCaret_ : formatter_->toSource(caret);
    formatted_ = formatted;
    formatAction_->setChecked(formatted);
    showText(formatted_ ? caret : 0);
    if (formatted_ && formatter_ && caret > 0) {
        // A part not formatted yet gets the caret when it arrives.
        pendingCaret_ = caret;
        placePendingCaret();
    }
    if (!formatted_ && caret > 0)
        box_->setSelection(caret, caret);
    box_->scrollToPosition(box_->cursorPosition());
    emit formattedChanged(formatted_);
}

void DocumentView::placePendingCaret()
{
    if (pendingCaret_ < 0 || !formatter_)
        return;
    if (pendingCaret_ >= formatter_->sourceDone() && !formatter_->isDone())
        return;
    const qsizetype caret = std::exchange(pendingCaret_, -1);
    // Unless the reader has moved the caret meanwhile.
    if (box_->cursorPosition() != 0 || box_->hasSelection())
        return;
    const qsizetype at = formatter_->toFormatted(caret);
    box_->setSelection(at, at);
    box_->scrollToPosition(at);
}

void DocumentView::showText(qsizetype caret)
{
    timer_.stop();
    formatter_.reset();
    pendingCaret_ = -1;
    fault_->hide();
    checkpoints_.reset();
    missedStyle_ = false;
    box_->setFont(formatted_ ? fixedFont_ : exactFont_);
    if (formatted_ && !source_.isEmpty()) {
        formatter_ = std::make_unique<XmlFormatter>(source_);
        // The first screen, and as far as the caret when that is near.
        formatter_->step(kFirstScreen + (caret < kCaretReach ? caret : 0));
        // Room for the whole at once, guessed from the first screen (pages are taken only as
        // they are written): growing a text of a hundred megabytes by reallocation would copy
        // it over and over, and stall the window while it does.
        // The guess is held to 4 times the source: a first screen of deep nesting would ask
        // for far more than the rest needs (and the reservation then fails).
        const double grown =
            std::min(4.0, double(formatter_->size()) /
                              double(std::max<qsizetype>(formatter_->sourceDone(), 1)));
        QString shown;
        try {
            shown.reserve(
                std::max(source_.size() * 2, qsizetype(double(source_.size()) * grown * 1.25)) +
                1024);
        } catch (const std::bad_alloc&) {
            // The text then grows as it is written.
        }
        // Written once from end to end: a page fault per 4 KiB of it costs more than the writing.
        adviseHugePages(shown.data(), size_t(shown.capacity()) * sizeof(QChar));
        // The box holds the one copy of the formatted text: the formatter hands each part over.
        shown.append(formatter_->text());
        formatter_->forgetText();
        box_->setText(std::move(shown));
    } else {
        box_->setText(source_);
    }
    if (!source_.isEmpty())
        timer_.start(0, this);
}

void DocumentView::timerEvent(QTimerEvent* event)
{
    if (event->timerId() != timer_.timerId()) {
        QObject::timerEvent(event);
        return;
    }
    runGuarded(box_, [this] { work(); });
}

void DocumentView::work()
{
    QElapsedTimer clock;
    clock.start();
    bool more = false;
    if (formatter_ && !formatter_->isDone()) {
        while (formatter_->step(kStep) && clock.elapsed() < kSliceMilliseconds) {
        }
        box_->model().append(formatter_->text());
        formatter_->forgetText();
        more = !formatter_->isDone();
        placePendingCaret();
    }
    // Told once the formatting is over (the first screen may have been all of it).
    if (formatter_ && formatter_->isDone() && formatter_->fault() && fault_->isHidden()) {
        fault_->setText(XmlFormatter::faultText(*formatter_->fault()));
        fault_->show();
    }
    const QString& text = box_->text();
    const qsizetype before = checkpoints_.recordedUpTo();
    bool lexing = true;
    while (lexing && clock.elapsed() < kSliceMilliseconds) {
        qsizetype budget = kStep;
        if (formatter_) {
            // Constructs start in the text state: the lexer reads only from the last one
            // before each mark, not the whole formatted text.
            const qsizetype mark = checkpoints_.nextMark();
            checkpoints_.skipTo(formatter_->constructBefore(std::min(mark, text.size())),
                                XmlLexer::State::Text);
            budget = std::max<qsizetype>(mark - checkpoints_.recordedUpTo(), 1);
        }
        lexing = checkpoints_.step(text, budget);
    }
    if (missedStyle_ && checkpoints_.recordedUpTo() != before) {
        missedStyle_ = false;
        box_->restyle();
    }
    if (!more && !lexing)
        timer_.stop();
}

void DocumentView::style(qsizetype start, qsizetype end, std::vector<StyledRange>& ranges)
{
    const QString& text = box_->text();
    if (!checkpoints_.knows(start)) {
        missedStyle_ = true;
        if (!timer_.isActive())
            timer_.start(0, this);
        return;
    }
    const QColor plain = box_->palette().color(QPalette::Text);
    for (const XmlSpan& span : checkpoints_.spans(text, start, end)) {
        if (span.kind == XmlClass::Text)
            continue;
        ranges.push_back(
            StyledRange{span.start, span.start + span.length, colours_.of(span.kind, plain)});
    }
}

bool DocumentView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == box_ && event->type() == QEvent::PaletteChange) {
        colours_ = XmlColours::from(box_->palette());
        box_->restyle();
    }
    return QObject::eventFilter(watched, event);
}
