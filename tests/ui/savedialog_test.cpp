// The save dialog, driven through its name field as a user does: it opens on the path confirmed
// last, exactly; Enter there saves to exactly that path; a cancelled name is gone; a name that
// the file system refuses gives a message; a file is replaced only after the dialog asked, in
// Qt's own words, about the file that the save writes; and no listed file is ever read.

#include "ui/application.h"
#include "ui/editor/textbox.h"
#include "ui/savedialog.h"
#include "ui/uMain.h"

#include "support/files.h"
#include "support/fixtures.h"
#include "support/gui.h"

#include <gtest/gtest.h>

#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <ostream>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

// Paths in failure messages as text.
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace {

const QByteArray kFirst = sampleXml(1500);
const QByteArray kSecond = "<segundo>" + sampleXml(800) + "</segundo>";

void convert(TestWindow& w, const QByteArray& document)
{
    w.paste(base64Text(gzipMember(document)));
    w.convert();
}

// The parts of Qt's dialog that the tool works on; a Qt that renamed one fails here, loudly.
SaveDialog::QtWidgets qtWidgets(QFileDialog* dialog)
{
    auto* ours = dynamic_cast<SaveDialog*>(dialog);
    const auto qt = ours ? ours->qtWidgets() : std::nullopt;
    EXPECT_TRUE(qt.has_value()) << "Qt's save dialog no longer has the parts the tool reaches";
    return qt.value_or(SaveDialog::QtWidgets{});
}

QLineEdit* nameField(QFileDialog* dialog)
{
    return qtWidgets(dialog).fileName;
}

QPushButton* saveButton(QFileDialog* dialog)
{
    return qtWidgets(dialog).buttons->button(QDialogButtonBox::Save);
}

// Waits until the dialog shows what it opens on: its name field holds the path confirmed last,
// exactly, and no row of its list is selected (Qt writes a selected file's bare name over the
// field). Not a wait for the folder's listing: the dialog keeps the field as it is once listed,
// and some folders (made after their parent was listed) are never listed as such.
void waitUntilOffered(QFileDialog* dialog)
{
    auto* ours = dynamic_cast<SaveDialog*>(dialog);
    const SaveDialog::QtWidgets qt = qtWidgets(dialog);
    if (!ours || !qt.fileName)
        return;
    const bool offered = QTest::qWaitFor([&] {
        return qt.fileName->text() == ours->fileName() &&
               !qt.list->selectionModel()->hasSelection();
    });
    EXPECT_TRUE(offered) << "the dialog shows " << qt.fileName->text().toStdString()
                         << ", not the path confirmed last, " << ours->fileName().toStdString();
}

// Types `text` key by key, characters beyond ASCII too.
void typeInto(QWidget* widget, const QString& text)
{
    for (const QChar c : text) {
        if (c.unicode() < 128) {
            QTest::keyClick(widget, c.toLatin1());
        } else {
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
            QApplication::sendEvent(widget, &press);
        }
    }
}

// One run of the dialog as a user makes it: what the name field showed once the folder was
// listed, then, unless `typed` is null, that text typed over it, then `finish` (Enter in the
// field, Esc, or a click on "Save").
enum class Finish { Enter, Escape, ClickSave };
struct DialogRun
{
    QString shown;
    QString saveCaption; // of the accepting button, as the dialog opened
    bool saveEnabled = false;
    SeenBox question; // whether to replace a file, answered Yes
};

void whenSaveDialogRun(DialogRun& run, const std::optional<QString>& typed,
                       Finish finish = Finish::Enter)
{
    whenModal<QFileDialog>([&run, typed, finish](QFileDialog* dialog) {
        waitUntilActive(dialog);
        waitUntilOffered(dialog);
        QLineEdit* field = nameField(dialog);
        run.shown = field->text();
        run.saveCaption = saveButton(dialog)->text();
        if (typed) {
            field->clear();
            typeInto(field, *typed);
        }
        run.saveEnabled = saveButton(dialog)->isEnabled();
        pressAnswering(
            [&] {
                switch (finish) {
                case Finish::Enter:
                    QTest::keyClick(field, Qt::Key_Return);
                    break;
                case Finish::Escape:
                    QTest::keyClick(field, Qt::Key_Escape);
                    break;
                case Finish::ClickSave:
                    QTest::mouseClick(saveButton(dialog), Qt::LeftButton);
                    break;
                }
            },
            &run.question);
        if (dialog->isVisible()) // Enter on an empty field keeps the dialog open
            QTest::keyClick(field, Qt::Key_Escape);
    });
}

QStringList entriesOf(const QString& path)
{
    return QDir(path).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
}

TEST(SaveDialog, OffersTheConfirmedPathExactlyAndEnterSavesThere)
{
    const struct
    {
        const char* what;
        const char* typed; // in the temporary folder
        std::function<void(const QString&dir)> before, between;
        const char* box;     // the failure box of both saves, or nullptr
        const char* savedAs; // where both saves end up, or nullptr
        bool replaces;       // the second save replaces the first's file, once asked
    } cases[] = {
        {"a path through a file",
         "dados.txt/nota",
         [](const QString& dir) { writeFile(dir + QStringLiteral("/dados.txt"), {}); },
         {},
         "Erro na criação do diretório.",
         nullptr,
         false},
        {"a folder removed since",
         "sub/pasta/nota",
         {},
         [](const QString& dir) { QDir(dir + QStringLiteral("/sub")).removeRecursively(); },
         nullptr,
         "sub/pasta/nota.xml",
         false},
        {"a path ending in a slash", "dados/", {}, {}, nullptr, "dados/.xml", true},
        {"an existing file in the folder shown", "nota.xml", {}, {}, nullptr, "nota.xml", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        if (c.before)
            c.before(dir.path());
        const QString path = dir.filePath(QString::fromUtf8(c.typed));
        const QStringList cwdBefore = entriesOf(QDir::currentPath());
        TestWindow w;

        convert(w, kFirst);
        DialogRun first;
        whenSaveDialogRun(first, path);
        SeenBox firstBox;
        QTimer* firstWatcher = whenBox(firstBox);
        w.save();
        if (c.savedAs) {
            EXPECT_EQ(fileContents(dir.filePath(QString::fromUtf8(c.savedAs))), kFirst);
        }
        if (c.between)
            c.between(dir.path());

        convert(w, kSecond);
        DialogRun second;
        whenSaveDialogRun(second, std::nullopt);
        SeenBox secondBox;
        QTimer* secondWatcher = whenBox(secondBox);
        w.save();
        EXPECT_EQ(second.shown, path); // exactly as confirmed: not relative, no ".xml" added
        EXPECT_EQ(second.saveCaption, QStringLiteral("&Save"));
        EXPECT_FALSE(first.question.shown);
        EXPECT_EQ(second.question.shown, c.replaces);
        if (c.box) {
            EXPECT_EQ(firstBox.text, QString::fromUtf8(c.box));
            EXPECT_EQ(secondBox.text, QString::fromUtf8(c.box));
        } else {
            EXPECT_FALSE(firstBox.shown);
            EXPECT_FALSE(secondBox.shown);
            EXPECT_EQ(fileContents(dir.filePath(QString::fromUtf8(c.savedAs))), kSecond);
        }
        if (!firstBox.shown)
            delete firstWatcher;
        if (!secondBox.shown)
            delete secondWatcher;
        // Nothing was written anywhere else.
        if (c.box) {
            EXPECT_EQ(entriesOf(dir.path()), QStringList{QStringLiteral("dados.txt")});
        }
        EXPECT_EQ(entriesOf(QDir::currentPath()), cwdBefore);
    }
}

TEST(SaveDialog, ACancelledNameIsNeverOfferedAgain)
{
    QTemporaryDir dir;
    TestWindow w;
    convert(w, kFirst);

    DialogRun cancelled, reopened;
    whenSaveDialogRun(cancelled, dir.filePath(QStringLiteral("digitado")), Finish::Escape);
    w.save();
    whenSaveDialogRun(reopened, std::nullopt, Finish::Escape);
    w.save();
    EXPECT_EQ(reopened.shown, QString()); // nothing confirmed yet

    const QString confirmed = dir.filePath(QStringLiteral("nota"));
    DialogRun first;
    whenSaveDialogRun(first, confirmed);
    w.save();
    whenSaveDialogRun(cancelled, QStringLiteral("outra"), Finish::Escape);
    w.save();
    convert(w, kSecond);
    whenSaveDialogRun(reopened, std::nullopt);
    w.save();
    EXPECT_EQ(reopened.shown, confirmed);
    EXPECT_EQ(fileContents(confirmed + QStringLiteral(".xml")), kSecond);
    EXPECT_EQ(entriesOf(dir.path()), QStringList{QStringLiteral("nota.xml")});

    // A name typed without a folder goes into the folder shown, which is the last one's.
    DialogRun relative;
    whenSaveDialogRun(relative, QStringLiteral("outra"), Finish::ClickSave);
    w.save();
    EXPECT_EQ(fileContents(dir.filePath(QStringLiteral("outra.xml"))), kSecond);
}

TEST(SaveDialog, ANameTheFileSystemRefusesGivesTheFailureBox)
{
    const struct
    {
        QString name;
        Finish finish;
        const char* message;
    } cases[] = {
        // Longer than a file name may be: Qt's dialog greyed "Save" and ignored Enter.
        {QString(256, QLatin1Char('a')), Finish::Enter, "Invalid filename."},
        {QString(252, QLatin1Char('b')) + QStringLiteral(".xml"), Finish::ClickSave,
         "Invalid filename."},
        // 260 bytes in UTF-8: within the dialog's count, beyond the file system's.
        {QString(130, QChar(0xe7)), Finish::Enter, "I/O error 36."},
    };
    for (const auto& c : cases) {
        QTemporaryDir dir;
        TestWindow w;
        convert(w, kFirst);
        DialogRun run;
        whenSaveDialogRun(run, dir.filePath(c.name), c.finish);
        SeenBox seen;
        whenBox(seen);
        w.save();
        EXPECT_TRUE(run.saveEnabled);
        EXPECT_TRUE(seen.shown);
        EXPECT_EQ(seen.text, QString::fromUtf8(c.message));
        EXPECT_EQ(seen.icon, QMessageBox::Critical);
        EXPECT_EQ(w.SaveDialog1->fileName(), dir.filePath(c.name));
        EXPECT_EQ(entriesOf(dir.path()), QStringList());
    }
}

// The question that Qt's own save dialog asks before it replaces `name`, a file in `folder`.
SeenBox qtsOwnQuestion(const QString& folder, const QString& name)
{
    QFileDialog plain;
    plain.setOption(QFileDialog::DontUseNativeDialog);
    plain.setAcceptMode(QFileDialog::AcceptSave);
    plain.setDirectory(folder);
    SeenBox question;
    whenModal<QFileDialog>([&](QFileDialog* dialog) {
        waitUntilActive(dialog);
        auto* field = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        field->setText(name);
        pressAnswering([field] { QTest::keyClick(field, Qt::Key_Return); }, &question,
                       QMessageBox::No);
        QTest::keyClick(field, Qt::Key_Escape);
    });
    plain.exec();
    EXPECT_TRUE(question.shown) << "Qt's own dialog did not ask";
    return question;
}

TEST(SaveDialog, AsksBeforeReplacingTheFileThatTheSaveWrites)
{
    const QByteArray old = "<velho/>";
    const struct
    {
        const char* what;
        const char* typed;    // in the temporary folder
        const char* existing; // holds `old` before the save
        const char* link;     // a symbolic link to `existing`, or nullptr
        const char* asked;    // the name that the question gives, or nullptr for none
        const char* written;  // where the document goes
    } cases[] = {
        {"typed without .xml", "nota", "nota.xml", nullptr, "nota.xml", "nota.xml"},
        {"typed as it is", "nota.XML", "nota.XML", nullptr, "nota.XML", "nota.XML"},
        {"through a link", "atalho", "alvo.xml", "atalho.xml", "atalho.xml", "alvo.xml"},
        {"another file of the typed name", "nota", "nota", nullptr, nullptr, "nota.xml"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        const QString existing = dir.filePath(QString::fromUtf8(c.existing));
        writeFile(existing, old);
        if (c.link) {
            ASSERT_EQ(
                ::symlink(c.existing,
                          QFile::encodeName(dir.filePath(QString::fromUtf8(c.link))).constData()),
                0);
        }
        TestWindow w;
        convert(w, kFirst);

        SeenBox no, yes;
        bool openAfterNo = false;
        QByteArray afterNo;
        whenModal<QFileDialog>([&](QFileDialog* dialog) {
            waitUntilActive(dialog);
            waitUntilOffered(dialog);
            QLineEdit* field = nameField(dialog);
            field->clear();
            typeInto(field, dir.filePath(QString::fromUtf8(c.typed)));
            const auto enter = [field] { QTest::keyClick(field, Qt::Key_Return); };
            pressAnswering(enter, &no, QMessageBox::No);
            openAfterNo = dialog->isVisible();
            afterNo = fileContents(existing);
            if (dialog->isVisible())
                pressAnswering(enter, &yes, QMessageBox::Yes);
            if (dialog->isVisible())
                QTest::keyClick(field, Qt::Key_Escape);
        });
        w.save();

        EXPECT_EQ(fileContents(dir.filePath(QString::fromUtf8(c.written))), kFirst);
        if (!c.asked) {
            EXPECT_FALSE(no.shown);
            EXPECT_EQ(fileContents(existing), old);
            continue;
        }
        // Asked as Qt's own dialog asks about that name; No left everything as it was.
        const SeenBox qts = qtsOwnQuestion(dir.path(), QString::fromUtf8(c.asked));
        EXPECT_TRUE(no.shown);
        EXPECT_EQ(no.text, qts.text);
        EXPECT_EQ(no.text, QString::fromUtf8(c.asked) +
                               QStringLiteral(" already exists.\nDo you want to replace it?"));
        EXPECT_EQ(no.title, qts.title);
        EXPECT_EQ(no.icon, qts.icon);
        EXPECT_EQ(no.buttons, qts.buttons);
        EXPECT_EQ(no.defaultButton, qts.defaultButton);
        EXPECT_TRUE(openAfterNo);
        EXPECT_EQ(afterNo, old);
        EXPECT_TRUE(yes.shown);
        EXPECT_EQ(yes.text, no.text);
        if (c.link) {
            EXPECT_TRUE(QFileInfo(dir.filePath(QString::fromUtf8(c.link))).isSymLink());
        }
    }
}

// Names that say nothing of a file's type: only its content could tell.
TEST(SaveDialog, NeverReadsTheFilesItLists)
{
    QTemporaryDir dir;
    TestWindow w;
    convert(w, kFirst);
    DialogRun first;
    whenSaveDialogRun(first, dir.filePath(QStringLiteral("primeira")));
    w.save();

    const QByteArray xml = "<?xml version=\"1.0\"?><nfeProc/>";
    for (const char* name : {"nota", "LEIAME", "dados-2024"})
        writeFile(dir.filePath(QString::fromLatin1(name)), xml);
    const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(
        inotify_add_watch(watch, QFile::encodeName(dir.path()).constData(), IN_OPEN | IN_ACCESS),
        0);

    // The folder is listed when the dialog opens on it, and again for the completion of a typed
    // path, as when "/proc" was typed.
    DialogRun listing;
    whenSaveDialogRun(listing, dir.path() + QStringLiteral("/n"), Finish::Escape);
    w.save();
    EXPECT_EQ(listing.shown, dir.filePath(QStringLiteral("primeira")));

    QStringList opened;
    alignas(inotify_event) char buffer[4096];
    for (ssize_t n; (n = ::read(watch, buffer, sizeof buffer)) > 0;) {
        for (char* p = buffer; p < buffer + n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(p);
            if (event->len > 0)
                opened << QString::fromLocal8Bit(event->name);
            p += sizeof(inotify_event) + event->len;
        }
    }
    ::close(watch);
    EXPECT_EQ(opened, QStringList());
}

TEST(SaveDialog, Settings)
{
    TestWindow w;
    SaveDialog* d = w.SaveDialog1;
    EXPECT_EQ(d->acceptMode(), QFileDialog::AcceptSave);
    EXPECT_EQ(d->fileMode(), QFileDialog::AnyFile);
    // The desktop's own dialog where the platform theme offers one; Qt's here, offscreen. Qt
    // offers the desktop's only to a dialog whose meta-object is QFileDialog's own.
    EXPECT_FALSE(d->testOption(QFileDialog::DontUseNativeDialog));
    EXPECT_EQ(d->metaObject(), &QFileDialog::staticMetaObject);
    // The dialog asks before a file is replaced.
    EXPECT_FALSE(d->testOption(QFileDialog::DontConfirmOverwrite));
    EXPECT_EQ(d->nameFilters(), QStringList{QStringLiteral("xml (*.xml)")});
    EXPECT_TRUE(d->testOption(QFileDialog::HideNameFilterDetails));
    EXPECT_EQ(d->defaultSuffix(), QString());
    EXPECT_EQ(d->windowModality(), Qt::WindowModal);
    EXPECT_TRUE(d->isSizeGripEnabled());
    EXPECT_EQ(d->parentWidget(), &w);
    EXPECT_EQ(d->fileName(), QString());
}

} // namespace
