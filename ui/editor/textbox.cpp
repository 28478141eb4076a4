/*
 * Ties the text model, the wrapping layout, the painter and the input control into one scrolling
 * widget. Input goes from event() and viewportEvent() to the control; changes to the model come
 * back through textReplaced() and selectionMoved(), which refresh scrolling, painting, the input
 * method and accessibility. The scroll bar counts visual lines, not pixels. Wrapping is lazy: the
 * lines on screen are wrapped when the scroll range is set, the rest in timer slices, and until
 * then the range rests on an estimate. A new text, font or width must reach the layout before the
 * range is worked out.
 */
#include "textbox.h"

#include "editorguard.h"
#include "textboxaccessible.h"

#include <QAccessible>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QInputMethod>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>
#include <climits>
#include <cmath>

namespace {

// Background wrapping runs in slices this long, so that input is never kept waiting.
constexpr int kWrapSliceMs = 8;
// The work asked of wrapSome() between two looks at the clock; a slice can overrun kWrapSliceMs by
// one such step.
constexpr qsizetype kWrapStep = 1 << 16;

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
    // The layout is given the address of the model's string, not a copy; model_ is declared before
    // layout_, so the string outlives it.
    layout_.setText(&model_.text());
    model_.setListener(this);
    viewport()->setAcceptDrops(true);
    updateLayoutWidth();
    TextBoxAccessibility::install();
}

TextBox::~TextBox() = default;

void TextBox::setText(QString text)
{
    control_.dropComposition();
    model_.setText(std::move(text));
    verticalScrollBar()->setValue(0);
}

void TextBox::clear()
{
    setText(QString());
}

void TextBox::setReadOnly(bool readOnly)
{
    if (readOnly == readOnly_)
        return;
    readOnly_ = readOnly;
    setAttribute(Qt::WA_InputMethodEnabled, !readOnly);
    viewport()->setAcceptDrops(!readOnly);
    QAccessible::State changed;
    // In a state change event a set bit says that the state changed, not that it is now on.
    changed.readOnly = true;
    changed.editable = true;
    QAccessibleStateChangeEvent event(this, changed);
    QAccessible::updateAccessibility(&event);
}

void TextBox::setSelection(qsizetype anchor, qsizetype position)
{
    model_.setSelection(anchor, position);
}

void TextBox::selectAll()
{
    model_.selectAll();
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
    model_.replaceSelection(QString());
}

void TextBox::paste()
{
    if (readOnly_)
        return;
    const QString pasted = QGuiApplication::clipboard()->text();
    if (!pasted.isEmpty() || hasSelection())
        model_.replaceSelection(pasted);
}

void TextBox::undo()
{
    if (!readOnly_)
        model_.undo();
}

void TextBox::redo()
{
    if (!readOnly_)
        model_.redo();
}

// --- Font, zoom and colours ---------------------------------------------------------------------

void TextBox::applyFont()
{
    QFont f = font();
    f.setKerning(false); // advances then add up to what is drawn
    // font() is the widget's own unscaled font, so zooms do not build on each other: 12 points
    // give 18 at 150 and 24 at 200.
    if (zoom_ != 100) {
        // pixelSize() is -1 for a font set in points. The floor of 1 matters for tiny sizes: 4
        // pixels at 10 percent would round to 0.
        if (f.pixelSize() > 0)
            f.setPixelSize(std::max(1, int(std::lround(f.pixelSize() * zoom_ / 100.0))));
        else
            f.setPointSizeF(f.pointSizeF() * zoom_ / 100.0);
    }
    layout_.setFont(f);
    updateScrollRange();
    wrapInBackground();
    viewport()->update();
}

void TextBox::setZoom(int percent)
{
    percent = std::clamp(percent, 10, 1000);
    if (percent == zoom_)
        return;
    zoom_ = percent;
    applyFont();
    ensureCaretVisible();
}

void TextBox::setStyler(TextView::Styler styler)
{
    view_.setStyler(std::move(styler));
    restyle();
}

void TextBox::restyle()
{
    viewport()->update();
}

// --- Following the model ------------------------------------------------------------------------

void TextBox::textReplaced(qsizetype position, const QString& removed, const QString& inserted)
{
    // Comes first: the scroll range and the caret's line below would otherwise be worked out from
    // the wrapping of the old text.
    layout_.invalidateFrom(position);
    control_.forgetColumn();
    updateScrollRange();
    // Text added after the caret (a text arriving in pieces) leaves the view where the reader
    // has scrolled it.
    if (position <= model_.position())
        ensureCaretVisible();
    wrapInBackground();
    viewport()->update();
    if (hasFocus())
        QGuiApplication::inputMethod()->update(Qt::ImQueryInput);
    TextBoxAccessibility::textReplaced(this, position, removed, inserted);
    // Signals go out last, when layout and scroll range already fit the new text, so a slot may
    // ask for geometry.
    emit contentsChanged(position, removed.size(), inserted.size());
    emit textChanged();
}

