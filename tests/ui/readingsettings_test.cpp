// The reading settings kept between runs: the defaults where nothing usable is kept, and never a
// failure from a settings file that is broken, unreadable or cannot be written.

#include "ui/readingsettings.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace {

class ReadingSettingsTest : public testing::Test
{
protected:
    void SetUp() override
    {
        QStandardPaths::setTestModeEnabled(true);
        file_ = readingSettingsFile();
        ASSERT_TRUE(file_.contains(QStringLiteral("qttest")));
        clear();
        ASSERT_TRUE(QDir().mkpath(QFileInfo(file_).path()));
    }
    void TearDown() override { clear(); }

    void clear()
    {
        QFile(file_).setPermissions(QFile::ReadOwner | QFile::WriteOwner);
        QFile::remove(file_);
        QDir(file_).removeRecursively();
    }
    void write(const QByteArray& contents)
    {
        QFile f(file_);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(contents);
    }

    QString file_;
};

TEST_F(ReadingSettingsTest, KeptBetweenRuns)
{
    EXPECT_EQ(loadReadingSettings(), ReadingSettings());
    // Each file differs in size from the one before: QSettings may take a file of the same size
    // and time as one it has read for that one.
    const ReadingSettings chosen{true, 250, QStringLiteral("/a"), 650, true};
    EXPECT_TRUE(saveReadingSettings(chosen));
    EXPECT_EQ(loadReadingSettings(), chosen);
    EXPECT_TRUE(saveReadingSettings({false, 50, {}, 400, false}));
    EXPECT_EQ(loadReadingSettings(), (ReadingSettings{false, 50, {}, 400, false}));
    // A zoom off its steps or range is kept as the nearest one that is allowed.
    EXPECT_TRUE(saveReadingSettings({false, 1000, {}, 400, false}));
    EXPECT_EQ(loadReadingSettings().zoomPercent, 400);

    // The folder of trusted certificates as chosen, whatever its characters; cleared, it is gone.
    const ReadingSettings folder{true, 120, QStringLiteral("/home/a, b/certificados \"ICP\"/[x]=ç"),
                                 400, false};
    EXPECT_TRUE(saveReadingSettings(folder));
    EXPECT_EQ(loadReadingSettings(), folder);
    EXPECT_TRUE(saveReadingSettings({true, 120, QString(), 400, false}));
    EXPECT_EQ(loadReadingSettings(), (ReadingSettings{true, 120, QString(), 400, false}));

    // Visualizar chosen, then not.
    const ReadingSettings visualized{false, 120, QString(), 400, false, true};
    EXPECT_TRUE(saveReadingSettings(visualized));
    EXPECT_EQ(loadReadingSettings(), visualized);
    EXPECT_TRUE(saveReadingSettings({false, 110, QString(), 400, false, false}));
    EXPECT_FALSE(loadReadingSettings().visualized);
}

TEST_F(ReadingSettingsTest, WhatCannotBeReadGivesTheDefaults)
{
    const struct
    {
        const char* what;
        QByteArray contents;
        ReadingSettings expected;
    } cases[] = {
        {"broken", QByteArray("\x00\xff[[[=\n\x01zoom", 12), {}},
        {"out of range", "[reading]\nformatted=maybe\nzoom=1000\n", {}},
        {"below the range", "[reading]\nzoom=10\n", {}},
        {"not a number", "[reading]\nformatted=true\nzoom=1e2x\n", {true, 100, {}, 400, false}},
        {"between steps", "[reading]\nformatted=false\nzoom=144\n", {false, 140, {}, 400, false}},
        {"a list for the folder", "[signature]\ntrustedCertificates=/a, /b\n", {}},
        {"the folder",
         "[signature]\ntrustedCertificates=/etc/icp\n",
         {false, 100, "/etc/icp", 400, false}},
        {"names by key", "[response]\nnamesByKey=true\n", {false, 100, {}, 400, true}},
        {"names by key, not a boolean", "[response]\nnamesByKey=1\n", {}},
    };
    int i = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A file of its own each time: QSettings may take a file of the same size and time
        // from its cache.
        const QString name = file_ + QString::number(i++);
        QFile f(name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(c.contents);
        f.close();
        EXPECT_EQ(loadReadingSettings(name), c.expected);
        QFile::remove(name);
    }
    // The default file, broken.
    write(cases[0].contents);
    EXPECT_EQ(loadReadingSettings(), ReadingSettings());
}

TEST_F(ReadingSettingsTest, AFileThatCannotBeWrittenKeepsNothingAndFailsNothing)
{
    // A folder where the file should be: neither read nor written, whoever runs the test.
    ASSERT_TRUE(QDir().mkpath(file_));
    EXPECT_EQ(loadReadingSettings(), ReadingSettings());
    EXPECT_FALSE(saveReadingSettings({true, 200, {}, 400, false}));
    EXPECT_EQ(loadReadingSettings(), ReadingSettings());
}

TEST(ReadingSettings, ZoomBounds)
{
    const int cases[][2] = {{100, 100}, {49, 50},   {-5, 50}, {401, 400}, {104, 100},
                            {105, 110}, {395, 400}, {50, 50}, {400, 400}};
    for (const auto& c : cases)
        EXPECT_EQ(boundedZoom(c[0]), c[1]) << c[0];
}

} // namespace
