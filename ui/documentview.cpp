/*
 * Joins a formatted text and a header line on one text box, and changes both together when another
 * document is shown. The summary's answer steers the rest: it decides whether the signature line
 * gets the document and whether the header is seen.
 */
#include "documentview.h"

#include "editor/textbox.h"

#include <QHBoxLayout>

DocumentView::DocumentView(TextBox* box, QFont exactFont)
    : QObject(box)
    , header_(new QWidget(box))
    , text_(new FormattedText(box, exactFont))
{
    header_->setObjectName(QStringLiteral("documentHeader"));
    header_->setAutoFillBackground(true);
    header_->setBackgroundRole(QPalette::AlternateBase);
    summary_ = new SummaryLine(header_);
    signature_ = new SignatureLine(header_, box);
    auto* line = new QHBoxLayout(header_);
    line->setContentsMargins(4, 1, 4, 1);
    line->setSpacing(12);
    // Spare width is shared 3 to 2 between summary and signature; the icon, with 0, takes none.
    line->addWidget(summary_->label(), 3);
    line->addWidget(signature_->icon(), 0);
    line->addWidget(signature_->label(), 2);
    header_->hide();
    box->setHeader(header_);

    connect(text_, &FormattedText::formattedChanged, this, &DocumentView::formattedChanged);
    connect(signature_, &SignatureLine::trustedCertificatesChosen, this,
            &DocumentView::trustedCertificatesChosen);
}

DocumentView::~DocumentView() = default;

void DocumentView::show(std::shared_ptr<const ShownDocument> document)
{
    document_ = std::move(document);
    // The header only above a fiscal document, whose signature is then checked.
    const bool fiscal = summary_->show(document_);
    signature_->show(fiscal ? document_ : nullptr);
    header_->setVisible(fiscal);
    // Without a document the text is emptied. The signal comes last, so its receivers find the new
    // document, header and text in place.
    text_->show(document_ ? document_->text : QString());
    emit documentShown();
}
