#include "textbox.h"

#include "guard.h"

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>
#include <cmath>

namespace {

constexpr int kMargin = 3;
// Background wrapping runs in slices this long, so that input is never kept waiting.
constexpr int kWrapSliceMs = 8;
constexpr qsizetype kWrapStep = 1 << 16;

bool isWordCharacter(QChar c)
{
    return c.isLetterOrNumber() || c == u'_';
}

// Characters that are kept but have nothing to draw.
bool isInvisible(char16_t u)
{
    return u < 0x20 || (u >= 0x7F && u < 0xA0);
}

} // namespace

TextBox::TextBox(QWidget* parent)
    : QAbstractScrollArea(parent)
{
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_InputMethodEnabled, true);
    viewport()->setCursor(Qt::IBeamCursor);
    viewport()->setBackgroundRole(QPalette::Base);
    applyFont();
    layout_.setText(&text_);
    updateLayoutWidth();
}

TextBox::~TextBox() = default;

void TextBox::applyFont()
{
    QFont f = font();
    f.setKerning(false); // advances then add up to what is drawn
    layout_.setFont(f);
}

void TextBox::setText(QString text)
{
    text_ = std::move(text);
    layout_.setText(&text_);
    anchor_ = position_ = 0;
    desiredX_ = -1;
    undo_.clear();
    redo_.clear();
    verticalScrollBar()->setValue(0);
    updateScrollRange();
    wrapInBackground();
    viewport()->update();
    emit textChanged();
}

void TextBox::clear()
{
    setText(QString());
}

void TextBox::setReadOnly(bool readOnly)
{
    readOnly_ = readOnly;
    setAttribute(Qt::WA_InputMethodEnabled, !readOnly);
}

QString TextBox::selectedText() const
{
    return text_.mid(selectionStart(), selectionEnd() - selectionStart());
}

void TextBox::setSelection(qsizetype anchor, qsizetype position)
{
    anchor_ = std::clamp<qsizetype>(anchor, 0, text_.size());
    position_ = std::clamp<qsizetype>(position, 0, text_.size());
    desiredX_ = -1;
    ensureCaretVisible();
    viewport()->update();
}

qsizetype TextBox::lineCount()
{
    layout_.wrapLines(std::numeric_limits<qsizetype>::max());
    return layout_.wrappedLines();
}

qsizetype TextBox::firstVisibleLine() const
{
    return verticalScrollBar()->value();
}

void TextBox::selectAll()
{
    anchor_ = 0;
    position_ = text_.size();
    viewport()->update();
}

void TextBox::copy() const
{
    if (hasSelection())
        QGuiApplication::clipboard()->setText(selectedText());
}

void TextBox::cut()
{
    if (readOnly_ || !hasSelection())
        return;
    copy();
    replaceSelection(QString());
}

void TextBox::paste()
{
    if (readOnly_)
        return;
    const QString pasted = QGuiApplication::clipboard()->text();
    if (!pasted.isEmpty() || hasSelection())
        replaceSelection(pasted);
}

void TextBox::undo()
{
    if (readOnly_ || undo_.empty())
        return;
    Edit edit = std::move(undo_.back());
    undo_.pop_back();
    apply(edit, true);
    redo_.push_back(std::move(edit));
}

void TextBox::redo()
{
    if (readOnly_ || redo_.empty())
        return;
    Edit edit = std::move(redo_.back());
    redo_.pop_back();
    apply(edit, false);
    undo_.push_back(std::move(edit));
}

// --- Editing ------------------------------------------------------------------------------------

void TextBox::replaceSelection(const QString& inserted, bool typing)
{
    const qsizetype from = selectionStart();
    const qsizetype to = selectionEnd();
    Edit edit{from, text_.mid(from, to - from), inserted, typing};
    text_.replace(from, to - from, inserted);
    redo_.clear();
    // Letters typed one after another are undone together.
    if (typing && edit.removed.isEmpty() && !undo_.empty() && undo_.back().typing &&
        undo_.back().removed.isEmpty() &&
        undo_.back().position + undo_.back().inserted.size() == from) {
        undo_.back().inserted += inserted;
    } else {
        undo_.push_back(std::move(edit));
    }
    layout_.invalidateFrom(from);
    anchor_ = position_ = from + inserted.size();
    afterEdit();
}

void TextBox::apply(const Edit& edit, bool backwards)
{
    const QString& out = backwards ? edit.inserted : edit.removed;
    const QString& in = backwards ? edit.removed : edit.inserted;
    text_.replace(edit.position, out.size(), in);
    layout_.invalidateFrom(edit.position);
    anchor_ = edit.position;
    position_ = edit.position + in.size();
    afterEdit();
}

