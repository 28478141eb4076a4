#pragma once

// Helpers for the GUI tests: the window shown and driven through its real widgets, and the real
// modal boxes and save dialog answered as a user would.

#include "ui/editor/textbox.h"
#include "ui/uMain.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QString>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <functional>

// QtTest's checks report to QtTest's own log, which GoogleTest does not read: a QTRY_* wait that
// ran out would only return from the test. Here its final check fails the test.
#undef QVERIFY
#define QVERIFY(statement)                                                                         \
    do {                                                                                           \
        if (!(statement)) {                                                                        \
            ADD_FAILURE() << "still false after waiting: " #statement;                             \
            return;                                                                                \
        }                                                                                          \
    } while (false)
#undef QCOMPARE
#define QCOMPARE(actual, expected)                                                                 \
    do {                                                                                           \
        EXPECT_EQ(actual, expected) << "after waiting";                                            \
        if (!((actual) == (expected)))                                                             \
            return;                                                                                \
    } while (false)

// Calls `answer` with the next modal widget of type T as soon as it is shown, from inside its
// event loop. Modal widgets of other types, and those that `takes` (when given) refuses, are
// left to other watchers. Gives the watcher, which ends itself once it has answered; delete it
// to stop watching.
template <typename T = QWidget>
inline QTimer* whenModal(std::function<void(T*)> answer, std::function<bool(T*)> takes = {})
{
    auto* timer = new QTimer(QCoreApplication::instance());
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout,
                     [timer, answer = std::move(answer), takes = std::move(takes)] {
                         auto* modal = qobject_cast<T*>(QApplication::activeModalWidget());
                         if (!modal || !modal->isVisible() || (takes && !takes(modal)))
                             return;
                         timer->stop();
                         timer->deleteLater();
                         answer(modal);
                     });
    timer->start();
    return timer;
}

// What a message box showed, read by whenBox.
struct SeenBox
{
    bool shown = false;
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QStringList buttons;
    QString defaultButton;
    Qt::TextFormat format = Qt::AutoText;
    QRect geometry;
};

inline void readBox(SeenBox& seen, QMessageBox* box)
{
    seen.shown = true;
    seen.title = box->windowTitle();
    seen.text = box->text();
    seen.icon = box->icon();
    seen.format = box->textFormat();
    seen.geometry = box->frameGeometry();
    for (QAbstractButton* b : box->buttons())
        seen.buttons << b->text().remove(QLatin1Char('&'));
    if (box->defaultButton())
        seen.defaultButton = box->defaultButton()->text().remove(QLatin1Char('&'));
}

// A file dialog's own question (whether to replace a file) is answered by the watchers of the
// save dialog (whenReplaceQuestion), not by whenBox, whose boxes are the program's.
inline bool isFileDialogQuestion(const QMessageBox* box)
{
    return qobject_cast<QFileDialog*>(box->parentWidget()) != nullptr;
}

// Reads the next message box into `seen` and closes it with Esc (or `closeWith` pressed).
inline QTimer* whenBox(SeenBox& seen, int closeWith = Qt::Key_Escape)
{
    return whenModal<QMessageBox>(
        [&seen, closeWith](QMessageBox* box) {
            readBox(seen, box);
            QKeyEvent press(QEvent::KeyPress, closeWith, Qt::NoModifier);
            QApplication::sendEvent(box, &press);
        },
        [](QMessageBox* box) { return !isFileDialogQuestion(box); });
}

// Reads the next question of a file dialog into `seen` and clicks its button `answer`.
inline QTimer* whenReplaceQuestion(SeenBox& seen, QMessageBox::StandardButton answer)
{
    return whenModal<QMessageBox>(
        [&seen, answer](QMessageBox* box) {
            readBox(seen, box);
            box->button(answer)->click();
        },
        [](QMessageBox* box) { return isFileDialogQuestion(box); });
}

// Does `press` (a click or a key in a file dialog) and answers the question of the dialog that
// it brings, if any: with `answer`, read into `question`; when `question` is null, a question
// fails the test and is answered No. Waits for nothing: the question comes inside the press.
inline void pressAnswering(const std::function<void()>& press, SeenBox* question,
                           QMessageBox::StandardButton answer = QMessageBox::Yes)
{
    SeenBox unexpected;
    QTimer* watcher =
        whenReplaceQuestion(question ? *question : unexpected, question ? answer : QMessageBox::No);
    press();
    if (!(question ? *question : unexpected).shown)
        delete watcher;
    EXPECT_FALSE(unexpected.shown) << "the dialog asked: " << unexpected.text.toStdString();
}

// Waits until `dialog`, shown, is the application's active window, as a user finds it before
// answering it. The activation arrives a moment after the dialog is shown (and isActiveWindow()
// holds before it, the dialog being modal over the active window): a dialog answered before it
// would take the activation after it closed, leaving the window behind without it.
inline void waitUntilActive(QWidget* dialog)
{
    EXPECT_TRUE(QTest::qWaitFor([dialog] { return QApplication::activeWindow() == dialog; }))
        << "the dialog never became the active window";
}

// Fills in `name` in the file name field of a file dialog and waits until the dialog takes that
// path: the path it hands back (selectedFiles()) is `name`'s. A listed file that matches the
// text is selected by Qt, whose bare name may then stand in the field; the path is the same. The
// folder's listing is not what is waited for: a folder made after its parent was listed is
// never listed as such by the dialog's model, so a wait for it would never end.
inline void fillSaveDialog(QFileDialog* dialog, const QString& name)
{
    auto* field = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    ASSERT_NE(field, nullptr) << "Qt's file dialog no longer has its name field";
    field->setText(name);
    const QString expected = QDir::cleanPath(dialog->directory().absoluteFilePath(name));
    const bool taken = QTest::qWaitFor(
        [&] { return QDir::cleanPath(dialog->selectedFiles().value(0)) == expected; });
    EXPECT_TRUE(taken) << "the dialog hands back " << dialog->selectedFiles().value(0).toStdString()
                       << " instead of " << expected.toStdString();
}

// Answers the next save dialog: types `name` and saves, or cancels when `name` is empty.
// `offered` receives the path that the dialog offered when it opened. A question whether to
// replace a file is answered Yes and read into `question`; without it, a question fails the test
// and the dialog is cancelled.
inline void whenSaveDialog(const QString& name, QString* offered = nullptr,
                           SeenBox* question = nullptr)
{
    whenModal<QFileDialog>([name, offered, question](QFileDialog* dialog) {
        waitUntilActive(dialog);
        if (offered)
            *offered = dialog->selectedFiles().value(0);
        auto* buttons = dialog->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
        if (name.isEmpty()) {
            buttons->button(QDialogButtonBox::Cancel)->click();
            return;
        }
        fillSaveDialog(dialog, name);
        pressAnswering([buttons] { buttons->button(QDialogButtonBox::Save)->click(); }, question);
        if (dialog->isVisible())
            buttons->button(QDialogButtonBox::Cancel)->click();
    });
}

// The tool's window, shown and active, with the moves a user makes.
struct TestWindow : TFormDescompressao
{
    TestWindow()
    {
        show();
        activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(this));
    }
    void paste(const QString& text)
    {
        texto->setFocus();
        texto->setText(text);
    }
    void convert() { QTest::mouseClick(btnConverter, Qt::LeftButton); }
    void save() { QTest::mouseClick(btnSalvar, Qt::LeftButton); }
};
