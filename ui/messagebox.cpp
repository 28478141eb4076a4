#include "messagebox.h"

#include "guard.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFontMetrics>
#include <QLayout>
#include <QScreen>
#include <QShowEvent>
#include <QStyle>
#include <QWindow>

#include <algorithm>

MessageBox::MessageBox(Icon icon, const QString& title, const QString& text, QWidget* owner,
                       bool centred)
    : QMessageBox(icon, title, text, QMessageBox::Ok, owner)
    , centred_(centred)
{
    // A box is closed, not minimized or maximized: the title bar has room for the title.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setTextFormat(Qt::PlainText);
    setDefaultButton(QMessageBox::Ok);
    setEscapeButton(QMessageBox::Ok);
}

int MessageBox::widthForTitle() const
{
    // Window managers draw the title in a bold face of the title-bar font, beside the window's
    // icon and its buttons, each about as wide as the bar is high. Some draw all their buttons
    // whatever a window asks for (openbox: minimize, maximize, close), so room is left for the
    // icon, four buttons and the bar's padding. Qt allows 50 pixels for all of that, which left
    // "v... o" of "verlaxo" in a box that a short message made narrow.
    QFont font = QApplication::font("QMdiSubWindowTitleBar");
    font.setBold(true);
    const QFontMetrics metrics(font);
    const int bar = std::max(style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, this),
                             metrics.height() + 8);
    return metrics.horizontalAdvance(windowTitle()) + 6 * bar;
}

void MessageBox::showEvent(QShowEvent* event)
{
    runGuarded(this, [this] {
        // QMessageBox fits itself to its layout each time it lays out, so the width goes in as a
        // minimum of the button row, which spans the box.
        if (auto* buttons = findChild<QDialogButtonBox*>()) {
            const QMargins frame = windowHandle() ? windowHandle()->frameMargins() : QMargins();
            const QMargins inner = layout() ? layout()->contentsMargins() : QMargins();
            const int outer = std::min(widthForTitle(), screen()->availableGeometry().width());
            buttons->setMinimumWidth(outer - frame.left() - frame.right() - inner.left() -
                                     inner.right());
        }
    });
    QMessageBox::showEvent(event); // sizes the box
    if (!centred_)
        return;
    runGuarded(this, [this] {
        // Halves rounded toward zero, on the screen of the owner.
        const QScreen* owner = parentWidget() ? parentWidget()->screen() : screen();
        const QRect work = owner->availableGeometry();
        const QSize size = frameGeometry().size();
        move(work.left() + (work.width() - size.width()) / 2,
             work.top() + (work.height() - size.height()) / 2);
    });
}
