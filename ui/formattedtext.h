#pragma once

// The document's text in `resultado`, exact or formatted, coloured by its lexical classes.
//
// The exact text stays the one the conversion gave; the formatted one is made from it a part at
// a time on the GUI thread (a zero timer, a few milliseconds a turn), shown as it grows; the box
// holds the one copy of it. The colours come from lexical states that the same timer records
// along the shown text, so that painting a part of a long line reads a bounded stretch before it.

#include "editor/textview.h"
#include "reading/xmllexer.h"
#include "xmlcolours.h"

#include <QBasicTimer>
#include <QFont>
#include <QObject>
#include <QString>

#include <memory>
#include <vector>

class QAction;
class QLabel;
class TextBox;
class XmlFormatter;

class FormattedText : public QObject
{
    Q_OBJECT

public:
    // Works on `box`: sets its styler, adds the "Formatar" entry to its context menu (also
    // Ctrl+Shift+F anywhere in the window) and a footer for a formatting fault.
    FormattedText(TextBox* box, QFont exactFont);
    ~FormattedText() override;

    // The exact text to show, in the current view.
    void show(const QString& text);

    bool isFormatted() const { return formatted_; }
    void setFormatted(bool formatted);
    // Whether the formatted text or the colours are still being worked on.
    bool isBusy() const { return timer_.isActive(); }

    QAction* formatAction() const { return formatAction_; }
    QLabel* faultFooter() const { return fault_; }

    // Where the work stops for the event loop, in milliseconds.
    static constexpr int kSliceMilliseconds = 5;

signals:
    void formattedChanged(bool formatted);

protected:
    void timerEvent(QTimerEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showText(qsizetype caret = 0);
    void showFormatted(qsizetype caret);
    void placePendingCaret();
    void work();
    bool lex();
    void style(qsizetype start, qsizetype end, std::vector<StyledRange>& ranges);

    TextBox* box_;
    QFont exactFont_;
    QFont fixedFont_;
    QString source_; // the exact text
    bool formatted_ = false;
    std::unique_ptr<XmlFormatter> formatter_;
    qsizetype pendingCaret_ = -1; // a source position where the caret goes once it is formatted

    XmlCheckpoints checkpoints_;
    XmlColours colours_;
    bool missedStyle_ = false; // a line was painted before its state was known
    QBasicTimer timer_;

    QAction* formatAction_;
    QLabel* fault_;
};
