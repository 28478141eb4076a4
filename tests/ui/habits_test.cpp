// The habits that Linux users bring from other programs, on the window's real boxes: words and
// lines by double and triple click, the primary selection and the middle button, drag and drop
// of text and of files, Ctrl+O and Ctrl+Q.

#include "ui/editor/textbox.h"
#include "ui/uMain.h"

#include "support/dragdrop.h"
#include "support/files.h"
#include "support/gui.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

namespace {

const QString kText = QStringLiteral("first line\r\nsecond words here\nthird");

struct Window : TestWindow
{
    Window()
    {
        texto->setText(kText);
        resultado->setText(kText);
    }
};

// The middle of line `line`, `x` pixels from the left of the text.
QPoint pointOf(TextBox* box, int x, int line)
{
    const int height = QFontMetrics(box->font()).lineSpacing();
    return QPoint(3 + x, 3 + line * height + height / 2);
}

// Drags `mime` over `box` and drops it at `at`; gives whether the box took it.
bool drop(TextBox* box, QPoint at, const QMimeData& mime)
{
    return dropOn(box->viewport(), at, mime);
}

QMimeData* files(const QStringList& paths)
{
    auto* mime = new QMimeData;
    QList<QUrl> urls;
    for (const QString& path : paths)
        urls << QUrl::fromLocalFile(path);
    mime->setUrls(urls);
    return mime;
}

TEST(Habits, DoubleClickTakesAWordAndTripleClickALineInBothBoxes)
{
    Window w;
    for (TextBox* box : {w.texto, w.resultado}) {
        QWidget* view = box->viewport();
        const QPoint words = pointOf(box, 70, 1);
        QTest::mouseDClick(view, Qt::LeftButton, {}, words);
        EXPECT_EQ(box->selectedText(), QStringLiteral("words")) << box->objectName().toStdString();
        QTest::mouseClick(view, Qt::LeftButton, {}, words);
        EXPECT_EQ(box->selectedText(), QStringLiteral("second words here\n"));
        // The first line, with its CR LF whole.
        QTest::mouseDClick(view, Qt::LeftButton, {}, pointOf(box, 5, 0));
        QTest::mouseClick(view, Qt::LeftButton, {}, pointOf(box, 5, 0));
        EXPECT_EQ(box->selectedText(), QStringLiteral("first line\r\n"));
        // A click elsewhere after a double click is a click.
        QTest::mouseDClick(view, Qt::LeftButton, {}, words);
        QTest::mouseClick(view, Qt::LeftButton, {}, pointOf(box, 0, 2));
        EXPECT_FALSE(box->hasSelection());
        EXPECT_EQ(box->text(), kText);
    }
}

TEST(Habits, DroppedTextGoesWhereItIsDropped)
{
    Window w;
    QMimeData mime;
    mime.setText(QStringLiteral("H4sI\r\n"));
    EXPECT_TRUE(drop(w.texto, pointOf(w.texto, 0, 1), mime));
    EXPECT_EQ(w.texto->text(), QStringLiteral("first line\r\nH4sI\r\nsecond words here\nthird"));
    EXPECT_TRUE(w.texto->hasFocus());
    QTest::keyClick(w.texto, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(w.texto->text(), kText);

    // The result box takes no drop.
    EXPECT_FALSE(drop(w.resultado, pointOf(w.resultado, 0, 1), mime));
    EXPECT_EQ(w.resultado->text(), kText);
}

TEST(Habits, ADroppedFileBringsItsText)
{
    QTemporaryDir dir;
    const QString path =
        writeFile(dir.filePath(QStringLiteral("nota fiscal.b64")), "H4sIAAAA\r\nAAAA\rAA==\n");

    Window w;
    std::unique_ptr<QMimeData> mime(files({path, dir.filePath(QStringLiteral("other"))}));
    EXPECT_TRUE(drop(w.texto, pointOf(w.texto, 30, 1), *mime));
    EXPECT_EQ(w.texto->text(), QStringLiteral("H4sIAAAA\r\nAAAA\rAA==\n"));
    EXPECT_TRUE(w.resultado->text() == kText); // nothing converted
    // The file's text replaced the box's as one edit.
    QTest::keyClick(w.texto, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(w.texto->text(), kText);
}

TEST(Habits, AFileThatCannotBeReadGivesTheFailureAndChangesNothing)
{
    QTemporaryDir dir;
    QFile huge(dir.filePath(QStringLiteral("huge.b64")));
    ASSERT_TRUE(huge.open(QIODevice::WriteOnly));
    ASSERT_TRUE(huge.resize(qint64(64) << 30)); // sparse: more than memory, no disk
    huge.close();
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("tmp")));

    Window w;
    const struct
    {
        QString path;
        const char* shown;
    } cases[] = {
        {dir.filePath(QStringLiteral("missing.b64")), "missing.b64: File not found."},
        {dir.filePath(QStringLiteral("tmp")), "tmp: Is a directory."},
        {huge.fileName(), "Out of memory."},
    };
    for (const auto& c : cases) {
        SeenBox seen;
        whenBox(seen);
        std::unique_ptr<QMimeData> mime(files({c.path}));
        EXPECT_FALSE(drop(w.texto, pointOf(w.texto, 0, 0), *mime));
        EXPECT_TRUE(seen.shown);
        EXPECT_EQ(seen.text, QString::fromUtf8(c.shown));
        EXPECT_EQ(seen.icon, QMessageBox::Critical);
        EXPECT_EQ(w.texto->text(), kText);
    }
}

// Answers the next open dialog of the window: picks `path` and opens it, or cancels when `path` is
// empty; `title` receives the dialog's title and `parent` its parent. Gives the watcher, which
// ends itself once it has answered.
QTimer* whenOpenDialog(const QString& path, QString& title, QWidget*& parent)
{
    return whenModal<QFileDialog>(
        [path, &title, &parent](QFileDialog* dialog) {
            waitUntilActive(dialog);
            title = dialog->windowTitle();
            parent = dialog->parentWidget();
            auto* buttons = dialog->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
            if (path.isEmpty()) {
                buttons->button(QDialogButtonBox::Cancel)->click();
                return;
            }
            fillSaveDialog(dialog, path);
            buttons->button(QDialogButtonBox::Open)->click();
            if (dialog->isVisible())
                buttons->button(QDialogButtonBox::Cancel)->click();
        },
        [](QFileDialog* dialog) { return dialog->objectName() == u"openDialog"; });
}

// Ctrl+O, from either box, asks for a file in the window's dialog and brings its text in place
// of the upper box's as a dropped file does, as one edit; a cancelled dialog changes nothing.
TEST(Habits, CtrlOOpensAFileIntoTheUpperBox)
{
    QTemporaryDir dir;
    const QByteArray text = "H4sIAAAA\r\nAAAA\rAA==\n";
    const QString path = writeFile(dir.filePath(QStringLiteral("nota fiscal.b64")), text);
    const struct
    {
        const char* what;
        QString chosen;
        QString expected;
    } cases[] = {
        {"opened", path, QString::fromLatin1(text)},
        {"cancelled", QString(), kText},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Window w;
        for (TextBox* from : {w.texto, w.resultado}) {
            w.texto->setText(kText);
            // The window's keys reach it while it is active, as it is again once a dialog closed.
            w.activateWindow();
            EXPECT_TRUE(QTest::qWaitFor([&w] { return w.isActiveWindow(); }));
            from->setFocus();
            QString title;
            QWidget* parent = nullptr;
            QTimer* watcher = whenOpenDialog(c.chosen, title, parent);
            QTest::keyClick(from, Qt::Key_O, Qt::ControlModifier);
            if (title.isEmpty())
                delete watcher; // no dialog came: it must not answer another test's
            EXPECT_EQ(title, QStringLiteral("Abrir arquivo"));
            EXPECT_EQ(parent, &w);
            EXPECT_EQ(w.texto->text(), c.expected) << from->objectName().toStdString();
            EXPECT_TRUE(w.resultado->text() == kText); // nothing converted
            QTest::keyClick(w.texto, Qt::Key_Z, Qt::ControlModifier);
            EXPECT_EQ(w.texto->text(), kText);
        }
    }
}

// Ctrl+Q, from anywhere in the window, closes it as its close button does.
TEST(Habits, CtrlQClosesTheWindow)
{
    struct Closes : QObject
    {
        bool seen = false;
        bool eventFilter(QObject*, QEvent* event) override
        {
            seen = seen || event->type() == QEvent::Close;
            return false;
        }
    };
    for (const char* focused : {"texto", "resultado", "btnConverter"}) {
        SCOPED_TRACE(focused);
        Window w;
        Closes closes;
        w.installEventFilter(&closes);
        auto* widget = w.findChild<QWidget*>(QLatin1String(focused));
        ASSERT_NE(widget, nullptr);
        widget->setFocus();
        QTest::keyClick(widget, Qt::Key_Q, Qt::ControlModifier);
        EXPECT_TRUE(closes.seen);
        EXPECT_FALSE(w.isVisible());
        EXPECT_EQ(w.texto->text(), kText); // the key typed nothing
    }
}

// The primary selection lives in a display server: these cases run under Xvfb (ctest's
// ui_tests_x11), and are skipped on the offscreen platform, which has none.
TEST(X11, MiddleClickPastesThePrimarySelectionWhereItClicks)
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard->supportsSelection())
        GTEST_SKIP() << "no primary selection on this platform; ctest runs this under Xvfb";
    Window w;
    // What the mouse selects in either box becomes the primary selection.
    QTest::mouseDClick(w.resultado->viewport(), Qt::LeftButton, {}, pointOf(w.resultado, 70, 1));
    EXPECT_EQ(clipboard->text(QClipboard::Selection), QStringLiteral("words"));

    QTest::mouseClick(w.texto->viewport(), Qt::MiddleButton, {}, pointOf(w.texto, 0, 1));
    EXPECT_EQ(w.texto->text(), QStringLiteral("first line\r\nwordssecond words here\nthird"));
    EXPECT_EQ(w.texto->cursorPosition(), 17);

    // The result box takes nothing; undo takes the paste back.
    clipboard->setText(QStringLiteral("<x/>"), QClipboard::Selection);
    QTest::mouseClick(w.resultado->viewport(), Qt::MiddleButton, {}, pointOf(w.resultado, 0, 0));
    EXPECT_EQ(w.resultado->text(), kText);
    QTest::mouseClick(w.texto->viewport(), Qt::MiddleButton, {}, pointOf(w.texto, 0, 0));
    EXPECT_TRUE(w.texto->text().startsWith(u"<x/>first"));
    w.texto->setFocus();
    QTest::keyClick(w.texto, Qt::Key_Z, Qt::ControlModifier);
    QTest::keyClick(w.texto, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(w.texto->text(), kText);
}

// A selection made with the keyboard becomes the primary selection as the mouse's does.
TEST(X11, AKeyboardSelectionBecomesThePrimarySelection)
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard->supportsSelection())
        GTEST_SKIP() << "no primary selection on this platform; ctest runs this under Xvfb";
    Window w;
    clipboard->setText(QStringLiteral("before"), QClipboard::Selection);
    w.resultado->setFocus();
    QTest::keyClick(w.resultado, Qt::Key_Right); // a move alone offers nothing
    EXPECT_EQ(clipboard->text(QClipboard::Selection), QStringLiteral("before"));
    for (int i = 0; i < 4; ++i)
        QTest::keyClick(w.resultado, Qt::Key_Right, Qt::ShiftModifier);
    EXPECT_EQ(clipboard->text(QClipboard::Selection), QStringLiteral("irst"));
    w.texto->setFocus();
    QTest::keyClick(w.texto, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(clipboard->text(QClipboard::Selection), kText);
}

} // namespace
