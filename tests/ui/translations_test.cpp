// Qt's own texts (the save dialog) and the text boxes' menu speak the language of the locale,
// from Qt's catalogues and the tool's own; the window's texts stay Portuguese in every locale.

#include "ui/application.h"
#include "ui/editor/textbox.h"
#include "ui/uMain.h"

#include "support/files.h"
#include "support/fixtures.h"
#include "support/gui.h"
#include "support/process.h"

#include <gtest/gtest.h>

#include <QAbstractFileIconProvider>
#include <QContextMenuEvent>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

// The default locale, and the translations loaded for it, for the length of a test.
class InLocale
{
public:
    // Sets the default locale first and loads second: loadTranslations takes no argument, so the
    // locale it is to load for must already be the default.
    explicit InLocale(const char* name)
    {
        QLocale::setDefault(QLocale(QString::fromLatin1(name)));
        TApplication::instance()->loadTranslations();
    }
    // Goes back to the system's locale rather than to the one in force before, so one InLocale
    // must not be nested in another.
    ~InLocale()
    {
        QLocale::setDefault(QLocale::system());
        TApplication::instance()->loadTranslations();
    }
    // A copy would run the destructor a second time and reset the locale while the first object is
    // still in use.
    InLocale(const InLocale&) = delete;
    InLocale& operator=(const InLocale&) = delete;
};

struct SeenDialog
{
    // whenSaveDialogRead and the table of cases fill these by position, so a change of order has
    // to be made in all three places. The texts keep the ampersand that marks the shortcut key, as
    // in "&Salvar".
    QString title, nameLabel, save, cancel, folderKind;
};

// Has to be called before the click that opens the dialog, because that click does not return
// until the dialog closes. The handler keeps a reference to `seen`, which must outlive the dialog.
void whenSaveDialogRead(SeenDialog& seen)
{
    whenModal<QFileDialog>([&seen](QFileDialog* dialog) {
        waitUntilActive(dialog);
        // These are the object names inside Qt's own widget dialog; a native dialog of the
        // platform has no such children.
        auto* buttons = dialog->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
        seen = {dialog->windowTitle(),
                dialog->findChild<QLabel*>(QStringLiteral("fileNameLabel"))->text(),
                buttons->button(QDialogButtonBox::Save)->text(),
                buttons->button(QDialogButtonBox::Cancel)->text(),
                dialog->iconProvider()->type(QFileInfo(QDir::tempPath()))};
        // Cancelling comes after the reading; it lets the click that opened the dialog return, and
        // no file is written.
        buttons->button(QDialogButtonBox::Cancel)->click();
    });
}

// The actions of the context menu that `box` opens, read and closed.
QStringList contextMenuOf(TextBox* box)
{
    QStringList texts;
    // Queued before the event is sent, so that it runs in the menu's own event loop while
    // sendEvent waits. That wait also keeps `texts` alive for the reference held here.
    QTimer::singleShot(0, [&texts] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        // Without a menu the list stays empty, and the caller's comparison fails.
        if (!menu)
            return;
        for (QAction* action : menu->actions()) {
            // Separators are left out, so positions in the expected lists count entries alone: 3
            // is Copy and 6 is Select All.
            if (!action->isSeparator())
                texts << action->text();
        }
        menu->close();
    });
    QContextMenuEvent event(QContextMenuEvent::Keyboard, QPoint(5, 5),
                            box->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(box, &event);
    return texts;
}

