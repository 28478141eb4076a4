// The window as a user meets it: its layout, both commands with the real boxes and the real
// save dialog, and the files that "Salvar" writes.

#include "ui/application.h"
#include "ui/editor/textbox.h"
#include "ui/uMain.h"

#include "support/files.h"
#include "support/fixtures.h"
#include "support/gui.h"
#include "support/offscreen.h"
#include "support/process.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

namespace {

const QString kNotice = QStringLiteral("Informar mensagem para conversão");
const QString kCutShort =
    QStringLiteral("O texto termina antes do fim do documento: o resultado está incompleto.");
// The ending holds two letters of two UTF-8 bytes each, so a result decoded in another encoding
// would differ from the document.
const QByteArray kDocument = sampleXml(3000) + "<x>a\xc3\xa7\xc3\xa3o</x>";

TEST(Window, LayoutTextsAndFocus)
{
    TestWindow w;
    EXPECT_EQ(w.objectName(), QStringLiteral("FormDescompressao"));
    EXPECT_EQ(
        w.windowTitle(),
        QStringLiteral("Descompressão Zip/GZip em base64 para File. No caso específico para xml"));
    // The positions below follow from this size with a margin of 8: the boxes end at 8 + 815 = 823
    // = 831 - 8, "Converter" at 748 + 75 = 823, and both buttons at 413 + 25 = 438 = 446 - 8.
    EXPECT_EQ(w.size(), QSize(831, 446));
    EXPECT_EQ(w.Label1->text(), QStringLiteral("Texto Zip/GZip em base64"));
    EXPECT_EQ(w.Label2->text(), QStringLiteral("Resultado"));
    EXPECT_EQ(w.btnConverter->text(), QStringLiteral("Converter"));
    EXPECT_EQ(w.btnSalvar->text(), QStringLiteral("Salvar"));
    EXPECT_EQ(w.Label1->pos(), QPoint(8, 5));
    EXPECT_EQ(w.Label2->pos(), QPoint(8, 236));
    EXPECT_EQ(w.texto->geometry(), QRect(8, 24, 815, 200));
    EXPECT_EQ(w.resultado->geometry(), QRect(8, 256, 815, 151));
    EXPECT_EQ(w.btnSalvar->geometry(), QRect(667, 413, 75, 25));
    EXPECT_EQ(w.btnConverter->geometry(), QRect(748, 413, 75, 25));
    // Sizes in pixels: a font set in points would report -1 here.
    EXPECT_EQ(w.texto->font().pixelSize(), 11);
    EXPECT_EQ(w.btnConverter->font().pixelSize(), 11);
    EXPECT_EQ(w.Label1->font().pixelSize(), 13);
    EXPECT_FALSE(w.texto->isReadOnly());
    EXPECT_TRUE(w.resultado->isReadOnly());
    EXPECT_EQ(w.palette().color(QPalette::Window), w.palette().color(QPalette::Button));
    EXPECT_TRUE(w.texto->hasFocus());
    // No application name is added to the caption.
    EXPECT_TRUE(QGuiApplication::applicationDisplayName() != w.windowTitle());
}

TEST(Window, AnchorsWhenResized)
{
    TestWindow w;
    // 100 more each way: both boxes widen by 100, `resultado` alone grows in height, from 151 to
    // 251, and the buttons move by 100 right and down.
    w.resize(931, 546);
    QTest::qWait(0);
    EXPECT_EQ(w.texto->geometry(), QRect(8, 24, 915, 200));
    EXPECT_EQ(w.resultado->geometry(), QRect(8, 256, 915, 251));
    EXPECT_EQ(w.btnSalvar->geometry(), QRect(767, 513, 75, 25));
    EXPECT_EQ(w.btnConverter->geometry(), QRect(848, 513, 75, 25));
    EXPECT_EQ(w.Label1->pos(), QPoint(8, 5));
    EXPECT_EQ(w.Label2->pos(), QPoint(8, 236));
    // Smaller than the design: nothing goes negative.
    w.resize(200, 250);
    QTest::qWait(0);
    // The height would be 151 - (446 - 250) = -45, and is held at 0.
    EXPECT_EQ(w.resultado->height(), 0);
}

TEST(Window, TabOrder)
{
    // Focus starts in `texto`, and the last step comes back to it, so the whole ring is walked.
    // Tab in either text box has to move the focus and not insert a character.
    TestWindow w;
    // The window's own check boxes come after the designed controls, whose order stays.
    QWidget* expected[] = {w.btnConverter, w.resultado,     w.btnSalvar,
                           w.chkFormatar,  w.chkVisualizar, w.texto};
    for (QWidget* next : expected) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), next) << next->objectName().toStdString();
    }
}

