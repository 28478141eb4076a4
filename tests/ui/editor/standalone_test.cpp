// The editor stands alone, linked without the window: a failure inside a box goes to the hook its
// owner sets, with the box, and a drop goes to the owner's drop hook before the box's own rule,
// the box never opening a dropped file itself.

#include "ui/editor/editorguard.h"
#include "ui/editor/textbox.h"

#include "support/dragdrop.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <functional>
#include <stdexcept>
#include <vector>

namespace {

const QString kText = QStringLiteral("abc\ndef");

// The failures that reach the owner's hook while it lives: the object each came from, and its
// message.
struct SeenFailures
{
    SeenFailures()
    {
        editor::setFailureHandler([this](QObject* sender) {
            senders.push_back(sender);
            try {
                throw;
            } catch (const std::exception& e) {
                messages << QString::fromUtf8(e.what());
            }
        });
    }
    ~SeenFailures() { editor::setFailureHandler({}); }

    std::vector<QObject*> senders;
    QStringList messages;
};

struct Box : TextBox
{
    Box()
    {
        setText(kText);
        resize(300, 200);
        show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(this));
    }
    // Just inside the character at `position`, so that a drop there is at `position`.
    QPoint pointAt(qsizetype position) const
    {
        return characterRect(position).topLeft() + QPoint(1, 2);
    }
};

// Drags `mime` over `box` and drops it at `at`; gives whether the box took it.
bool drop(TextBox& box, QPoint at, const QMimeData& mime)
{
    return dropOn(box.viewport(), at, mime);
}

bool takesUrls(const QMimeData* mime)
{
    return mime->hasUrls();
}

TEST(Editor, AFailureInsideABoxGoesToTheOwnersHookWithTheBox)
{
    QMimeData text;
    text.setText(QStringLiteral("xyz"));
    const struct
    {
        const char* name;
        std::function<void(Box&)> fail; // makes a handler of the box's owner fail
        const char* message;
    } cases[] = {
        {"styler",
         [](Box& box) {
             box.setStyler([](qsizetype, qsizetype, std::vector<StyledRange>&) {
                 throw std::runtime_error("styler failed");
             });
             box.viewport()->repaint();
         },
         "styler failed"},
        {"drop hook asked",
         [&](Box& box) {
             box.setDropHandler(
                 {[](const QMimeData*) -> bool { throw std::runtime_error("asked and failed"); },
                  [](const QMimeData*, qsizetype) {}});
             EXPECT_FALSE(drop(box, box.pointAt(4), text));
         },
         "asked and failed"},
        {"drop hook taking",
         [&](Box& box) {
             box.setDropHandler({[](const QMimeData*) { return true; },
                                 [](const QMimeData*, qsizetype) {
                                     throw std::runtime_error("took and failed");
                                 }});
             EXPECT_FALSE(drop(box, box.pointAt(4), text));
         },
         "took and failed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Box box;
        SeenFailures seen;
        c.fail(box);
        ASSERT_FALSE(seen.senders.empty());
        for (QObject* sender : seen.senders)
            EXPECT_EQ(sender, &box);
        EXPECT_EQ(seen.messages.front(), QString::fromUtf8(c.message));
        EXPECT_EQ(box.text(), kText);
        // The box goes on taking input once its owner's handlers work again.
        box.setStyler({});
        box.setDropHandler({});
        box.setFocus();
        box.model().moveTo(3, false);
        QTest::keyClicks(&box, QStringLiteral("!"));
        EXPECT_EQ(box.text(), QStringLiteral("abc!\ndef"));
    }
}

// With no hook set, a failure is logged and the box goes on.
TEST(Editor, WithoutAHookAFailureIsLogged)
{
    static QStringList warnings;
    warnings.clear();
    const QtMessageHandler previous =
        qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
            if (type == QtWarningMsg)
                warnings << text;
        });
    Box box;
    box.setDropHandler(
        {takesUrls, [](const QMimeData*, qsizetype) { throw std::runtime_error("no such file"); }});
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(QStringLiteral("/nonexistent/nota.b64"))});
    EXPECT_FALSE(drop(box, box.pointAt(0), mime));
    qInstallMessageHandler(previous);
    ASSERT_EQ(warnings.size(), 1);
    EXPECT_TRUE(warnings.front().contains(QStringLiteral("TextBox")))
        << warnings.front().toStdString();
    EXPECT_TRUE(warnings.front().contains(QStringLiteral("no such file")));
    EXPECT_EQ(box.text(), kText);
}

TEST(Editor, ADroppedFileGoesToTheOwnersHookAndIsNeverReadByTheBox)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("nota.b64"));
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("H4sIAAAA");
    }
    // As a file manager drags it: its URL, and its path as text.
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(path)});
    mime.setText(path);

    Box box;
    QStringList dropped;
    std::vector<qsizetype> positions;
    box.setDropHandler({takesUrls, [&](const QMimeData* m, qsizetype position) {
                            for (const QUrl& url : m->urls())
                                dropped << url.toLocalFile();
                            positions.push_back(position);
                        }});
    EXPECT_TRUE(drop(box, box.pointAt(4), mime));
    EXPECT_EQ(dropped, QStringList{path});
    EXPECT_EQ(positions, std::vector<qsizetype>{4});
    EXPECT_EQ(box.text(), kText); // the hook took it and did nothing with it
    EXPECT_TRUE(box.hasFocus());

    // Without a hook the box takes the path as the text it also is, and never the file's text.
    box.setDropHandler({});
    EXPECT_TRUE(drop(box, box.pointAt(4), mime));
    EXPECT_EQ(box.text(), QStringLiteral("abc\n") + path + QStringLiteral("def"));
    // So it does with the URL alone (Qt gives it as text too).
    QMimeData urlOnly;
    urlOnly.setUrls({QUrl::fromLocalFile(path)});
    box.setText(kText);
    EXPECT_TRUE(drop(box, box.pointAt(4), urlOnly));
    EXPECT_TRUE(box.text().contains(QStringLiteral("nota.b64")));
    EXPECT_FALSE(box.text().contains(QStringLiteral("H4sI")));
}

TEST(Editor, WhatTheHookDoesNotTakeIsTextDroppedWhereItFalls)
{
    int asked = 0;
    int taken = 0;
    const TextBox::DropHandler urls{[&](const QMimeData* m) {
                                        ++asked;
                                        return m->hasUrls();
                                    },
                                    [&](const QMimeData*, qsizetype) { ++taken; }};
    QMimeData text;
    text.setText(QStringLiteral("xyz"));

    Box box;
    box.setDropHandler(urls);
    EXPECT_TRUE(drop(box, box.pointAt(5), text));
    EXPECT_EQ(box.text(), QStringLiteral("abc\ndxyzef"));
    EXPECT_GT(asked, 0);
    EXPECT_EQ(taken, 0);

    // A read-only box takes no drop and never asks the hook.
    asked = 0;
    QMimeData file;
    file.setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/nota.b64"))});
    box.setText(kText);
    box.setReadOnly(true);
    EXPECT_FALSE(drop(box, box.pointAt(5), text));
    EXPECT_FALSE(drop(box, box.pointAt(5), file));
    EXPECT_EQ(asked, 0);
    EXPECT_EQ(taken, 0);
    EXPECT_EQ(box.text(), kText);
}

} // namespace
