#pragma once

// The message box through which the tool speaks outside its window: the notice, the warning, the
// failure and the last-resort boxes.

#include <QMessageBox>
#include <QString>

class QShowEvent;

// A modal box with `title`, `icon` and `text` (plain text, shown as it is) and one "OK", which is
// the default button and also what Esc gives. The window manager is asked for a title bar with a
// close button only (no minimize or maximize); the box is at least as wide as a title bar needs
// to show `title` whole: the title in a bold title-bar font and room for the window icon and the
// buttons, even those of a window manager that draws them all. Centred on the work area of its
// owner's screen when `centred`, otherwise where the window system puts a dialog.
class MessageBox : public QMessageBox
{
public:
    MessageBox(Icon icon, const QString& title, const QString& text, QWidget* owner,
               bool centred = false);

    // The outer width that shows `title` whole in a title bar.
    int widthForTitle() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    bool centred_;
};