TEST(Window, ConverterShowsTheDocument)
{
    TestWindow w;
    QString text = base64Text(gzipMember(kDocument));
    // Blanks at both ends and a line break after the first 40 characters; decoding has to pass
    // over them all.
    text = QStringLiteral("\n  ") + text.left(40) + QStringLiteral("\r\n") + text.mid(40) +
           QStringLiteral("  \n");
    w.paste(text);
    w.convert();
    EXPECT_EQ(w.resultado->text(), QString::fromUtf8(kDocument));
    EXPECT_EQ(w.texto->text(), text); // never changed
}

TEST(Window, ConverterWithABlankTextGivesTheNotice)
{
    TestWindow w;
    w.paste(base64Text(gzipMember(kDocument)));
    w.convert();
    ASSERT_FALSE(w.resultado->text().isEmpty());
    // Control characters such as U+0001 count as blank, as spaces and line breaks do.
    for (const QString& blank : {QString(), QStringLiteral(" \t\r\n\u0001 ")}) {
        w.paste(blank);
        SeenBox seen;
        // Set up before the command, because convert does not return while the box is open. Return
        // has to press the default button.
        whenBox(seen, Qt::Key_Return);
        w.convert();
        EXPECT_TRUE(seen.shown);
        EXPECT_EQ(seen.text, kNotice);
        EXPECT_EQ(seen.title, TApplication::instance()->title());
        EXPECT_EQ(seen.icon, QMessageBox::NoIcon);
        EXPECT_EQ(seen.buttons, QStringList{QStringLiteral("OK")});
        EXPECT_EQ(seen.defaultButton, QStringLiteral("OK"));
        EXPECT_EQ(seen.format, Qt::PlainText);
        EXPECT_TRUE(w.resultado->text().isEmpty()); // the previous result is gone
    }
    // A no-break space is not blank: it goes to decoding, which finds no document in it.
    w.paste(QStringLiteral("\u00a0"));
    SeenBox none;
    whenBox(none);
    w.convert();
    EXPECT_EQ(none.text, QStringLiteral("O texto não contém um documento compactado."));
    EXPECT_EQ(w.resultado->text(), QString());
}

