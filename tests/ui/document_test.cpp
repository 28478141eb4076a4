// The document as the window holds it: shown in the character set that it declares and saved as
// the bytes it decoded to; a text cut short stays marked, a text with no document is told so;
// the command keys work from anywhere in the window, which is a frame to screen readers.

#include "ui/application.h"
#include "ui/editor/textbox.h"
#include "ui/findbar.h"
#include "ui/uMain.h"

#include "conversion/codepage.h"
#include "conversion/gzipinflate.h"

#include "support/files.h"
#include "support/fixtures.h"
#include "support/gui.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QClipboard>
#include <QLabel>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>

namespace {

const QString kCutShort =
    QStringLiteral("O texto termina antes do fim do documento: o resultado está incompleto.");
const QString kNoDocument = QStringLiteral("O texto não contém um documento compactado.");

QLabel* cutShortMarker(TFormDescompressao& w)
{
    return w.resultado->findChild<QLabel*>(QStringLiteral("cutShortMarker"));
}

TEST(Document, ShownInItsOwnCharacterSetAndSavedAsItsBytes)
{
    QTemporaryDir dir;
    const QString decl16 = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-16\"?>");
    const QString names = QStringLiteral("<x>João Conceição, Alumínio €</x>");
    // Long enough for many of the inflater's pieces, with characters across their cuts.
    QString longNames;
    QString longLatinNames;
    for (int i = 0; longNames.size() < 400000; ++i) {
        longNames += QStringLiteral("<x n=\"%1\">João Conceição, Alumínio € 😀</x>\n").arg(i);
        longLatinNames += QStringLiteral("<x n=\"%1\">João Conceição, Alumínio</x>\n").arg(i);
    }
    const QString decl8 = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>");
    const QString declLatin = QStringLiteral("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>");
    const QByteArray longLatin = (declLatin + longLatinNames).toLatin1();
    const QByteArray longLie = (decl8 + longLatinNames).toLatin1(); // Latin-1 that says UTF-8
    const auto lieShown = [](const QByteArray& bytes) {
        QString text;
        for (const char b : bytes)
            text += uchar(b) < 0x80 ? QChar(b) : QChar(CodePage::standIn(uchar(b)));
        return text;
    };
    const struct
    {
        const char* what;
        QByteArray bytes;
        QString shown;
        bool exact;            // every byte defined: the copy gives what is shown
        bool cutShort = false; // only the first half of the gzip member pasted
    } cases[] = {
        {"ISO-8859-1",
         "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\r\n<x>Jo\xe3o Concei\xe7\xe3o</x>",
         QStringLiteral("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\r\n<x>João Conceição</x>"),
         true},
        {"windows-1252",
         "<?xml version='1.0' encoding='windows-1252'?><x>\x93"
         "Alum\xednio\x94 \x80</x>",
         QStringLiteral("<?xml version='1.0' encoding='windows-1252'?><x>“Alumínio” €</x>"), true},
        {"UTF-8 without a mark", "<?xml version=\"1.0\" encoding=\"UTF-8\"?><x>Jo\xc3\xa3o</x>",
         QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><x>João</x>"), true},
        {"UTF-8 with a mark", "\xEF\xBB\xBF<x>Jo\xc3\xa3o</x>", QStringLiteral("<x>João</x>"),
         true},
        {"UTF-16 little-endian with a mark", "\xFF\xFE" + utf16(decl16 + names, false),
         decl16 + names, true},
        {"UTF-16 big-endian with a mark", "\xFE\xFF" + utf16(decl16 + names, true), decl16 + names,
         true},
        {"a declaration that lies", "<?xml version=\"1.0\" encoding=\"UTF-8\"?><x>Jo\xe3o\xff</x>",
         QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><x>Jo") +
             QChar(CodePage::standIn(0xE3)) + QLatin1Char('o') + QChar(CodePage::standIn(0xFF)) +
             QStringLiteral("</x>"),
         false},
        {"a long ISO-8859-1 document", longLatin, declLatin + longLatinNames, true},
        {"a long declaration that lies", longLie, lieShown(longLie), false},
        {"UTF-16 big-endian, cut short", "\xFE\xFF" + utf16(decl16 + longNames, true),
         decl16 + longNames, false, true},
        {"a declaration that lies, cut short", longLie, lieShown(longLie), false, true},
    };
    TestWindow w;
    int i = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QByteArray gzip = gzipMember(c.bytes);
        QByteArray saved = c.bytes;
        if (c.cutShort) {
            gzip.truncate(gzip.size() / 2);
            // What the cut member inflates to: a part of the document, and what Salvar writes.
            const Inflated part = inflateFirstMember(gzip.constData(), size_t(gzip.size()));
            saved = QByteArray(part.document.data(), qsizetype(part.document.size()));
            ASSERT_TRUE(c.bytes.startsWith(saved));
            ASSERT_GT(saved.size(), 1000);
        }
        w.paste(base64Text(gzip));
        SeenBox seen;
        if (c.cutShort)
            whenBox(seen);
        w.convert();
        if (c.cutShort) {
            EXPECT_EQ(seen.text, kCutShort);
            // The text as far as it was decoded (the last character may be cut, into stand-ins).
            EXPECT_GT(w.resultado->text().size(), 400);
            EXPECT_TRUE(c.shown.startsWith(w.resultado->text().chopped(3)));
        } else {
            EXPECT_EQ(w.resultado->text(), c.shown);
        }
        if (c.exact) {
            w.resultado->setFocus();
            QTest::keyClick(w.resultado, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClick(w.resultado, Qt::Key_C, Qt::ControlModifier);
            EXPECT_EQ(QGuiApplication::clipboard()->text(), c.shown);
        }
        const QString name = dir.filePath(QStringLiteral("doc%1.xml").arg(i++));
        whenSaveDialog(name);
        w.save();
        const QByteArray written = fileContents(name);
        EXPECT_EQ(written.size(), saved.size());
        EXPECT_TRUE(written == saved) << "the file differs from the document's bytes";
    }
}

// While `resultado` holds a document cut short, a footer says so; the next result clears it.
// The find bar still opens below the text beside it.
TEST(Document, ACutTextStaysMarked)
{
    QTemporaryDir dir;
    const QByteArray document = sampleXml(4000);
    const QString whole = base64Text(gzipMember(document));
    TestWindow w;
    QLabel* marker = cutShortMarker(w);
    ASSERT_TRUE(marker);
    EXPECT_FALSE(marker->isVisible());

    w.paste(whole.left(whole.size() / 2));
    SeenBox seen;
    whenBox(seen);
    w.convert();
    EXPECT_EQ(seen.text, kCutShort);
    EXPECT_TRUE(marker->isVisible());
    EXPECT_EQ(marker->text(), kCutShort);
    // Below the text, inside the box.
    const QRect shown(marker->mapTo(w.resultado, QPoint()), marker->size());
    EXPECT_TRUE(w.resultado->rect().contains(shown));
    EXPECT_GE(shown.top(), w.resultado->viewport()->geometry().bottom());
    // Still saved as it is.
    const QString name = dir.filePath(QStringLiteral("parte.xml"));
    whenSaveDialog(name);
    w.save();
    EXPECT_TRUE(document.startsWith(fileContents(name)));
    EXPECT_FALSE(fileContents(name).isEmpty());

    // The find bar takes its place below the marker.
    auto* findBar = w.resultado->findChild<FindBar*>();
    ASSERT_TRUE(findBar);
    w.activateWindow(); // back from the save dialog
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    w.resultado->setFocus();
    QTest::keyClick(w.resultado, Qt::Key_F, Qt::ControlModifier);
    QTRY_VERIFY(findBar->isVisible());
    EXPECT_TRUE(marker->isVisible());
    // Text, then the marker, then the bar, all within the box.
    const QRect markerNow(marker->mapTo(w.resultado, QPoint()), marker->size());
    const QRect bar(findBar->mapTo(w.resultado, QPoint()), findBar->size());
    EXPECT_GT(markerNow.top(), w.resultado->viewport()->geometry().bottom());
    EXPECT_GT(bar.top(), markerNow.bottom());
    EXPECT_TRUE(w.resultado->rect().contains(bar));
    QTest::keyClick(findBar->field(), Qt::Key_Escape);
    EXPECT_FALSE(findBar->isVisible());

    w.paste(whole);
    w.convert();
    EXPECT_FALSE(marker->isVisible());
    EXPECT_EQ(w.resultado->viewport()->geometry().bottom(),
              w.resultado->rect().bottom() - w.resultado->frameWidth());
}

TEST(Document, ATextWithNoDocumentIsToldSo)
{
    const QString whole = base64Text(gzipMember(sampleXml(1000)));
    const struct
    {
        const char* what;
        QString text;
        QString message;
    } cases[] = {
        {"no Base64 symbol", QStringLiteral("!!! ???"), kNoDocument},
        {"only '=' signs", QStringLiteral("===="), kNoDocument},
        {"one byte's symbols", QStringLiteral("H4=="), kNoDocument},
        {"the signature only: cut short", QStringLiteral("H4s"), kCutShort},
    };
    TestWindow w;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A document cut short before, so that its result and marker must go.
        w.paste(whole.left(whole.size() / 2));
        SeenBox first;
        whenBox(first);
        w.convert();
        ASSERT_FALSE(w.resultado->text().isEmpty());

        w.paste(c.text);
        SeenBox seen;
        whenBox(seen);
        w.convert();
        EXPECT_TRUE(seen.shown);
        EXPECT_EQ(seen.text, c.message);
        EXPECT_EQ(seen.icon, QMessageBox::Warning);
        EXPECT_EQ(seen.title, TApplication::instance()->title());
        EXPECT_TRUE(w.resultado->text().isEmpty());
        EXPECT_EQ(cutShortMarker(w)->isVisible(), c.message == kCutShort);
    }
}

