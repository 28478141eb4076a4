#include "summaryline.h"

#include "fiscal/fiscaldocument.h"

#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>

namespace {

// The summary reads this much of a document at once; what it reads beyond (up to
// kFiscalReadLimit) is read on a worker, so that Converter does not wait for it. An invoice of
// a few items is read whole at once; reading costs some 40 µs per KB, and 64 KB made every
// conversion 3 ms slower.
constexpr qsizetype kSummaryAtOnce = 16 * 1024;

} // namespace

SummaryLine::SummaryLine(QWidget* header)
    : QObject(header)
    , label_(new LineLabel(header))
    , result_(header, [this](const Summary& summary) { done(summary); })
{
    label_->setObjectName(QStringLiteral("summaryLine"));
    label_->setAccessibleName(QStringLiteral("Resumo do documento"));
}

SummaryLine::~SummaryLine() = default;

bool SummaryLine::show(const std::shared_ptr<const ShownDocument>& document)
{
    // The reading for the document shown before is stale.
    result_.cancel();
    label_->setFullText(QString());
    // Not even a reader is made for an empty text.
    if (!document || document->text.isEmpty())
        return false;
    const std::optional<FiscalDocument> summary =
        readFiscalDocument(document->text, std::min(kFiscalReadLimit, kSummaryAtOnce));
    if (!summary)
        return false;
    label_->setFullText(summaryLine(*summary));
    if (document->text.size() > kSummaryAtOnce) {
        // The text is shared with the worker, not copied. On Qt's own pool, which the
        // application waits for at its end.
        result_.startAfterPaint([document] {
            return QtConcurrent::run([document] {
                // Nothing may escape a worker: without the rest, the line keeps its first part.
                try {
                    return std::make_shared<std::optional<FiscalDocument>>(
                        readFiscalDocument(document->text));
                } catch (...) {
                    return Summary();
                }
            });
        });
    }
    return true;
}

void SummaryLine::done(const Summary& summary)
{
    if (summary && *summary)
        label_->setFullText(summaryLine(**summary));
}