// A text that ends before the document: what it holds is shown, the user is warned, and
// "Salvar" still saves what is shown.
TEST(Window, ConverterWithATextCutShortShowsWhatItHoldsAndWarns)
{
    QTemporaryDir dir;
    TestWindow w;
    const QString whole = base64Text(gzipMember(kDocument));
    // Where each cut falls follows from the gzip format. Six base64 characters hold 36 bits, four
    // whole bytes of a header of at least ten, so there is nothing to show. Three characters off
    // the end cost at most three bytes of the eight in the trailer: the compressed data is
    // complete, yet the warning is still expected.
    const struct
    {
        const char* what;
        QString text;
        bool nothing;
    } cases[] = {
        {"in the header", whole.left(6), true},
        {"in the data", whole.left(whole.size() / 2), false},
        {"in the trailer", whole.left(whole.size() - 3), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        w.paste(c.text);
        SeenBox seen;
        whenBox(seen, Qt::Key_Return);
        w.convert();
        EXPECT_TRUE(seen.shown);
        EXPECT_EQ(seen.text, kCutShort);
        EXPECT_EQ(seen.title, TApplication::instance()->title());
        EXPECT_EQ(seen.icon, QMessageBox::Warning);
        EXPECT_EQ(seen.buttons, QStringList{QStringLiteral("OK")});
        EXPECT_EQ(seen.format, Qt::PlainText);
        const QString shown = w.resultado->text();
        EXPECT_EQ(shown.isEmpty(), c.nothing);
        // Holds for an empty result too, since every string starts with the empty one. What is
        // shown must be a beginning of the document, with nothing added where it breaks off.
        EXPECT_TRUE(QString::fromUtf8(kDocument).startsWith(shown));
    }
    // Cut in the data: the part is shown, and saved as shown.
    w.paste(whole.left(whole.size() / 2));
    SeenBox seen;
    whenBox(seen);
    w.convert();
    ASSERT_TRUE(seen.shown);
    const QString name = dir.filePath(QStringLiteral("parte.xml"));
    whenSaveDialog(name);
    w.save();
    EXPECT_EQ(QString::fromUtf8(fileContents(name)), w.resultado->text());

    // A whole document with bytes after it: no warning.
    w.paste(base64Text(gzipMember(kDocument) + "trailing bytes"));
    SeenBox none;
    // No box is expected, so this watcher stays waiting. It has to be removed before `none` goes
    // out of scope, and the QPointer is null if the watcher has already been deleted.
    const QPointer<QTimer> watcher = whenBox(none);
    w.convert();
    EXPECT_FALSE(none.shown);
    delete watcher.data();
    EXPECT_EQ(w.resultado->text(), QString::fromUtf8(kDocument));
}

TEST(Window, ConverterWithABadTextGivesTheFailureAndWorksAgain)
{
    TestWindow w;
    w.paste(base64Text(gzipMember(kDocument)));
    w.convert();
    // Valid base64 around a zlib stream: the text itself decodes, but what it holds is not a gzip
    // member.
    const QString bad = base64Text(zlibStream(kDocument));
    w.paste(bad);
    // The second press starts from a window that has just failed and has to give the same box
    // again.
    for (int press = 0; press < 2; ++press) {
        SeenBox seen;
        whenBox(seen);
        w.convert();
        EXPECT_TRUE(seen.shown);
        EXPECT_EQ(seen.text, QStringLiteral("data error."));
        EXPECT_EQ(seen.title, TApplication::instance()->title());
        EXPECT_EQ(seen.icon, QMessageBox::Critical);
        EXPECT_EQ(seen.buttons, QStringList{QStringLiteral("OK")});
        EXPECT_TRUE(w.resultado->text().isEmpty());
        EXPECT_EQ(w.texto->text(), bad);
    }
    w.paste(base64Text(gzipMember(kDocument)));
    w.convert();
    EXPECT_EQ(w.resultado->text(), QString::fromUtf8(kDocument));
}

TEST(Window, EnterInTheTextInsertsALineBreakAndPressesNothing)
{
    TestWindow w;
    w.texto->setFocus();
    QTest::keyClicks(w.texto, QStringLiteral("H4sI"));
    // Return is the main key and Enter the one on the keypad; each adds one line break, hence two
    // in the text.
    QTest::keyClick(w.texto, Qt::Key_Return);
    QTest::keyClick(w.texto, Qt::Key_Enter);
    EXPECT_EQ(w.texto->text(), QStringLiteral("H4sI\n\n"));
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_TRUE(w.resultado->text().isEmpty());
}

TEST(Window, EnterOnAFocusedButtonPressesItAsSpaceDoes)
{
    for (const int key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space}) {
        TestWindow w;
        w.paste(base64Text(gzipMember(kDocument)));
        w.btnConverter->setFocus();
        QTest::keyClick(w.btnConverter, Qt::Key(key));
        EXPECT_EQ(w.resultado->text(), QString::fromUtf8(kDocument)) << key;

        // A second window, because the first now has a result and its "Salvar" would open the save
        // dialog.
        TestWindow fresh;
        fresh.btnSalvar->setFocus();
        SeenBox seen;
        whenBox(seen);
        QTest::keyClick(fresh.btnSalvar, Qt::Key(key));
        EXPECT_EQ(seen.text, kNotice) << key; // "Salvar" with nothing to save
    }
}

