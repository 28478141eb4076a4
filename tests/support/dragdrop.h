#pragma once

// A drag of `mime` into `view` (a text box's viewport) and its drop at `at`, as Qt delivers them;
// gives whether the box took it as a copy. Header only: the editor's own tests, which link
// nothing of the window, use it too.

#include <QApplication>
#include <QDropEvent>
#include <QMimeData>
#include <QPoint>
#include <QWidget>

inline bool dropOn(QWidget* view, QPoint at, const QMimeData& mime)
{
    QDragEnterEvent enter(at, Qt::CopyAction | Qt::MoveAction, &mime, Qt::LeftButton, {});
    QApplication::sendEvent(view, &enter);
    if (!enter.isAccepted())
        return false;
    QDropEvent dropped(QPointF(at), Qt::CopyAction | Qt::MoveAction, &mime, Qt::LeftButton, {});
    QApplication::sendEvent(view, &dropped);
    return dropped.isAccepted() && dropped.dropAction() == Qt::CopyAction;
}