void TextBox::selectionMoved(qsizetype oldAnchor, qsizetype oldPosition)
{
    control_.forgetColumn();
    ensureCaretVisible();
    viewport()->update();
    if (hasFocus())
        QGuiApplication::inputMethod()->update(Qt::ImQueryInput);
    TextBoxAccessibility::selectionMoved(this, oldAnchor, oldPosition);
}

// --- Geometry and scrolling ---------------------------------------------------------------------

qsizetype TextBox::firstVisibleLine() const
{
    return verticalScrollBar()->value();
}

void TextBox::setFirstVisibleLine(qsizetype line)
{
    // The scroll bar also holds the value within its own range, so updateLayoutWidth() and
    // scrollToPosition(), which may aim beyond it, call updateScrollRange() first.
    verticalScrollBar()->setValue(int(std::clamp<qsizetype>(line, 0, INT_MAX)));
}

int TextBox::visibleLines() const
{
    return layout_.linesIn(viewport()->height());
}

qsizetype TextBox::positionAt(const QPoint& point) const
{
    return layout_.positionAt(point, firstVisibleLine());
}

QRect TextBox::characterRect(qsizetype position) const
{
    return layout_.characterRect(position, firstVisibleLine());
}

std::pair<qsizetype, qsizetype> TextBox::visualLineAt(qsizetype position) const
{
    return layout_.visualLineAt(position);
}

void TextBox::updateLayoutWidth()
{
    const int width = std::max(1, viewport()->width() - 2 * WrapLayout::kMargin);
    if (width == layout_.width())
        return;
    // Keep the character at the top of the box in view across the new wrapping.
    const qsizetype top = firstVisibleLine();
    const qsizetype topCharacter = top < layout_.wrappedLines() ? layout_.lineStart(top) : 0;
    layout_.setWidth(width);
    const qsizetype newTop = layout_.lineOf(topCharacter);
    // The range must grow before the scroll, or the bar would cut the new line number to the old
    // maximum.
    updateScrollRange();
    setFirstVisibleLine(newTop);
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

void TextBox::ensureCaretVisible()
{
    scrollToPosition(model_.position());
}

void TextBox::scrollToPosition(qsizetype position)
{
    const qsizetype line = layout_.lineOf(std::clamp<qsizetype>(position, 0, model_.size()));
    updateScrollRange();
    if (line < firstVisibleLine())
        setFirstVisibleLine(line);
    else if (line >= firstVisibleLine() + visibleLines())
        setFirstVisibleLine(line - visibleLines() + 1);
}

void TextBox::followScroll()
{
    // A jump into lines not wrapped yet: wrap them now, and correct the estimated range.
    if (!layout_.isComplete() && firstVisibleLine() + visibleLines() >= layout_.wrappedLines())
        updateScrollRange();
    viewport()->update();
    if (hasFocus())
        QGuiApplication::inputMethod()->update(Qt::ImCursorRectangle | Qt::ImAnchorRectangle);
}

void TextBox::wrapInBackground()
{
    // A zero timer fires each time the event loop has nothing else waiting; starting it again
    // while it runs keeps a single timer.
    if (!layout_.isComplete())
        wrapTimer_.start(0, this);
}

void TextBox::wrapSlice(QTimerEvent* event)
{
    if (event->timerId() != wrapTimer_.timerId())
        return QAbstractScrollArea::timerEvent(event);
    QElapsedTimer clock;
    clock.start();
    // wrapSome() runs before the clock is read, so each slice gets at least one step done.
    while (!layout_.wrapSome(kWrapStep) && clock.elapsed() < kWrapSliceMs) {
    }
    if (layout_.isComplete())
        wrapTimer_.stop();
    updateScrollRange();
}

void TextBox::followResize(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    editor::runGuarded(this, [&] {
        placeMargins();
        updateLayoutWidth();
        // Needed even when the width is unchanged: a change of height alone alters the page, and
        // updateLayoutWidth() then returns early.
        updateScrollRange();
    });
}

void TextBox::followChange(QEvent* event)
{
    QAbstractScrollArea::changeEvent(event);
    // applyFont() hands its scaled font to the layout and leaves the widget's font alone, so it
    // does not set off another FontChange.
    if (event->type() == QEvent::FontChange)
        editor::runGuarded(this, [&] { applyFont(); });
}

// --- Header and footers -------------------------------------------------------------------------

void TextBox::addFooter(QWidget* footer)
{
    footers_.emplace_back(footer);
    footer->installEventFilter(this);
    placeMargins();
}

void TextBox::setHeader(QWidget* header)
{
    if (header_)
        header_->removeEventFilter(this);
    header_ = header;
    if (header_)
        header_->installEventFilter(this);
    placeMargins();
}

bool TextBox::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    const bool placed = watched == header_ ||
                        std::find(footers_.begin(), footers_.end(), watched) != footers_.end();
    if (placed && (type == QEvent::Show || type == QEvent::Hide || type == QEvent::LayoutRequest))
        editor::runGuarded(this, [&] { placeMargins(); });
    return QAbstractScrollArea::eventFilter(watched, event);
}