TEST(Window, FirstShowKeepsTheDesignedSizeWhereItFitsAndFitsTheScreenOtherwise)
{
    const struct
    {
        const char* scale;
        QSize screen; // device pixels
        bool designed;
    } cases[] = {
        {"1", QSize(1600, 1000), true},
        {"1.5", QSize(1280, 720), true}, // 853 x 480 to the window
        {"2", QSize(1600, 1000), false}, // 800 x 500: the designed 831 is too wide
        {"2", QSize(1366, 768), false},  // 683 x 384: too wide and too high
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.scale) + " " + std::to_string(c.screen.width()));
        // Handed to the offscreen platform along with the screen's size; the folder has to exist
        // until the probe has ended.
        QTemporaryDir config;
        // The scale factor and the screen are fixed when a Qt application starts, so each case
        // needs a process of its own.
        const Outcome probe = run(
            QStringLiteral(VERLAXO_WINDOW_PROBE), {},
            environmentWith(
                {{QStringLiteral("QT_QPA_PLATFORM"), offscreenPlatform(config.path(), c.screen)},
                 {QStringLiteral("QT_SCALE_FACTOR"), QString::fromLatin1(c.scale)}}));
        EXPECT_EQ(probe.exitCode, 0);
        const QStringList words = QString::fromUtf8(probe.out).section(u'\n', 0, 0).split(u' ');
        // The first line is four labels with 4, 4, 2 and 4 numbers: 4 + 14 = 18 words. The labels
        // stand at 0, 5, 10 and 13, and the numbers are read from between them. The count has to
        // be checked first, as at() allows no index beyond the end.
        ASSERT_EQ(words.size(), 18) << probe.err.toStdString();
        const auto number = [&](int i) { return words.at(i).toInt(); };
        const QRect area(number(1), number(2), number(3), number(4));
        const QRect frame(number(6), number(7), number(8), number(9));
        const QSize client(number(11), number(12));
        const QRect converter(number(14), number(15), number(16), number(17));
        // The division rounds to whole units: 1280 / 1.5 = 853.33 becomes 853. The work area is
        // expected to be the whole screen, with nothing taken off for panels.
        EXPECT_EQ(area.size(), c.screen / QString::fromLatin1(c.scale).toDouble());
        EXPECT_TRUE(area.contains(frame)) << frame.x() << " " << frame.width();
        EXPECT_TRUE(area.contains(converter)) << converter.x() << " " << converter.y();
        if (c.designed) {
            EXPECT_EQ(client, QSize(831, 446));
        } else {
            EXPECT_LT(client.width(), 831);
            // The height may stay as designed: 446 fits in the 500 of the 800 x 500 screen, where
            // the width alone is too large. With 384 it has to shrink as well.
            EXPECT_LE(client.height(), 446);
            // As much of the design as the screen holds.
            EXPECT_TRUE(frame.width() == area.width() || frame.height() == area.height());
        }
    }
}

TEST(Window, SalvarWithABlankResultGivesTheNoticeAndNoDialog)
{
    TestWindow w;
    SeenBox seen;
    whenBox(seen);
    w.save();
    EXPECT_EQ(seen.text, kNotice);

    // A result of only blanks is shown, but not saved.
    w.paste(base64Text(gzipMember(" \r\n\t")));
    // The notice is for a blank text, not for a blank document, so this conversion brings no box.
    w.convert();
    EXPECT_EQ(w.resultado->text(), QStringLiteral(" \r\n\t"));
    SeenBox again;
    whenBox(again);
    w.save();
    EXPECT_EQ(again.text, kNotice);
}

TEST(Window, SalvarWritesTheResultAndRemembersThePath)
{
    QTemporaryDir dir;
    TestWindow w;
    w.paste(base64Text(gzipMember(kDocument)));
    w.convert();

    // The folder "novo" does not exist yet, so the save has to create it, and it adds ".xml" to
    // the name.
    const QString chosen = dir.filePath(QStringLiteral("novo/nota"));
    whenSaveDialog(chosen);
    w.save();
    EXPECT_EQ(fileContents(chosen + QStringLiteral(".xml")), kDocument);

    // Cancelled: nothing changes.
    QString offered;
    // An empty name cancels the dialog; `offered` receives the path that the dialog came up with.
    whenSaveDialog(QString(), &offered);
    w.save();
    EXPECT_EQ(offered, chosen); // the path as chosen, without ".xml"
    EXPECT_EQ(w.resultado->text(), QString::fromUtf8(kDocument));

    // Confirmed again, over the existing file, once the dialog asked.
    w.paste(base64Text(gzipMember("<a/>")));
    w.convert();
    SeenBox question;
    // The name already ends in ".xml" and gets no second ending. `offered` is still the earlier
    // path, as it is what the dialog held before this answer.
    whenSaveDialog(chosen + QStringLiteral(".xml"), &offered, &question);
    w.save();
    EXPECT_EQ(offered, chosen);
    EXPECT_TRUE(question.shown);
    EXPECT_EQ(fileContents(chosen + QStringLiteral(".xml")), QByteArray("<a/>"));
}

