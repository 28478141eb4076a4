#include "formattedtext.h"

#include "editor/textbox.h"
#include "guard.h"

#include "base/pagefaults.h"
#include "reading/xmlformatter.h"

#include <QAction>
#include <QElapsedTimer>
#include <QEvent>
#include <QFontDatabase>
#include <QLabel>
#include <QTimerEvent>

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

} // namespace

FormattedText::FormattedText(TextBox* box, QFont exactFont)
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
}

FormattedText::~FormattedText() = default;

void FormattedText::show(const QString& text)
{
    source_ = text;
    showText();
}

void FormattedText::setFormatted(bool formatted)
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

void FormattedText::placePendingCaret()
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

void FormattedText::showText(qsizetype caret)
{
    timer_.stop();
    formatter_.reset();
    pendingCaret_ = -1;
    fault_->hide();
    checkpoints_.reset();
    missedStyle_ = false;
    box_->setFont(formatted_ ? fixedFont_ : exactFont_);
    if (formatted_ && !source_.isEmpty())
        showFormatted(caret);
    else
        box_->setText(source_);
    if (!source_.isEmpty())
        timer_.start(0, this);
}

void FormattedText::showFormatted(qsizetype caret)
{
    formatter_ = std::make_unique<XmlFormatter>(source_);
    // The first screen, and as far as the caret when that is near.
    formatter_->step(kFirstScreen + (caret < kCaretReach ? caret : 0));
    // Room for the whole at once, guessed from the first screen (pages are taken only as they
    // are written): growing a text of a hundred megabytes by reallocation would copy it over and
    // over, and stall the window while it does. The guess is held to 4 times the source: a first
    // screen of deep nesting would ask for far more than the rest needs (and the reservation then
    // fails).
    const double grown = std::min(
        4.0, double(formatter_->size()) / double(std::max<qsizetype>(formatter_->sourceDone(), 1)));
    QString shown;
    try {
        shown.reserve(
            std::max(source_.size() * 2, qsizetype(double(source_.size()) * grown * 1.25)) + 1024);
    } catch (const std::bad_alloc&) {
        // The text then grows as it is written.
    }
    // Written once from end to end: a page fault per 4 KiB of it costs more than the writing.
    adviseHugePages(shown.data(), size_t(shown.capacity()) * sizeof(QChar));
    // The box holds the one copy of the formatted text: the formatter hands each part over.
    shown.append(formatter_->text());
    formatter_->forgetText();
    box_->setText(std::move(shown));
}

void FormattedText::timerEvent(QTimerEvent* event)
{
    if (event->timerId() != timer_.timerId()) {
        QObject::timerEvent(event);
        return;
    }
    runGuarded(box_, [this] { work(); });
}

void FormattedText::work()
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
    const qsizetype before = checkpoints_.recordedUpTo();
    bool lexing = true;
    while (lexing && clock.elapsed() < kSliceMilliseconds)
        lexing = lex();
    if (missedStyle_ && checkpoints_.recordedUpTo() != before) {
        missedStyle_ = false;
        box_->restyle();
    }
    if (!more && !lexing)
        timer_.stop();
}

// One step of the lexical pass; gives whether there is more.
bool FormattedText::lex()
{
    const QString& text = box_->text();
    qsizetype budget = kStep;
    if (formatter_) {
        // Constructs start in the text state: the lexer reads only from the last one before each
        // mark, not the whole formatted text.
        const qsizetype mark = checkpoints_.nextMark();
        checkpoints_.skipTo(formatter_->constructBefore(std::min(mark, text.size())),
                            XmlLexer::State::Text);
        budget = std::max<qsizetype>(mark - checkpoints_.recordedUpTo(), 1);
    }
    return checkpoints_.step(text, budget);
}

void FormattedText::style(qsizetype start, qsizetype end, std::vector<StyledRange>& ranges)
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

bool FormattedText::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == box_ && event->type() == QEvent::PaletteChange) {
        colours_ = XmlColours::from(box_->palette());
        box_->restyle();
    }
    return QObject::eventFilter(watched, event);
}