void TextBox::afterEdit()
{
    desiredX_ = -1;
    updateScrollRange();
    ensureCaretVisible();
    wrapInBackground();
    viewport()->update();
    emit textChanged();
}

// --- Geometry and scrolling ---------------------------------------------------------------------

int TextBox::visibleLines() const
{
    return std::max(1, (viewport()->height() - 2 * kMargin) / layout_.lineHeight());
}

void TextBox::updateLayoutWidth()
{
    const int width = std::max(1, viewport()->width() - 2 * kMargin);
    if (width == layout_.width())
        return;
    // Keep the character at the top of the box in view across the new wrapping.
    const qsizetype top = firstVisibleLine();
    const qsizetype topCharacter = top < layout_.wrappedLines() ? layout_.lineStart(top) : 0;
    layout_.setWidth(width);
    const qsizetype newTop = layout_.lineOf(topCharacter);
    updateScrollRange();
    verticalScrollBar()->setValue(int(newTop));
    wrapInBackground();
}

void TextBox::updateScrollRange()
{
    const int page = visibleLines();
    layout_.wrapLines(verticalScrollBar()->value() + page + 1);
    const qsizetype lines = layout_.estimatedLines();
    QScrollBar* bar = verticalScrollBar();
    bar->setPageStep(page);
    bar->setSingleStep(1);
    bar->setRange(0, int(std::min<qsizetype>(std::max<qsizetype>(0, lines - page), INT_MAX)));
}

void TextBox::scrollContentsBy(int, int)
{
    // A jump into lines not wrapped yet: wrap them now, and correct the estimated range.
    if (!layout_.isComplete() && firstVisibleLine() + visibleLines() >= layout_.wrappedLines())
        updateScrollRange();
    viewport()->update();
}

void TextBox::ensureCaretVisible()
{
    const qsizetype line = layout_.lineOf(position_);
    updateScrollRange();
    QScrollBar* bar = verticalScrollBar();
    if (line < bar->value())
        bar->setValue(int(line));
    else if (line >= bar->value() + visibleLines())
        bar->setValue(int(line - visibleLines() + 1));
}

void TextBox::wrapInBackground()
{
    if (!layout_.isComplete())
        wrapTimer_.start(0, this);
}

void TextBox::timerEvent(QTimerEvent* event)
{
    runGuarded(this, [&] {
        if (event->timerId() == wrapTimer_.timerId()) {
            QElapsedTimer clock;
            clock.start();
            while (!layout_.wrapSome(kWrapStep) && clock.elapsed() < kWrapSliceMs) {
            }
            if (layout_.isComplete())
                wrapTimer_.stop();
            updateScrollRange();
        } else if (event->timerId() == autoScrollTimer_.timerId()) {
            // Dragging a selection beyond the box scrolls it.
            const int y = lastMousePoint_.y();
            QScrollBar* bar = verticalScrollBar();
            if (y < 0)
                bar->setValue(bar->value() - 1);
            else if (y > viewport()->height())
                bar->setValue(bar->value() + 1);
            moveTo(positionAt(lastMousePoint_), true);
        }
    });
}

void TextBox::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    runGuarded(this, [&] {
        updateLayoutWidth();
        updateScrollRange();
    });
}

void TextBox::changeEvent(QEvent* event)
{
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        runGuarded(this, [&] {
            applyFont();
            updateScrollRange();
            wrapInBackground();
            viewport()->update();
        });
    }
}

// --- Painting -----------------------------------------------------------------------------------

void TextBox::paintEvent(QPaintEvent*)
{
    runGuarded(this, [&] {
        QPainter painter(viewport());
        painter.setFont(layout_.font());
        const qsizetype top = firstVisibleLine();
        const int lines = visibleLines() + 1;
        layout_.wrapLines(top + lines);
        const qsizetype last = std::min(top + lines, layout_.wrappedLines());
        for (qsizetype line = top; line < last; ++line)
            drawLine(painter, line, kMargin + int(line - top) * layout_.lineHeight());
        if (hasFocus() && !hasSelection()) {
            const QRect caret = caretRect();
            painter.fillRect(caret.x(), caret.y(), 1, caret.height(),
                             palette().color(QPalette::Text));
        }
    });
}