TEST(Translations, QtAndTheTextBoxesSpeakTheLocaleAndTheWindowStaysPortuguese)
{
    const QStringList english = {QStringLiteral("&Undo"),     QStringLiteral("&Redo"),
                                 QStringLiteral("Cu&t"),      QStringLiteral("&Copy"),
                                 QStringLiteral("&Paste"),    QStringLiteral("Delete"),
                                 QStringLiteral("Select All")};
    const QStringList portuguese = {QStringLiteral("&Desfazer"),      QStringLiteral("&Refazer"),
                                    QStringLiteral("Recor&tar"),      QStringLiteral("&Copiar"),
                                    QStringLiteral("Co&lar"),         QStringLiteral("Excluir"),
                                    QStringLiteral("Selecionar tudo")};
    // The menu and the dialog are expected separately, since they can differ within one locale:
    // pt_PT has a Portuguese menu beside Qt's English "Cancel".
    const struct
    {
        const char* locale;
        SeenDialog dialog;
        QStringList menu;
        const char* findPlaceholder;
    } cases[] = {
        {"pt_BR",
         {"Salvar como", "&Nome do arquivo:", "&Salvar", "Cancelar", "Pasta"},
         portuguese,
         "Localizar no documento"},
        // Debian's pt_PT catalogue is Qt 5's and has neither Qt 6's "Cancel" nor "Folder".
        {"pt_PT",
         {"Gravar Como", "&Nome do Ficheiro:", "&Gravar", "Cancel", "Folder"},
         portuguese,
         "Localizar no documento"},
        {"de_DE",
         {"Speichern unter", "Datei&name:", "S&peichern", "Abbrechen", "Verzeichnis"},
         english,
         "Find in the document"},
        {"C",
         {"Save As", "File &name:", "&Save", "Cancel", "Folder"},
         english,
         "Find in the document"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.locale);
        // Stands before the window, so the window is built with the translations loaded and is
        // destroyed before they change back.
        const InLocale locale(c.locale);
        TFormDescompressao w;
        w.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));

        EXPECT_EQ(w.windowTitle(), QStringLiteral("Descompressão Zip/GZip em base64 para File. "
                                                  "No caso específico para xml"));
        EXPECT_EQ(w.Label1->text(), QStringLiteral("Texto Zip/GZip em base64"));
        EXPECT_EQ(w.Label2->text(), QStringLiteral("Resultado"));
        EXPECT_EQ(w.btnConverter->text(), QStringLiteral("Converter"));
        EXPECT_EQ(w.btnSalvar->text(), QStringLiteral("Salvar"));

        // There has to be a result, or "Salvar" would show its notice instead of the dialog.
        w.texto->setText(base64Text(gzipMember("<a/>")));
        QTest::mouseClick(w.btnConverter, Qt::LeftButton);
        SeenDialog seen;
        whenSaveDialogRead(seen);
        QTest::mouseClick(w.btnSalvar, Qt::LeftButton);
        EXPECT_EQ(seen.title, c.dialog.title);
        EXPECT_EQ(seen.nameLabel, c.dialog.nameLabel);
        EXPECT_EQ(seen.save, c.dialog.save);
        EXPECT_EQ(seen.cancel, c.dialog.cancel);
        EXPECT_EQ(seen.folderKind, c.dialog.folderKind); // the list's "Type" column

        EXPECT_EQ(contextMenuOf(w.texto), c.menu);
        // The window's own entries stay Portuguese.
        EXPECT_EQ(contextMenuOf(w.resultado),
                  (QStringList{c.menu[3], c.menu[6], QStringLiteral("Formatar"),
                               QStringLiteral("Visualizar"),
                               QStringLiteral("Pasta de certificados confiáveis…"),
                               QStringLiteral("Não usar pasta de certificados")}));
        // The find field's hint lies in the window but follows the locale, unlike the labels and
        // buttons checked above.
        EXPECT_EQ(w.findChild<QLineEdit*>(QStringLiteral("findField"))->placeholderText(),
                  QString::fromUtf8(c.findPlaceholder));
    }
}

// The save dialog asks before it replaces a file in the language of the locale, as Qt's own
// dialog would, though it asks about the name that the save writes, not the one typed.
TEST(Translations, TheQuestionBeforeAFileIsReplacedSpeaksTheLocale)
{
    const struct
    {
        const char* locale;
        const char* title;
        const char* question;
    } cases[] = {
        {"pt_BR", "Salvar como", "nota.xml já existe.\nDeseja substituí-la?"},
        {"C", "Save As", "nota.xml already exists.\nDo you want to replace it?"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.locale);
        const InLocale locale(c.locale);
        QTemporaryDir dir;
        // The name is given without its ending: for "nota" the save writes nota.xml, which exists
        // already, and the question has to name that file.
        const QString name = dir.filePath(QStringLiteral("nota"));
        writeFile(name + QStringLiteral(".xml"), "<velho/>");
        TestWindow w;
        w.texto->setText(base64Text(gzipMember("<a/>")));
        QTest::mouseClick(w.btnConverter, Qt::LeftButton);
        SeenBox question;
        whenSaveDialog(name, nullptr, &question);
        QTest::mouseClick(w.btnSalvar, Qt::LeftButton);
        EXPECT_EQ(question.title, QString::fromUtf8(c.title));
        EXPECT_EQ(question.text, QString::fromUtf8(c.question));
        // The new content shows that the replacement was confirmed and carried out.
        EXPECT_EQ(fileContents(name + QStringLiteral(".xml")), QByteArray("<a/>"));
    }
}

// The program takes its language from the environment when it starts, as a desktop session
// sets it; no locale of the C library needs to exist for that.
TEST(Translations, TheProgramStartsInTheLanguageOfItsEnvironment)
{
    const struct
    {
        const char* lang;
        const char* dialogTitle;
    } cases[] = {
        {"pt_BR.UTF-8", "Salvar como"},
        {"de_DE.UTF-8", "Speichern unter"},
        {"C.UTF-8", "Save As"},
    };
    for (const auto& c : cases) {
        // A process of its own, because start-up is what is tested. LC_ALL, LC_MESSAGES and
        // LANGUAGE take precedence over LANG, so the values of the tester's session must not reach
        // it.
        const Outcome probe =
            run(QStringLiteral(VERLAXO_WINDOW_PROBE), {},
                environmentWith({{QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen")},
                                 {QStringLiteral("LANG"), QString::fromLatin1(c.lang)},
                                 {QStringLiteral("LC_ALL"), QString()},
                                 {QStringLiteral("LC_MESSAGES"), QString()},
                                 {QStringLiteral("LANGUAGE"), QString()}}));
        ASSERT_NE(probe.exitCode, -1);
        const QString out = QString::fromUtf8(probe.out);
        // The probe prints the window's measures on its first line and the dialog's title on its
        // second, such as "dialog Speichern unter" for de_DE.
        EXPECT_EQ(out.section(u'\n', 1, 1),
                  QStringLiteral("dialog ") + QString::fromUtf8(c.dialogTitle))
            << c.lang;
    }
}

} // namespace