// Ctrl+Return presses "Converter" and Ctrl+S "Salvar" wherever the focus is.
TEST(Document, CommandKeysFromAnywhereInTheWindow)
{
    QTemporaryDir dir;
    const QByteArray document = sampleXml(500);
    const QString text = base64Text(gzipMember(document));
    TestWindow w;
    for (QWidget* focus : {static_cast<QWidget*>(w.texto), static_cast<QWidget*>(w.resultado),
                           static_cast<QWidget*>(w.btnSalvar)}) {
        SCOPED_TRACE(focus->objectName().toStdString());
        // The save dialog of the last round gives the activation back a moment after it
        // closes; a window shortcut needs it.
        w.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
        w.paste(text);
        focus->setFocus();
        for (const int key : {Qt::Key_Return, Qt::Key_Enter}) {
            w.resultado->clear();
            QTest::keyClick(focus, Qt::Key(key), Qt::ControlModifier);
            EXPECT_EQ(w.resultado->text(), QString::fromLatin1(document)) << key;
        }
        EXPECT_EQ(w.texto->text(), text); // no line break went in

        const QString name = dir.filePath(focus->objectName() + QStringLiteral(".xml"));
        whenSaveDialog(name);
        QTest::keyClick(focus, Qt::Key_S, Qt::ControlModifier);
        QTRY_COMPARE(fileContents(name), document);
    }
}

TEST(Document, TheWindowIsAFrameToScreenReaders)
{
    TestWindow w;
    QAccessibleInterface* window = QAccessible::queryAccessibleInterface(&w);
    ASSERT_TRUE(window);
    // Qt's Window role is what AT-SPI calls a frame.
    EXPECT_EQ(window->role(), QAccessible::Window);
    EXPECT_EQ(window->text(QAccessible::Name), w.windowTitle());
    // Its children are still reached through it.
    bool foundResult = false;
    for (int i = 0; i < window->childCount(); ++i)
        foundResult = foundResult || window->child(i)->object() == w.resultado;
    EXPECT_TRUE(foundResult);
}

} // namespace
