#pragma once

#include <QLabel>
#include <QString>

// A one-line label that elides its text to its width and keeps the whole text in its tooltip
// and accessible description; selectable with the mouse.
class LineLabel : public QLabel
{
    Q_OBJECT

public:
    explicit LineLabel(QWidget* parent = nullptr);
    // The text, and its tooltip and description; plain text always, whatever it starts with.
    void setFullText(const QString& text);
    // A tooltip of several lines, shown as the plain text it is (a document's or a certificate's
    // text must never be read as markup).
    void setPlainToolTip(const QString& text);
    const QString& fullText() const { return full_; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void elide();
    QString full_;
};
