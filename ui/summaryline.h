#pragma once

// The header's summary: what the shown document is (its kind, number, issuer, date, total),
// from the model of the fiscal document. A document's first 16 KB are read at once; a longer
// one is read further on a worker, and the line completed when it is.

#include "latestresult.h"
#include "linelabel.h"
#include "showndocument.h"

#include <QObject>

#include <memory>
#include <optional>

struct FiscalDocument;

class SummaryLine : public QObject
{
    Q_OBJECT

public:
    explicit SummaryLine(QWidget* header);
    ~SummaryLine() override;

    // Reads `document` (none: empties the line); gives whether it is a fiscal document.
    bool show(const std::shared_ptr<const ShownDocument>& document);

    LineLabel* label() const { return label_; }

private:
    using Summary = std::shared_ptr<std::optional<FiscalDocument>>;
    void done(const Summary& summary);

    LineLabel* label_;
    LatestResult<Summary> result_;
};