// The footer's labels are found by object name inside the result box. ASSERT cannot be used in a
// function that returns a value, so callers have to check for null before they use the label.
QLabel* footer(TestWindow& w, const char* name)
{
    auto* label = w.resultado->findChild<QLabel*>(QLatin1String(name));
    EXPECT_NE(label, nullptr) << name;
    return label;
}

// Answers the next save dialog as a user does: types `name` over its field and presses Enter
// (Esc instead for an empty name).
void whenSaveDialogTyped(const QString& name)
{
    // `name` is captured by value, because the handler runs after this function has returned.
    whenModal<QFileDialog>([name](QFileDialog* dialog) {
        waitUntilActive(dialog);
        auto* field = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        ASSERT_NE(field, nullptr);
        field->clear();
        QTest::keyClicks(field, name);
        QTest::keyClick(field, name.isEmpty() ? Qt::Key_Escape : Qt::Key_Return);
        // If Enter did not close the dialog, Esc does; left open, it would keep the save waiting.
        if (dialog->isVisible())
            QTest::keyClick(field, Qt::Key_Escape);
    });
}

TEST(Window, SalvarSaysWhereItSavedUntilTheNextConversionOrSave)
{
    QTemporaryDir dir;
    writeFile(dir.filePath(QStringLiteral("dados.txt")), {});
    TestWindow w;
    QLabel* saved = footer(w, "savedMarker");
    ASSERT_TRUE(saved);
    w.paste(base64Text(gzipMember(kDocument)));
    w.convert();
    EXPECT_FALSE(saved->isVisible());

    // Typed without ".xml": the footer names the file written, in plain text.
    const QString path = dir.filePath(QStringLiteral("<b>nota"));
    whenSaveDialogTyped(path);
    w.save();
    EXPECT_EQ(fileContents(path + QStringLiteral(".xml")), kDocument);
    EXPECT_TRUE(saved->isVisible());
    EXPECT_EQ(saved->text(), QStringLiteral("Salvo em ") + path + QStringLiteral(".xml"));
    // As rich text the "<b>" in the name would be taken for markup and vanish from the path.
    EXPECT_EQ(saved->textFormat(), Qt::PlainText);
    // Mapped into the coordinates of the result box, in which the viewport's geometry is given.
    // The label has to start at or below the viewport's last row, so that it covers no text.
    const QRect shown(saved->mapTo(w.resultado, QPoint()), saved->size());
    EXPECT_GE(shown.top(), w.resultado->viewport()->geometry().bottom());

    // A save that fails or is cancelled leaves no "Salvo em" of an earlier one.
    whenSaveDialogTyped(dir.filePath(QStringLiteral("dados.txt/nota")));
    SeenBox failure;
    whenBox(failure);
    w.save();
    EXPECT_EQ(failure.text, QStringLiteral("Erro na criação do diretório."));
    EXPECT_FALSE(saved->isVisible());
    whenSaveDialogTyped(path);
    SeenBox question;
    // By now this path has its file from the first save, so the dialog's answer brings the
    // question.
    whenReplaceQuestion(question, QMessageBox::Yes);
    w.save();
    EXPECT_TRUE(question.shown);
    EXPECT_TRUE(saved->isVisible());
    whenSaveDialogTyped(QString());
    w.save();
    EXPECT_FALSE(saved->isVisible());

    // A path that no line can show as it is: as the program's messages write it.
    const QString odd = dir.filePath(QStringLiteral("linha\nnova\x01"));
    // Not typed, since a line break sent as a key would act as Enter.
    whenSaveDialog(odd);
    w.save();
    EXPECT_EQ(fileContents(odd + QStringLiteral(".xml")), kDocument);
    EXPECT_EQ(saved->text(), QStringLiteral("Salvo em ") + dir.path() +
                                 QStringLiteral("/linha\\u000anova\\u0001.xml"));

    w.convert();
    EXPECT_FALSE(saved->isVisible());
}