void TextBox::drawLine(QPainter& painter, qsizetype line, int y)
{
    const qsizetype start = layout_.lineStart(line);
    const qsizetype end = layout_.lineEnd(line);
    const qsizetype selStart = std::max(selectionStart(), start);
    const qsizetype selEnd = std::min(selectionEnd(), layout_.nextLineStart(line));
    const QPalette::ColorGroup group = hasFocus() ? QPalette::Active : QPalette::Inactive;
    const int height = layout_.lineHeight();

    if (selStart < selEnd) {
        const qreal x0 = layout_.horizontalOffset(line, selStart);
        qreal x1 = layout_.horizontalOffset(line, std::min(selEnd, end));
        // A selected line break shows as a little more highlight after the line.
        if (selEnd > end)
            x1 += layout_.ascent() / 3.0;
        painter.fillRect(QRectF(kMargin + x0, y, x1 - x0, height),
                         palette().color(group, QPalette::Highlight));
    }

    const QChar* units = text_.constData();
    const int baseline = y + layout_.ascent();
    int x = 0; // 1/64 pixel
    qsizetype runStart = start;
    int runX = 0;
    bool runSelected = start >= selStart && start < selEnd;
    auto flush = [&](qsizetype runEnd) {
        if (runEnd > runStart) {
            painter.setPen(
                palette().color(group, runSelected ? QPalette::HighlightedText : QPalette::Text));
            painter.drawText(QPointF(kMargin + runX / 64.0, baseline),
                             QString(units + runStart, runEnd - runStart));
        }
    };
    for (qsizetype pos = start; pos < end;) {
        const char16_t u = units[pos].unicode();
        const bool selected = pos >= selStart && pos < selEnd;
        const bool invisible = u == u'\t' || isInvisible(u);
        if (selected != runSelected || invisible) {
            flush(pos);
            runStart = pos;
            runX = x;
            runSelected = selected;
        }
        int length = 1;
        x += layout_.advanceAt(pos, x, &length);
        pos += length;
        if (invisible) {
            runStart = pos;
            runX = x;
        }
    }
    flush(end);
}

QRect TextBox::caretRect()
{
    const qsizetype line = layout_.lineOf(position_);
    const int x = kMargin + int(std::lround(layout_.horizontalOffset(line, position_)));
    const int y = kMargin + int(line - firstVisibleLine()) * layout_.lineHeight();
    return QRect(x, y, 1, layout_.lineHeight());
}

// --- Keyboard -----------------------------------------------------------------------------------

void TextBox::keyPressEvent(QKeyEvent* event)
{
    runGuarded(this, [&] { handleKey(event); });
}

void TextBox::handleKey(QKeyEvent* event)
{
    if (event == QKeySequence::SelectAll) {
        selectAll();
    } else if (event == QKeySequence::Copy) {
        copy();
    } else if (moveByKey(event)) {
    } else if (readOnly_) {
        event->ignore();
    } else if (event == QKeySequence::Cut) {
        cut();
    } else if (event == QKeySequence::Paste) {
        paste();
    } else if (event == QKeySequence::Undo) {
        undo();
    } else if (event == QKeySequence::Redo) {
        redo();
    } else if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        replaceSelection(QStringLiteral("\n"));
    } else if (event->key() == Qt::Key_Backspace || event == QKeySequence::Delete) {
        if (!hasSelection()) {
            const bool back = event->key() == Qt::Key_Backspace;
            anchor_ = back ? previousCharacter(position_) : nextCharacter(position_);
        }
        if (hasSelection())
            replaceSelection(QString());
    } else if (const QString typed = event->text();
               !typed.isEmpty() && !isInvisible(typed.front().unicode()) &&
               !(event->modifiers() & (Qt::ControlModifier | Qt::MetaModifier))) {
        replaceSelection(typed, true);
    } else {
        event->ignore();
    }
}

