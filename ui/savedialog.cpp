#include "savedialog.h"

#include "files/savepath.h"

#include "guard.h"

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QIcon>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QMimeDatabase>
#include <QPushButton>
#include <QSignalBlocker>

namespace {

// Icons and type names for the dialog's list, told by a file's name alone. Qt's own provider
// asks QMimeDatabase with content sniffing for every file of every folder that the dialog lists,
// on the GUI thread (QFileSystemModel hands each listed file to the provider there): a file
// whose name settles nothing is opened and read, and one that blocks a reader (/proc/kmsg, for
// root) blocks the whole program.
class NameOnlyIcons : public QFileIconProvider
{
public:
    NameOnlyIcons() { setOptions(DontUseCustomDirectoryIcons); }

    using QFileIconProvider::icon;
    QIcon icon(const QFileInfo& info) const override
    {
        // Folders and drives get the theme's icons, which need nothing read.
        if (info.isDir())
            return QFileIconProvider::icon(info);
        const QMimeType type = typeByName(info);
        QIcon icon = QIcon::fromTheme(type.iconName());
        if (icon.isNull())
            icon = QIcon::fromTheme(type.genericIconName());
        return icon.isNull() ? QFileIconProvider::icon(File) : icon;
    }

    QString type(const QFileInfo& info) const override
    {
        if (info.isRoot())
            return kindOf("Drive");
        if (info.isDir())
            return kindOf("Folder", "All other platforms");
        const QMimeType type = typeByName(info);
        return type.comment().isEmpty() ? type.name() : type.comment();
    }

private:
    // Qt 6 looks these names up under QAbstractFileIconProvider; catalogues made for Qt 5 (pt_BR
    // in Debian 12) hold them under QFileDialog, where Qt 5 looked.
    static QString kindOf(const char* text, const char* disambiguation = nullptr)
    {
        const QString kind =
            QCoreApplication::translate("QAbstractFileIconProvider", text, disambiguation);
        return kind != QLatin1String(text)
                   ? kind
                   : QCoreApplication::translate("QFileDialog", text, disambiguation);
    }

    QMimeType typeByName(const QFileInfo& info) const
    {
        return mimeDatabase_.mimeTypeForFile(info.fileName(), QMimeDatabase::MatchExtension);
    }

    QMimeDatabase mimeDatabase_;
};

// Holds the provider as a child made after the dialog's own model, so that it is deleted after
// the model, which uses it to the end.
class IconsHolder : public QObject
{
public:
    using QObject::QObject;
    NameOnlyIcons icons;
};

// The folder of `path`, or the nearest folder above it that exists.
QString existingFolderOf(const QString& path)
{
    const QByteArray folder = nearestExistingFolder(QFile::encodeName(path));
    return folder.isEmpty() ? QStringLiteral("/") : QFile::decodeName(folder);
}

// Whether saving to `path` may go on: the file that the save writes there (`extension` appended as
// the save rules do) is no regular file yet, or the user agrees to replace it. Asked as Qt's own
// dialog asks, in its words from its catalogue, because Qt asks only about the name that the
// dialog hands back, which the save may lengthen. Anything but a regular file is left to the
// save, which refuses it with its reason.
bool replaceAgreed(QWidget* parent, const QString& title, const QString& path,
                   const QByteArray& extension)
{
    const QFileInfo written(QFile::decodeName(withExtension(QFile::encodeName(path), extension)));
    if (!written.isFile())
        return true;
    const QString question =
        QCoreApplication::translate("QFileDialog", "%1 already exists.\nDo you want to replace it?")
            .arg(written.fileName());
    return QMessageBox::warning(parent, title, question, QMessageBox::Yes | QMessageBox::No,
                                QMessageBox::No) == QMessageBox::Yes;
}

} // namespace

SaveDialog::SaveDialog(QWidget* parent)
    : QFileDialog(parent)
    , icons_(&(new IconsHolder(this))->icons)
{
    // Before anything is listed: Qt's dialog starts listing its folder when it is created.
    setIconProvider(icons_);
}

SaveDialog::~SaveDialog() = default;