TEST(Window, ATextChangedSinceTheConversionIsToldAndSalvarSavesTheShownDocument)
{
    const QString stale =
        QStringLiteral("O texto acima mudou desde a conversão; Salvar grava o documento mostrado.");
    QTemporaryDir dir;
    TestWindow w;
    QLabel* marker = footer(w, "staleMarker");
    ASSERT_TRUE(marker);

    // Nothing converted yet: nothing to tell.
    w.texto->setFocus();
    QTest::keyClick(w.texto, Qt::Key_A);
    EXPECT_FALSE(marker->isVisible());

    w.paste(base64Text(gzipMember(kDocument)));
    w.convert();
    EXPECT_FALSE(marker->isVisible());
    QTest::keyClick(w.texto, Qt::Key_X);
    EXPECT_TRUE(marker->isVisible());
    EXPECT_EQ(marker->text(), stale);
    EXPECT_EQ(marker->textFormat(), Qt::PlainText);
    EXPECT_EQ(w.resultado->text(), QString::fromUtf8(kDocument));
    const QString name = dir.filePath(QStringLiteral("mostrado.xml"));
    whenSaveDialog(name);
    w.save();
    EXPECT_EQ(fileContents(name), kDocument);
    EXPECT_TRUE(marker->isVisible());

    // Another text pasted keeps it; its conversion ends it.
    w.paste(base64Text(gzipMember("<outro/>")));
    EXPECT_TRUE(marker->isVisible());
    w.convert();
    EXPECT_FALSE(marker->isVisible());
    EXPECT_EQ(w.resultado->text(), QStringLiteral("<outro/>"));

    // A conversion that shows nothing leaves nothing to be out of date.
    w.paste(QStringLiteral(" "));
    SeenBox notice;
    whenBox(notice);
    w.convert();
    EXPECT_EQ(notice.text, kNotice);
    QTest::keyClick(w.texto, Qt::Key_X);
    EXPECT_FALSE(marker->isVisible());
}

TEST(Window, SalvarKeepsLineBreaksByteForByte)
{
    QTemporaryDir dir;
    TestWindow w;
    // The kinds of line break alone and mixed, so that a conversion between them shows. The last
    // document has bytes that are not valid UTF-8, so writing the shown text as UTF-8 would not
    // give them back.
    const QByteArray documents[] = {"<a>\r\n<b/>\r\n</a>", "<a>\n<b/>\n</a>\n", "<a>\r<b/>\r</a>",
                                    "<a>\r\n<b/>\n</a>\r", "<a>\xff\xfe\x81</a>"};
    int i = 0;
    for (const QByteArray& document : documents) {
        w.paste(base64Text(gzipMember(document)));
        w.convert();
        // A new name each time, so no question about replacing comes up.
        const QString name = dir.filePath(QStringLiteral("doc%1.xml").arg(i++));
        whenSaveDialog(name);
        w.save();
        EXPECT_EQ(fileContents(name).toHex(), document.toHex());
    }
}

TEST(Window, SalvarFailingShowsTheFailureAndKeepsTheResult)
{
    QTemporaryDir dir;
    QFile blocker(dir.filePath(QStringLiteral("dados.txt")));
    // Opening for writing creates the file; "dados.txt" then cannot be made as a folder for
    // "nota".
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    TestWindow w;
    w.paste(base64Text(gzipMember(kDocument)));
    w.convert();
    whenSaveDialog(dir.filePath(QStringLiteral("dados.txt/nota")));
    SeenBox seen;
    whenBox(seen);
    w.save();
    EXPECT_TRUE(seen.shown);
    EXPECT_EQ(seen.text, QStringLiteral("Erro na criação do diretório."));
    EXPECT_EQ(seen.icon, QMessageBox::Critical);
    EXPECT_EQ(w.resultado->text(), QString::fromUtf8(kDocument));
}

} // namespace