bool TextBox::moveByKey(QKeyEvent* event)
{
    struct Move
    {
        QKeySequence::StandardKey move;
        QKeySequence::StandardKey select;
    };
    static const Move moves[] = {
        {QKeySequence::MoveToNextChar, QKeySequence::SelectNextChar},
        {QKeySequence::MoveToPreviousChar, QKeySequence::SelectPreviousChar},
        {QKeySequence::MoveToNextWord, QKeySequence::SelectNextWord},
        {QKeySequence::MoveToPreviousWord, QKeySequence::SelectPreviousWord},
        {QKeySequence::MoveToNextLine, QKeySequence::SelectNextLine},
        {QKeySequence::MoveToPreviousLine, QKeySequence::SelectPreviousLine},
        {QKeySequence::MoveToNextPage, QKeySequence::SelectNextPage},
        {QKeySequence::MoveToPreviousPage, QKeySequence::SelectPreviousPage},
        {QKeySequence::MoveToStartOfLine, QKeySequence::SelectStartOfLine},
        {QKeySequence::MoveToEndOfLine, QKeySequence::SelectEndOfLine},
        {QKeySequence::MoveToStartOfDocument, QKeySequence::SelectStartOfDocument},
        {QKeySequence::MoveToEndOfDocument, QKeySequence::SelectEndOfDocument},
    };
    for (const Move& m : moves) {
        const bool extend = event->matches(m.select);
        if (!extend && !event->matches(m.move))
            continue;
        const qsizetype line = layout_.lineOf(position_);
        const qreal x = desiredX_ >= 0 ? desiredX_ : layout_.horizontalOffset(line, position_);
        auto toLine = [&](qsizetype target) {
            layout_.wrapLines(target + 1);
            target = std::clamp<qsizetype>(target, 0, layout_.wrappedLines() - 1);
            const qsizetype to = layout_.positionAt(target, x);
            moveTo(to, extend);
            desiredX_ = x;
        };
        switch (m.move) {
        case QKeySequence::MoveToNextChar:
            moveTo(!extend && hasSelection() ? selectionEnd() : nextCharacter(position_), extend);
            break;
        case QKeySequence::MoveToPreviousChar:
            moveTo(!extend && hasSelection() ? selectionStart() : previousCharacter(position_),
                   extend);
            break;
        case QKeySequence::MoveToNextWord:
            moveTo(wordEnd(position_), extend);
            break;
        case QKeySequence::MoveToPreviousWord:
            moveTo(wordStart(position_), extend);
            break;
        case QKeySequence::MoveToNextLine:
            toLine(line + 1);
            break;
        case QKeySequence::MoveToPreviousLine:
            if (line > 0)
                toLine(line - 1);
            else
                moveTo(0, extend);
            break;
        case QKeySequence::MoveToNextPage:
            verticalScrollBar()->setValue(verticalScrollBar()->value() + visibleLines());
            toLine(line + visibleLines());
            break;
        case QKeySequence::MoveToPreviousPage:
            verticalScrollBar()->setValue(verticalScrollBar()->value() - visibleLines());
            toLine(std::max<qsizetype>(0, line - visibleLines()));
            break;
        case QKeySequence::MoveToStartOfLine:
            moveTo(layout_.lineStart(line), extend);
            break;
        case QKeySequence::MoveToEndOfLine:
            moveTo(layout_.lineEnd(line), extend);
            break;
        case QKeySequence::MoveToStartOfDocument:
            moveTo(0, extend);
            break;
        case QKeySequence::MoveToEndOfDocument:
            moveTo(text_.size(), extend);
            break;
        default:
            break;
        }
        return true;
    }
    return false;
}

void TextBox::moveTo(qsizetype position, bool extend)
{
    position_ = std::clamp<qsizetype>(position, 0, text_.size());
    if (!extend)
        anchor_ = position_;
    desiredX_ = -1;
    ensureCaretVisible();
    viewport()->update();
}

qsizetype TextBox::nextCharacter(qsizetype position) const
{
    if (position >= text_.size())
        return text_.size();
    const QChar c = text_[position];
    // A line break of CR LF and a surrogate pair are stepped over whole.
    if ((c == u'\r' && position + 1 < text_.size() && text_[position + 1] == u'\n') ||
        (c.isHighSurrogate() && position + 1 < text_.size() &&
         text_[position + 1].isLowSurrogate()))
        return position + 2;
    return position + 1;
}

qsizetype TextBox::previousCharacter(qsizetype position) const
{
    if (position <= 0)
        return 0;
    const QChar c = text_[position - 1];
    if (position >= 2 && ((c == u'\n' && text_[position - 2] == u'\r') ||
                          (c.isLowSurrogate() && text_[position - 2].isHighSurrogate())))
        return position - 2;
    return position - 1;
}

qsizetype TextBox::wordEnd(qsizetype position) const
{
    qsizetype p = position;
    while (p < text_.size() && !isWordCharacter(text_[p]))
        ++p;
    while (p < text_.size() && isWordCharacter(text_[p]))
        ++p;
    return p;
}

qsizetype TextBox::wordStart(qsizetype position) const
{
    qsizetype p = position;
    while (p > 0 && !isWordCharacter(text_[p - 1]))
        --p;
    while (p > 0 && isWordCharacter(text_[p - 1]))
        --p;
    return p;
}

// --- Mouse --------------------------------------------------------------------------------------

qsizetype TextBox::positionAt(const QPoint& point)
{
    const int row = (point.y() - kMargin) / layout_.lineHeight() - (point.y() < kMargin ? 1 : 0);
    const qsizetype line = firstVisibleLine() + row;
    if (line < 0)
        return 0;
    layout_.wrapLines(line + 1);
    if (line >= layout_.wrappedLines())
        return text_.size();
    return layout_.positionAt(line, point.x() - kMargin);
}

