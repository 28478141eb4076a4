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
#include <QFileSystemModel>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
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
// event loop. Modal widgets of other types are left to other watchers. Gives the watcher, which
// ends itself once it has answered; delete it to stop watching.
template <typename T = QWidget> inline QTimer* whenModal(std::function<void(T*)> answer)
{
    auto* timer = new QTimer(QCoreApplication::instance());
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, [timer, answer = std::move(answer)] {
        auto* modal = qobject_cast<T*>(QApplication::activeModalWidget());
        if (!modal || !modal->isVisible())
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

// Reads the next message box into `seen` and closes it with Esc (or `closeWith` pressed).
inline QTimer* whenBox(SeenBox& seen, int closeWith = Qt::Key_Escape)
{
    return whenModal<QMessageBox>([&seen, closeWith](QMessageBox* box) {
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
        QKeyEvent press(QEvent::KeyPress, closeWith, Qt::NoModifier);
        QApplication::sendEvent(box, &press);
    });
}

// Fills in `name` in the file name field of a save dialog. The dialog lists its folder in the
// background and, once listed, selects the file it was opened on, which rewrites the field; so
// the listing is let finish first, and the name goes in until the dialog holds it.
inline void fillSaveDialog(QFileDialog* dialog, const QString& name)
{
    if (auto* model = dialog->findChild<QFileSystemModel*>()) {
        QSignalSpy listed(model, &QFileSystemModel::directoryLoaded);
        listed.wait(300);
    }
    auto* field = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    for (int attempt = 0; attempt < 50; ++attempt) {
        field->setText(name);
        if (dialog->selectedFiles().value(0) == QDir::cleanPath(name))
            return;
        QTest::qWait(20);
    }
}

// Answers the next save dialog: types `name` and saves, or cancels when `name` is empty.
// `offered` receives the path that the dialog offered when it opened.
inline void whenSaveDialog(const QString& name, QString* offered = nullptr)
{
    whenModal<QFileDialog>([name, offered](QFileDialog* dialog) {
        if (offered)
            *offered = dialog->selectedFiles().value(0);
        auto* buttons = dialog->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
        if (name.isEmpty()) {
            buttons->button(QDialogButtonBox::Cancel)->click();
            return;
        }
        fillSaveDialog(dialog, name);
        buttons->button(QDialogButtonBox::Save)->click();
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