std::optional<SaveDialog::QtWidgets> SaveDialog::qtWidgets() const
{
    // The desktop's dialog hides Qt's, which exists all the same.
    if (testAttribute(Qt::WA_DontShowOnScreen))
        return std::nullopt;
    const QtWidgets qt{findChild<QLineEdit*>(QStringLiteral("fileNameEdit")),
                       findChild<QListView*>(QStringLiteral("listView")),
                       findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"))};
    if (!qt.fileName || !qt.list || !qt.buttons)
        return std::nullopt;
    return qt;
}

bool SaveDialog::execute()
{
    QString offer = fileName_;
    for (;;) {
        chosen_.clear();
        prepared_ = false;
        if (const auto qt = qtWidgets())
            prepareWidgets(*qt);
        else if (!offer.isEmpty())
            selectFile(offer); // the desktop's dialog opens on it
        if (exec() != QDialog::Accepted)
            return false;
        const QString chosen = chosen_.isEmpty() ? selectedFiles().value(0) : chosen_;
        if (chosen.isEmpty())
            return false;
        // Our accept() asked about the file written; the desktop's dialog (or Qt's own accept)
        // asked only about the name handed back, and is opened again on it when the file that
        // the save writes is not to be replaced.
        const QByteArray name = QFile::encodeName(chosen);
        if (!chosen_.isEmpty() || withExtension(name, extension_) == name ||
            replaceAgreed(parentWidget(), windowTitle(), chosen, extension_)) {
            fileName_ = chosen;
            return true;
        }
        offer = chosen;
    }
}

void SaveDialog::prepareWidgets(const QtWidgets& qt)
{
    QLineEdit* field = qt.fileName;
    prepared_ = true;
    if (iconProvider() != icons_) {
        // Qt's dialog was made only when the desktop's could not be shown.
        setIconProvider(icons_);
    }
    if (!fileName_.isEmpty())
        setDirectory(existingFolderOf(fileName_));
    QListView* view = qt.list;
    {
        // Qt selects an existing file named in the field and then writes its bare name over the
        // field: the field is to show the path exactly, and selects nothing by itself.
        const QSignalBlocker quiet(view->selectionModel());
        field->setText(fileName_);
        view->selectionModel()->clear();
    }
    field->selectAll();
    offered_ = fileName_;
    keepSaveButtonUsable(qt);
}

void SaveDialog::keepSaveButtonUsable(const QtWidgets& qt)
{
    QLineEdit* field = qt.fileName;
    QPushButton* save = qt.buttons->button(QDialogButtonBox::Save);
    if (!save || field->property("verlaxoKeepsSaveUsable").toBool())
        return;
    field->setProperty("verlaxoKeepsSaveUsable", true);
    // Connected after Qt's own check, so it has the last word: Qt greys "Save" for a name longer
    // than the folder's file system allows, and then nothing says why. Saving says why.
    const auto update = [this, field, save] {
        runGuarded(this, [&] {
            const QString text = field->text();
            if (!save->isEnabled() && !text.isEmpty() && !QFileInfo(pathFor(text)).isDir())
                save->setEnabled(true);
        });
    };
    connect(field, &QLineEdit::textChanged, save, update);
    update();
}

QString SaveDialog::pathFor(const QString& typed) const
{
    if (typed == u"~" || typed.startsWith(u"~/"))
        return QDir::homePath() + typed.mid(1);
    if (QDir::isAbsolutePath(typed))
        return typed;
    QString folder = directory().absolutePath();
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    return folder + typed;
}

void SaveDialog::accept()
{
    runGuarded(this, [this] {
        const auto qt = qtWidgets();
        if (!qt || !prepared_) {
            QFileDialog::accept();
            return;
        }
        const QString text = qt->fileName->text();
        if (text.isEmpty())
            return;
        const bool unchanged = text == offered_;
        const QString path = unchanged ? offered_ : pathFor(text);

        // A folder selected in the list, or typed, is opened rather than saved to, by Qt.
        bool folderChosen = !unchanged && QFileInfo(path).isDir();
        for (const QModelIndex& row : qt->list->selectionModel()->selectedRows()) {
            if (QFileInfo(row.data(QFileSystemModel::FilePathRole).toString()).isDir())
                folderChosen = true;
        }
        if (folderChosen) {
            QFileDialog::accept();
            return;
        }
        // No keeps the dialog open, as in Qt's own.
        if (!replaceAgreed(this, windowTitle(), path, extension_))
            return;
        chosen_ = path;
        QDialog::accept();
    });
}

void SaveDialog::showEvent(QShowEvent* event)
{
    QFileDialog::showEvent(event);
    runGuarded(this, [this] {
        if (const auto qt = qtWidgets(); qt && !prepared_)
            prepareWidgets(*qt);
    });
}

namespace {

// No Q_OBJECT, as SaveDialog: the desktop's dialog is offered to it all the same.
class FolderDialog : public QFileDialog
{
public:
    FolderDialog(QWidget* window, const QString& title, bool mayBeMissing)
        : QFileDialog(window, title)
        , mayBeMissing_(mayBeMissing)
    {
    }

protected:
    void accept() override
    {
        // Qt's own dialog says "Directory not found" for a folder typed that is still to be
        // made; the desktop's hands back only what it let through.
        if (mayBeMissing_ && usingQtWidgets() && missing(selectedFiles().value(0))) {
            QDialog::accept();
            return;
        }
        QFileDialog::accept();
    }

    void showEvent(QShowEvent* event) override
    {
        if (mayBeMissing_ && usingQtWidgets())
            keepOpenUsable();
        QFileDialog::showEvent(event);
    }

private:
    // The desktop's dialog hides Qt's, which exists all the same.
    bool usingQtWidgets() const { return !testAttribute(Qt::WA_DontShowOnScreen); }

    static bool missing(const QString& path)
    {
        const QFileInfo info(path);
        return !path.isEmpty() && !info.isSymLink() && !info.exists();
    }

    // Connected after Qt's own check, so it has the last word: Qt greys its button for a folder
    // that does not exist.
    void keepOpenUsable()
    {
        auto* field = findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        auto* buttons = findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
        QPushButton* open = buttons ? buttons->button(QDialogButtonBox::Open) : nullptr;
        if (!field || !open || watching_)
            return;
        watching_ = true;
        connect(field, &QLineEdit::textChanged, open, [this, open] {
            runGuarded(this, [&] {
                if (!open->isEnabled() && missing(selectedFiles().value(0)))
                    open->setEnabled(true);
            });
        });
    }

    bool mayBeMissing_;
    bool watching_ = false;
};

} // namespace

QFileDialog* folderDialog(QFileDialog*& dialog, QWidget* window, const QString& title,
                          const QString& name, const FolderChoice& choice)
{
    if (!dialog) {
        dialog = new FolderDialog(window, title, choice.mayBeMissing);
        dialog->setObjectName(name);
        dialog->setFileMode(QFileDialog::Directory);
        if (choice.files.isEmpty()) {
            dialog->setOption(QFileDialog::ShowDirsOnly);
        } else {
            // Before anything is listed, as in SaveDialog: files are listed now.
            dialog->setIconProvider(&(new IconsHolder(dialog))->icons);
            dialog->setNameFilter(choice.files);
        }
        dialog->setAcceptMode(QFileDialog::AcceptOpen);
        dialog->setWindowModality(Qt::WindowModal);
    }
    return dialog;
}

QFileDialog* openFileDialog(QFileDialog*& dialog, QWidget* window, const QString& title,
                            const QString& name)
{
    if (!dialog) {
        dialog = new QFileDialog(window, title);
        // Before anything is listed, as in SaveDialog.
        dialog->setIconProvider(&(new IconsHolder(dialog))->icons);
        dialog->setObjectName(name);
        dialog->setFileMode(QFileDialog::ExistingFile);
        dialog->setAcceptMode(QFileDialog::AcceptOpen);
        dialog->setWindowModality(Qt::WindowModal);
        dialog->setSizeGripEnabled(true);
    }
    return dialog;
}
