// Under a real window manager, which frames and places the window after it is shown: the whole
// frame lies on the screen's work area at every scale factor, and the failure box for a file
// named on the command line comes up over the window where the manager put it. These cases run
// under Xvfb with openbox on a 1600 x 1000 screen (ctest's ui_tests_window_manager), and are
// skipped elsewhere.

#include "support/process.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QProcess>
#include <QRect>
#include <QStringList>
#include <QTemporaryDir>

#include <cstdlib>

namespace {

std::string text(const QRect& r)
{
    return QStringLiteral("%1,%2 %3x%4")
        .arg(r.x())
        .arg(r.y())
        .arg(r.width())
        .arg(r.height())
        .toStdString();
}

// openbox on the tests' display, with its packaged configuration (not the user's), from the
// moment it manages the screen until the case ends.
class WindowManager : public testing::Test
{
protected:
    void SetUp() override
    {
        if (qEnvironmentVariable("VERLAXO_TEST_WINDOW_MANAGER") != u"openbox")
            GTEST_SKIP() << "needs a display with no window manager; ctest runs this under Xvfb";
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), config_.path());
        openbox_.setProcessEnvironment(env);
        openbox_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // It runs the startup command once it manages the screen.
        openbox_.start(QStringLiteral("openbox"),
                       {QStringLiteral("--sm-disable"), QStringLiteral("--startup"),
                        QStringLiteral("echo managing")});
        ASSERT_TRUE(openbox_.waitForStarted())
            << "openbox: " << openbox_.errorString().toStdString();
        QByteArray said;
        while (!said.contains("managing") && openbox_.waitForReadyRead(30000))
            said += openbox_.readAllStandardOutput();
        ASSERT_TRUE(said.contains("managing")) << said.toStdString();
    }

    void TearDown() override
    {
        if (openbox_.state() == QProcess::NotRunning)
            return;
        openbox_.terminate();
        openbox_.waitForFinished();
    }

    // What tests/ui/window_probe reported of the window started at `scale` with `file`.
    struct Seen
    {
        QRect area;
        QRect frame;
        QSize client;
        QRect box; // the failure box's frame, when one came
        QString boxText;
    };
    static Seen probe(const char* scale, const QString& file = QString())
    {
        QProcess probe;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("QT_SCALE_FACTOR"), QString::fromLatin1(scale));
        probe.setProcessEnvironment(env);
        probe.start(QStringLiteral(VERLAXO_WINDOW_PROBE),
                    file.isEmpty() ? QStringList() : QStringList{file});
        const Outcome outcome = outcomeOf(probe);
        EXPECT_EQ(outcome.exitCode, 0) << outcome.err.toStdString();
        const QStringList lines = QString::fromUtf8(outcome.out).split(u'\n');
        const QStringList words = lines.value(0).split(u' ');
        Seen seen;
        if (words.size() != 18) {
            ADD_FAILURE() << outcome.out.toStdString() << outcome.err.toStdString();
            return seen;
        }
        const auto number = [&](const QStringList& from, int i) { return from.at(i).toInt(); };
        seen.area = QRect(number(words, 1), number(words, 2), number(words, 3), number(words, 4));
        seen.frame = QRect(number(words, 6), number(words, 7), number(words, 8), number(words, 9));
        seen.client = QSize(number(words, 11), number(words, 12));
        const QStringList box = lines.value(2).split(u' ');
        if (box.size() >= 6 && box.at(0) == u"box") {
            seen.box = QRect(number(box, 1), number(box, 2), number(box, 3), number(box, 4));
            seen.boxText = box.mid(5).join(u' ');
        }
        return seen;
    }

    QTemporaryDir config_;
    QProcess openbox_;
};

TEST_F(WindowManager, TheWholeFrameLiesOnTheWorkAreaAtEveryScale)
{
    for (const char* scale : {"1", "2"}) {
        SCOPED_TRACE(scale);
        const Seen seen = probe(scale);
        // The manager's frame is there: a title bar at least.
        EXPECT_GT(seen.frame.height(), seen.client.height());
        EXPECT_TRUE(seen.area.contains(seen.frame))
            << "frame " << text(seen.frame) << " on " << text(seen.area);
        if (QByteArray(scale) == "1") {
            EXPECT_EQ(seen.client, QSize(831, 446)); // the designed size fits
        } else {
            // 800 x 500 to the window: as wide as the screen holds, frame and all.
            EXPECT_EQ(seen.area.size(), QSize(800, 500));
            EXPECT_EQ(seen.frame.width(), seen.area.width());
        }
    }
}

TEST_F(WindowManager, TheFailureBoxForTheFileComesUpOverThePlacedWindow)
{
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("tmp")));
    const struct
    {
        QString file;
        const char* text;
    } cases[] = {
        {dir.filePath(QStringLiteral("nota.b64")), "nota.b64: File not found."},
        {dir.filePath(QStringLiteral("tmp")), "tmp: Is a directory."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const Seen seen = probe("1", c.file);
        EXPECT_EQ(seen.boxText, QString::fromUtf8(c.text));
        // Centred over the window where the manager placed it. Qt centres the box's client area
        // on the window's, so the frames' centres differ by up to the window's own bars.
        const QPoint offset = seen.box.center() - seen.frame.center();
        SCOPED_TRACE("box " + text(seen.box) + ", window " + text(seen.frame));
        EXPECT_TRUE(seen.frame.contains(seen.box));
        EXPECT_LE(std::abs(offset.x()), 2);
        EXPECT_LE(std::abs(offset.y()), seen.frame.height() - seen.client.height());
    }
}

} // namespace