void TextBox::mousePressEvent(QMouseEvent* event)
{
    runGuarded(this, [&] {
        if (event->button() != Qt::LeftButton)
            return;
        selecting_ = true;
        moveTo(positionAt(event->position().toPoint()), event->modifiers() & Qt::ShiftModifier);
    });
}

void TextBox::mouseMoveEvent(QMouseEvent* event)
{
    runGuarded(this, [&] {
        if (!selecting_)
            return;
        lastMousePoint_ = event->position().toPoint();
        const bool outside = lastMousePoint_.y() < 0 || lastMousePoint_.y() > viewport()->height();
        if (outside && !autoScrollTimer_.isActive())
            autoScrollTimer_.start(50, this);
        else if (!outside)
            autoScrollTimer_.stop();
        moveTo(positionAt(lastMousePoint_), true);
    });
}

void TextBox::mouseReleaseEvent(QMouseEvent* event)
{
    runGuarded(this, [&] {
        if (event->button() != Qt::LeftButton)
            return;
        selecting_ = false;
        autoScrollTimer_.stop();
        // What the mouse selects is what the middle button pastes, as elsewhere on Linux.
        QClipboard* clipboard = QGuiApplication::clipboard();
        if (hasSelection() && clipboard->supportsSelection())
            clipboard->setText(selectedText(), QClipboard::Selection);
    });
}

void TextBox::mouseDoubleClickEvent(QMouseEvent* event)
{
    runGuarded(this, [&] {
        if (event->button() != Qt::LeftButton)
            return;
        const qsizetype at = positionAt(event->position().toPoint());
        const qsizetype start =
            at < text_.size() && isWordCharacter(text_[at]) ? wordStart(at) : at;
        const qsizetype end =
            at < text_.size() && isWordCharacter(text_[at]) ? wordEnd(at) : nextCharacter(at);
        anchor_ = start;
        position_ = end;
        selecting_ = false;
        viewport()->update();
    });
}

void TextBox::contextMenuEvent(QContextMenuEvent* event)
{
    runGuarded(this, [&] {
        QMenu menu(this);
        if (!readOnly_) {
            menu.addAction(tr("&Undo"), QKeySequence::Undo, this, &TextBox::undo)
                ->setEnabled(!undo_.empty());
            menu.addAction(tr("&Redo"), QKeySequence::Redo, this, &TextBox::redo)
                ->setEnabled(!redo_.empty());
            menu.addSeparator();
            menu.addAction(tr("Cu&t"), QKeySequence::Cut, this, &TextBox::cut)
                ->setEnabled(hasSelection());
        }
        menu.addAction(tr("&Copy"), QKeySequence::Copy, this, &TextBox::copy)
            ->setEnabled(hasSelection());
        if (!readOnly_) {
            menu.addAction(tr("&Paste"), QKeySequence::Paste, this, &TextBox::paste)
                ->setEnabled(!QGuiApplication::clipboard()->text().isEmpty());
            menu.addAction(tr("Delete"), this, [this] { replaceSelection(QString()); })
                ->setEnabled(hasSelection());
        }
        menu.addSeparator();
        menu.addAction(tr("Select All"), QKeySequence::SelectAll, this, &TextBox::selectAll)
            ->setEnabled(!text_.isEmpty());
        menu.exec(event->globalPos());
    });
}

// --- Focus and input methods --------------------------------------------------------------------

void TextBox::focusInEvent(QFocusEvent* event)
{
    QAbstractScrollArea::focusInEvent(event);
    viewport()->update();
}

void TextBox::focusOutEvent(QFocusEvent* event)
{
    QAbstractScrollArea::focusOutEvent(event);
    viewport()->update();
}

void TextBox::inputMethodEvent(QInputMethodEvent* event)
{
    runGuarded(this, [&] {
        if (!readOnly_ && !event->commitString().isEmpty())
            replaceSelection(event->commitString(), true);
        event->accept();
    });
}

QVariant TextBox::inputMethodQuery(Qt::InputMethodQuery query) const
{
    switch (query) {
    case Qt::ImEnabled:
        return !readOnly_;
    case Qt::ImHints:
        return int(Qt::ImhMultiLine);
    case Qt::ImCursorRectangle:
        return const_cast<TextBox*>(this)->caretRect().translated(viewport()->pos());
    default:
        return QAbstractScrollArea::inputMethodQuery(query);
    }
}