void TextBox::placeMargins()
{
    // A footer of wrapped lines is as tall as its lines are at the text's width, not at the
    // narrower width its size hint assumes.
    const int width = viewport()->width();
    auto heightOf = [this, width](QWidget* w) {
        // isVisibleTo() also answers before the box itself is on screen, so the room is right from
        // the first show. A deleted footer is a null pointer here and takes no room.
        if (!w || !w->isVisibleTo(this))
            return 0;
        return w->hasHeightForWidth() ? w->heightForWidth(width) : w->sizeHint().height();
    };
    const int top = heightOf(header_);
    int bottom = 0;
    for (const QPointer<QWidget>& footer : footers_)
        bottom += heightOf(footer);
    const QMargins margins(0, top, 0, bottom);
    // Setting margins resizes the viewport, which leads back here through followResize(); the
    // comparison ends that loop.
    if (viewportMargins() != margins)
        setViewportMargins(margins);
    const QRect text = viewport()->geometry();
    if (top > 0)
        header_->setGeometry(text.left(), text.top() - top, text.width(), top);
    // QRect::bottom() is the last row inside: for text at top 24 and 100 high it is 123, so the
    // first footer starts at 124 and, if 20 high, the next at 144.
    int y = text.bottom() + 1;
    for (const QPointer<QWidget>& footer : footers_) {
        if (const int height = heightOf(footer); height > 0) {
            footer->setGeometry(text.left(), y, text.width(), height);
            y += height;
        }
    }
}

// --- Painting -----------------------------------------------------------------------------------

void TextBox::paintText()
{
    QPainter painter(viewport());
    const bool focused = hasFocus();
    TextView::Marks marks;
    marks.selectionStart = model_.selectionStart();
    marks.selectionEnd = model_.selectionEnd();
    if (focused) {
        marks.preedit = control_.preedit();
        marks.preeditAt = model_.position();
        marks.preeditCursor = control_.preeditCursor();
        if (!hasSelection())
            marks.caret = model_.position();
    }
    // Outside the focus test, because a drag from elsewhere can hover over a box without the
    // focus.
    marks.dropPosition = control_.dropPosition();
    view_.paint(painter, palette(), focused ? QPalette::Active : QPalette::Inactive,
                firstVisibleLine(), viewport()->height(), marks);
}

// --- Events -------------------------------------------------------------------------------------

// The box's own events: keys, input methods and the context menu asked for from the keyboard go
// to the control; the rest is Qt's, as for any scroll area.
bool TextBox::event(QEvent* event)
{
    switch (event->type()) {
    case QEvent::KeyPress: {
        // Tab and Backtab move the focus (QWidget::event's rule) and are never typed.
        const auto* key = static_cast<QKeyEvent*>(event);
        const bool movesFocus = (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) &&
                                !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier));
        if (movesFocus || !isEnabled())
            break;
        control_.handle(event);
        // Qt still offers a key to the parent widget when its accepted flag is cleared, whatever
        // is returned here.
        return true;
    }
    case QEvent::InputMethod:
        if (!isEnabled())
            break;
        control_.handle(event);
        return true;
    case QEvent::ContextMenu:
        // The mouse's request comes through the viewport.
        if (static_cast<QContextMenuEvent*>(event)->reason() != QContextMenuEvent::Keyboard ||
            contextMenuPolicy() != Qt::DefaultContextMenu || !isEnabled())
            break;
        control_.handle(event);
        return true;
    case QEvent::FocusIn:
    case QEvent::FocusOut:
        viewport()->update(); // the caret shows only with the focus
        break;
    default:
        break;
    }
    return QAbstractScrollArea::event(event);
}

// What happens on the text: the mouse, drags and drops and the mouse's context menu go to the
// control; painting, resizing and the wheel go the scroll area's way.
bool TextBox::viewportEvent(QEvent* event)
{
    switch (event->type()) {
    case QEvent::ContextMenu:
        if (contextMenuPolicy() != Qt::DefaultContextMenu)
            break;
        [[fallthrough]];
    case QEvent::MouseButtonPress:
    case QEvent::MouseMove:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::DragLeave:
    case QEvent::Drop:
        if (!isEnabled())
            break;
        control_.handle(event);
        return true;
    default:
        break;
    }
    return QAbstractScrollArea::viewportEvent(event);
}

void TextBox::paintEvent(QPaintEvent*)
{
    // An exception must not run through Qt's event delivery, so painting runs inside the guard, as
    // the scrolling and timer work below does.
    editor::runGuarded(this, [this] { paintText(); });
}
void TextBox::resizeEvent(QResizeEvent* event)
{
    followResize(event);
}
void TextBox::changeEvent(QEvent* event)
{
    followChange(event);
}
void TextBox::scrollContentsBy(int, int)
{
    // The distances are in lines, as the bar counts them, and of no use as pixel offsets;
    // followScroll() paints the whole viewport again.
    editor::runGuarded(this, [this] { followScroll(); });
}
void TextBox::timerEvent(QTimerEvent* event)
{
    editor::runGuarded(this, [&] { wrapSlice(event); });
}

QVariant TextBox::inputMethodQuery(Qt::InputMethodQuery query) const
{
    return control_.inputMethodQuery(query);
}
