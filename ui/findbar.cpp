/*
 * Puts a search row into a text box and keeps an "n of m" count of the matches. Buttons, shortcuts
 * and a short typing timer all end in find(), which selects the match in the box and starts a
 * count, or shows "Not found" and drops the count. The count runs in slices: startCount() resets
 * it and does the first slice at once, and timerEvent() does the rest. A countedMatch_ of -1 means
 * that nothing is being counted, and both the change handler and countText() rely on it.
 */
#include "findbar.h"

#include "editor/textbox.h"
#include "guard.h"

#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QShortcut>
#include <QStyle>
#include <QTimerEvent>
#include <QToolButton>

FindBar::FindBar(TextBox* box)
    : QWidget(box)
    , box_(box)
{
    setObjectName(QStringLiteral("findBar"));
    setAccessibleName(tr("Find in the document"));
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Window);

    field_ = new QLineEdit(this);
    field_->setObjectName(QStringLiteral("findField"));
    field_->setPlaceholderText(tr("Find in the document"));
    field_->setAccessibleName(tr("Find"));
    field_->setClearButtonEnabled(true);
    field_->setMaximumWidth(240);

    auto button = [this](const char* name, QStyle::StandardPixmap icon, const QString& label,
                         const QString& tip) {
        auto* b = new QToolButton(this);
        b->setObjectName(QLatin1String(name));
        b->setIcon(style()->standardIcon(icon));
        b->setAccessibleName(label);
        b->setToolTip(tip);
        b->setAutoRaise(true);
        return b;
    };
    previous_ = button("findPrevious", QStyle::SP_ArrowUp, tr("Previous match"),
                       tr("Previous match (Shift+F3)"));
    next_ = button("findNext", QStyle::SP_ArrowDown, tr("Next match"), tr("Next match (F3)"));
    close_ = button("findClose", QStyle::SP_DialogCloseButton, tr("Close the find bar"),
                    tr("Close the find bar (Esc)"));
    status_ = new QLabel(tr("Not found"), this);
    status_->setObjectName(QStringLiteral("findStatus"));
    status_->hide();
    count_ = new QLabel(this);
    count_->setObjectName(QStringLiteral("findCount"));
    count_->hide();

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(2, 2, 2, 2);
    row->setSpacing(2);
    row->addWidget(field_, 1);
    row->addWidget(previous_);
    row->addWidget(next_);
    row->addSpacing(6);
    row->addWidget(status_);
    row->addWidget(count_);
    row->addStretch(1);
    row->addWidget(close_);

    // The controls must exist by now, since their signals are connected here.
    connectControls(box);
    // Hidden explicitly, so that showing the box does not show the bar with it; findNext and
    // findPrevious test this same state.
    hide();
    box->addFooter(this);
}

void FindBar::connectControls(TextBox* box)
{
    // Every entry from Qt into the bar runs under the failure guard.
    auto guarded = [this](void (FindBar::*step)()) {
        // The step is captured by value because the returned lambda outlives this call.
        return [this, step] { runGuarded(this, [&] { (this->*step)(); }); };
    };
    connect(previous_, &QToolButton::clicked, this, guarded(&FindBar::findPrevious));
    connect(next_, &QToolButton::clicked, this, guarded(&FindBar::findNext));
    connect(close_, &QToolButton::clicked, this, guarded(&FindBar::dismiss));
    connect(field_, &QLineEdit::returnPressed, this, guarded(&FindBar::findNext));
    // textEdited comes only from the user's edits, not from setText. Restarting the zero timer
    // merges several waiting keystrokes into one search.
    connect(field_, &QLineEdit::textEdited, this, [this] { typed_.start(0, this); });
    // A text that grows at its end (a formatted view being made) is counted on from where the
    // count stands; any other change is counted again.
    connect(box, &TextBox::contentsChanged, this,
            [this](qsizetype position, qsizetype removed, qsizetype inserted) {
                if (countedMatch_ < 0)
                    return;
                if (removed > 0 || position + inserted != box_->text().size()) {
                    // Starting again from 0 also keeps counted_ within a text that has become
                    // shorter.
                    startCount(countedNeedle_, countedMatch_);
                } else if (!counting_.isActive()) {
                    // What was counted stays shown, growing, rather than "…" at every part.
                    countingOn_ = true;
                    counting_.start(0, this);
                }
            });

    new QShortcut(QKeySequence::Find, box, guarded(&FindBar::open), Qt::WindowShortcut);
    new QShortcut(QKeySequence::FindNext, box, guarded(&FindBar::findNext), Qt::WindowShortcut);
    new QShortcut(QKeySequence::FindPrevious, box, guarded(&FindBar::findPrevious),
                  Qt::WindowShortcut);
    // This one and Esc work only while the focus is inside the bar, so the rest of the window
    // keeps those keys.
    new QShortcut(QKeySequence(Qt::SHIFT | Qt::Key_Return), this, guarded(&FindBar::findPrevious),
                  Qt::WidgetWithChildrenShortcut);
    new QShortcut(QKeySequence(Qt::Key_Escape), this, guarded(&FindBar::dismiss),
                  Qt::WidgetWithChildrenShortcut);
}

