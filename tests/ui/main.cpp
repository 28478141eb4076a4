// The GUI tests run with the real application object on Qt's offscreen platform, on a screen of a
// desktop's size (the platform's own, 800 x 800, is narrower than the window).

#include "ui/application.h"
#include "ui/readingsettings.h"

#include "support/offscreen.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace {

// Each case starts from the defaults, as a first run does, whichever cases ran before it in
// this process: what one case chose (Formatar, a zoom) is not another's.
class FreshSettings : public testing::EmptyTestEventListener
{
    void OnTestStart(const testing::TestInfo&) override { QFile::remove(readingSettingsFile()); }
};

} // namespace

int main(int argc, char** argv)
{
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    QTemporaryDir config;
    if (platform.isEmpty() || platform == "offscreen")
        qputenv("QT_QPA_PLATFORM",
                offscreenPlatform(config.path(), QSize(1920, 1200)).toLocal8Bit());
    // The settings that the window remembers are the tests' own, in a home of this run.
    QTemporaryDir home;
    qputenv("HOME", home.path().toLocal8Bit());
    QStandardPaths::setTestModeEnabled(true);
    TApplication application(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    testing::UnitTest::GetInstance()->listeners().Append(new FreshSettings);
    return RUN_ALL_TESTS();
}
