#pragma once

// The bar between a response's list and the document: dragged, it gives the list more or less
// of the room. The window lays both out itself (their places are fixed as the form's are), so
// the boxes stay the window's own children and their labels keep naming them.

#include <QWidget>

class SplitHandle : public QWidget
{
    Q_OBJECT

public:
    explicit SplitHandle(QWidget* parent);

signals:
    // The bar dragged to `y`, in its parent's coordinates.
    void dragged(int y);
    // The drag ended: where it stands is to be remembered.
    void released();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    int grab_ = -1; // where in the bar it was taken, while dragged
};
