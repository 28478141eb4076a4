// The application object: the title rule, the central failure display, the notice box,
// start-up and its last-resort failure.

#include "ui/application.h"
#include "ui/guard.h"
#include "ui/messagebox.h"
#include "ui/startup.h"
#include "ui/uMain.h"

#include "base/exceptions.h"
#include "support/gui.h"
#include "support/process.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QTest>

#include <stdexcept>

namespace {

// Runs the application object's own code in the test process and checks the boxes the user would
// see; only the last test starts the real program, because a missing display has to be met at
// start-up. A box is modal and blocks the call that shows it, so each test arms a watcher first,
// then triggers the box, and reads what the watcher recorded once the call has returned. The
// expected titles come from the running application object, whose title follows the rule in the
// first test.
TEST(Application, TitleRule)
{
    const struct
    {
        const char* path;
        // The file name up to its first dot, lower-cased after the first character: TOOL.V2.EXE is
        // cut to TOOL and becomes Tool. A name that starts with a dot leaves nothing.
        const char* title;
    } cases[] = {
        {"/usr/bin/MyTool.exe", "Mytool"},
        {"/opt/x/TOOL.V2.EXE", "Tool"},
        {"/usr/bin/verlaxo", "verlaxo"}, // the first character keeps its case
        {"/usr/bin/aBC", "abc"},
        {"/home/ana/ÁRVORE.bin", "Árvore"},
        {"/usr/bin/.hidden", ""},
        {"relative\\name.exe", "relative\\name"}, // a backslash is no separator here
    };
    for (const auto& c : cases)
        EXPECT_EQ(TApplication::titleFor(QString::fromUtf8(c.path)), QString::fromUtf8(c.title))
            << c.path;
    // The running application takes its title from its own executable, so this expectation is tied
    // to the name of the test binary.
    EXPECT_EQ(TApplication::instance()->title(), QStringLiteral("ui_tests"));
}

TEST(Application, FailuresReachTheFailureBox)
{
    const struct
    {
        std::function<void()> raise;
        // The message gets a final dot unless it is empty or already ends in one. Other
        // punctuation does not count, hence "what?." for "what?".
        const char* shown; // nullptr: nothing is shown
    } cases[] = {
        {[] { throw EZDecompressionError(-3); }, "data error."},
        {[] { throw Exception(QStringLiteral("Erro na criação do diretório.")); },
         "Erro na criação do diretório."},
        {[] { throw EInOutError(28); }, "I/O error 28."},
        {[] { throw Exception(QStringLiteral("what?")); }, "what?."},
        {[] { throw Exception(QString()); }, ""},
        {[] { throw std::bad_alloc(); }, "Out of memory."},
        {[] { throw std::runtime_error("plain failure"); }, "plain failure."},
        {[] { throw EAbort(QStringLiteral("silent")); }, nullptr},
    };
    for (const auto& c : cases) {
        SeenBox seen;
        // Armed before the failure is raised, since runGuarded does not return while its box is
        // open.
        QTimer* watcher = whenBox(seen);
        runGuarded(nullptr, c.raise);
        if (c.shown) {
            EXPECT_TRUE(seen.shown);
            EXPECT_EQ(seen.text, QString::fromUtf8(c.shown));
            EXPECT_EQ(seen.icon, QMessageBox::Critical);
            EXPECT_EQ(seen.title, TApplication::instance()->title());
        } else {
            // The failure box is modal and shown before the handler's guard returns, and anything
            // posted on the way runs here: after that, a box that did not come will not come.
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
            EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
            EXPECT_FALSE(seen.shown);
            // This watcher has met no box and still refers to `seen`, which ends with this round;
            // left alive, it could also answer a box that belongs to a later test.
            delete watcher;
        }
    }
}

TEST(Application, NoticeIsCentredOnTheWorkArea)
{
    SeenBox seen;
    whenBox(seen);
    ShowNotice(QStringLiteral("Informar mensagem para conversão"));
    ASSERT_TRUE(seen.shown);
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    // Centred on the available geometry, which leaves out panels, so its left and top need not be
    // 0. With a left of 60, a width of 1860 and a box 400 wide, the box starts at 60 + 1460 / 2 =
    // 790.
    EXPECT_EQ(seen.geometry.left(), area.left() + (area.width() - seen.geometry.width()) / 2);
    EXPECT_EQ(seen.geometry.top(), area.top() + (area.height() - seen.geometry.height()) / 2);
    EXPECT_EQ(seen.text, QStringLiteral("Informar mensagem para conversão"));
}

// What the window manager is asked to draw around a box.
struct SeenFrame
{
    QString title;
    Qt::WindowFlags flags;
    int width = 0;
};

// The watcher keeps a reference to `seen`, so the caller's variable must outlive the box. The
// frame is read before Escape is sent, because that key closes the box and lets the blocked call
// go on.
QTimer* whenFramedBox(SeenFrame& seen)
{
    return whenModal<QMessageBox>([&seen](QMessageBox* box) {
        seen = {box->windowTitle(), box->windowFlags(), box->frameGeometry().width()};
        QTest::keyClick(box, Qt::Key_Escape);
    });
}

// A title bar shows the title in a bold face, beside at least the window's icon and a close
// button, each about as wide as the bar is high.
int titleBarWidthFor(const QString& title)
{
    QFont font = QApplication::font("QMdiSubWindowTitleBar");
    font.setBold(true);
    const QFontMetrics metrics(font);
    // A lower bound for the frame's width. With metrics 16 high and a title 150 wide, it is 150 +
    // 2 * 24 = 198.
    return metrics.horizontalAdvance(title) + 2 * (metrics.height() + 8);
}

TEST(Application, BoxesShowTheirTitleWholeAndOnlyACloseButton)
{
    // Four ways to a box: a notice, a warning, a failure shown directly and one caught by the
    // guard. All must carry the application's title and the same frame.
    const std::function<void()> shows[] = {
        [] { ShowNotice(QStringLiteral("Informar mensagem para conversão")); },
        [] { ShowWarning(QStringLiteral("O texto termina antes do fim do documento.")); },
        [] { TApplication::instance()->ShowException(QStringLiteral("data error")); },
        [] { runGuarded(nullptr, [] { throw EInOutError(3); }); },
    };
    for (const auto& show : shows) {
        SeenFrame seen;
        whenFramedBox(seen);
        show();
        EXPECT_EQ(seen.title, TApplication::instance()->title());
        EXPECT_TRUE(seen.flags.testFlag(Qt::CustomizeWindowHint)); // no buttons by default
        EXPECT_TRUE(seen.flags.testFlag(Qt::WindowCloseButtonHint));
        EXPECT_FALSE(seen.flags.testFlag(Qt::WindowMinimizeButtonHint));
        EXPECT_FALSE(seen.flags.testFlag(Qt::WindowMaximizeButtonHint));
        EXPECT_GE(seen.width, titleBarWidthFor(seen.title));
    }
    // A short text under a long title: the box is as wide as the title needs.
    for (const QString& title : {QStringLiteral("Verlaxo"),
                                 QStringLiteral("Descompressão Zip/GZip em base64 para File")}) {
        // Built directly, so that the title can be chosen; the functions above use the
        // application's title.
        MessageBox box(QMessageBox::Critical, title, QStringLiteral("data error."), nullptr);
        SeenFrame seen;
        whenFramedBox(seen);
        box.exec();
        EXPECT_GE(seen.width, titleBarWidthFor(title)) << title.toStdString();
    }
}

TEST(Application, StartUpFailureShowsTheLastResortBox)
{
    SeenBox seen;
    whenBox(seen);
    // The callable throws before any window exists, so startUp itself has to report the failure
    // and return 1.
    const int code = startUp(*TApplication::instance(), [] { throw EInOutError(5); });
    EXPECT_EQ(code, 1);
    EXPECT_EQ(seen.title, QStringLiteral("Application Error"));
    EXPECT_EQ(seen.icon, QMessageBox::Critical);
    // The address changes from run to run, so only its shape is checked: 16 upper-case hexadecimal
    // digits. The message stands on a line of its own, and both lines end in CR LF.
    const QRegularExpression form(QStringLiteral("^Exception EInOutError in module ui_tests at "
                                                 "[0-9A-F]{16}\\.\r\nFile access denied\\.\r\n$"));
    EXPECT_TRUE(form.match(seen.text).hasMatch()) << seen.text.toStdString();
}

TEST(Application, LastResortTextRule)
{
    // Drops the first line, which holds the class, module and address, and keeps all that follows
    // the first CR LF.
    const auto text = [](const QString& message) {
        return TApplication::lastResortText(QStringLiteral("Exception"), nullptr, message)
            .section(QStringLiteral("\r\n"), 1);
    };
    EXPECT_EQ(text(QStringLiteral("no window")), QStringLiteral("no window.\r\n"));
    EXPECT_EQ(text(QStringLiteral("done.")), QStringLiteral("done.\r\n"));
    EXPECT_EQ(text(QStringLiteral("what!")), QStringLiteral("what!.\r\n"));
    // An empty message gets no dot, but its line ending stays.
    EXPECT_EQ(text(QString()), QStringLiteral("\r\n"));
}

TEST(Application, ClosingTheWindowEndsWithCodeZero)
{
    TFormDescompressao* form = nullptr;
    // Queued before startUp, which returns only after the window has closed; the timer fires
    // inside its event loop, when `form` has been filled in.
    QTimer::singleShot(100, [&] {
        ASSERT_NE(form, nullptr);
        EXPECT_TRUE(form->isVisible());
        form->close();
    });
    const int code =
        startUp(*TApplication::instance(), [&] { TApplication::instance()->CreateForm(form); });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(TApplication::instance()->mainForm(), form);
}

TEST(Application, WithoutADisplayTheProgramSaysSoAndEndsWithCodeOne)
{
    const Outcome p =
        run(QStringLiteral(VERLAXO_PROGRAM), {},
            environmentWith({{QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb")},
                             {QStringLiteral("DISPLAY"), QString()},
                             {QStringLiteral("WAYLAND_DISPLAY"), QString()}}));
    EXPECT_EQ(p.exitCode, 1);
    const QString err = QString::fromLocal8Bit(p.err);
    // Not anchored at the start, so other output may come before the report. The message must be
    // one non-empty line ending in a dot, but its wording is left open.
    EXPECT_TRUE(err.contains(QRegularExpression(QStringLiteral(
        "Exception Exception in module verlaxo at [0-9A-F]{16}\\.\r\n[^\r\n]+\\.\r\n$"))))
        << err.toStdString();
}

} // namespace