bool FindBar::notFound() const
{
    // isHidden tells whether the label itself was hidden; isVisible would also be false whenever
    // the whole bar is closed.
    return !status_->isHidden();
}

void FindBar::open()
{
    show();
    field_->setFocus(Qt::ShortcutFocusReason);
    field_->selectAll();
}

void FindBar::dismiss()
{
    // A search still waiting from the last keystroke would otherwise move the selection after the
    // bar has closed.
    typed_.stop();
    hide();
    box_->setFocus(Qt::OtherFocusReason);
}

void FindBar::findNext()
{
    if (isHidden())
        open();
    const TextModel& model = box_->model();
    // From just after the start of the match shown, so that the next one may overlap it.
    find(TextModel::Direction::Forward,
         model.hasSelection() ? model.selectionStart() + 1 : model.position());
}

void FindBar::findPrevious()
{
    if (isHidden())
        open();
    const TextModel& model = box_->model();
    find(TextModel::Direction::Backward,
         model.hasSelection() ? model.selectionStart() : model.position());
}

void FindBar::timerEvent(QTimerEvent* event)
{
    if (event->timerId() == counting_.timerId()) {
        runGuarded(this, [&] { countSome(); });
        return;
    }
    if (event->timerId() != typed_.timerId())
        return QWidget::timerEvent(event);
    // A QBasicTimer repeats until it is stopped.
    typed_.stop();
    runGuarded(this, [&] {
        // As the word grows, the match found so far is where to look first.
        const TextModel& model = box_->model();
        find(TextModel::Direction::Forward,
             model.hasSelection() ? model.selectionStart() : model.position());
    });
}

void FindBar::find(TextModel::Direction direction, qsizetype from)
{
    // Enter or F3 pressed right after typing already searches for the new text, so the waiting
    // search is dropped.
    typed_.stop();
    const QString needle = field_->text();
    if (needle.isEmpty()) {
        counting_.stop();
        countedMatch_ = -1;
        showNotFound(false);
        return;
    }
    const qsizetype at = box_->model().find(needle, from, direction, Qt::CaseInsensitive);
    showNotFound(at < 0);
    if (at >= 0) {
        box_->setSelection(at, at + needle.size());
        startCount(needle, at);
    } else {
        // Nothing stays highlighted beside "Not found".
        const qsizetype caret = box_->model().selectionStart();
        // The caret stays where the last match began, so after a mistyped letter is deleted the
        // search resumes from there.
        box_->setSelection(caret, caret);
    }
}

// Above this many matches the count shows "1000+" until it is done.
constexpr qsizetype kShownCount = 1000;

void FindBar::startCount(const QString& needle, qsizetype match)
{
    countedNeedle_ = needle;
    countedMatch_ = match;
    counted_ = total_ = before_ = 0;
    countingOn_ = false;
    // Started before the first slice, because countSome stops the timer when it reaches the end; a
    // short text is then counted and shown in full at once.
    counting_.start(0, this);
    countSome();
}

void FindBar::countSome()
{
    const QStringView text(box_->text());
    QElapsedTimer clock;
    clock.start();
    // A few milliseconds at a time, so that the event loop stays free on a long document; a
    // stretch without a match is searched a part at a time too.
    constexpr qsizetype kStretch = 1024 * 1024;
    for (;;) {
        const qsizetype end = std::min(text.size(), counted_ + kStretch);
        const qsizetype at = text.first(end).indexOf(countedNeedle_, counted_, Qt::CaseInsensitive);
        if (at < 0) {
            // A match may yet start where a longer text would complete it.
            counted_ = std::max(counted_, end - countedNeedle_.size() + 1);
            if (end == text.size()) {
                counting_.stop();
                break;
            }
            if (clock.elapsed() >= 4)
                break;
            continue;
        }
        ++total_;
        if (at < countedMatch_)
            ++before_;
        counted_ = at + 1; // matches may overlap, as "next" finds them
        // With many matches close together, the clock is read only at every 256th.
        if ((total_ & 255) == 0 && clock.elapsed() >= 4)
            break;
    }
    showCount();
}

void FindBar::showCount()
{
    count_->setText(countText());
    count_->setVisible(!count_->text().isEmpty());
}

QString FindBar::countText() const
{
    if (countedMatch_ < 0 || notFound())
        return QString();
    const bool done = !counting_.isActive() || countingOn_;
    // before_ is final only once reading has passed the shown match. With matches at 0, 10 and 20
    // and the one at 10 shown, before_ is 1 and the finished count reads "2 of 3".
    const QString n = counted_ > countedMatch_ ? QString::number(before_ + 1) : QStringLiteral("…");
    // An unfinished count of 999 shows "…", one of 1000 shows "1000+".
    const QString m = done                    ? QString::number(total_)
                      : total_ >= kShownCount ? QStringLiteral("%1+").arg(kShownCount)
                                              : QStringLiteral("…");
    return tr("%1 of %2").arg(n, m);
}

void FindBar::showNotFound(bool notFound)
{
    // Set before showCount, since countText asks notFound() and gives an empty text while it is
    // true.
    status_->setVisible(notFound);
    if (notFound) {
        counting_.stop();
        countedMatch_ = -1;
    }
    showCount();
}
