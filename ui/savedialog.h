#pragma once

// The save-file dialog of the window: the desktop's own where the platform theme offers one, Qt's
// otherwise. It opens on the path confirmed last and hands back the path that its name field
// showed when it was confirmed, nothing else.

#include <QFileDialog>
#include <QString>

#include <optional>

class QAbstractFileIconProvider;
class QDialogButtonBox;
class QLineEdit;
class QListView;
class QShowEvent;

// No Q_OBJECT on purpose: Qt offers the desktop's dialog only to QFileDialog itself or to a
// subclass whose meta-object is QFileDialog's.
class SaveDialog : public QFileDialog
{
public:
    explicit SaveDialog(QWidget* parent = nullptr);
    ~SaveDialog() override;

    // What the save appends to a name without it (".xml" unless told): the file whose
    // replacement is asked about is the name with it.
    void setExtension(const QByteArray& extension) { extension_ = extension; }

    // The dialog's file name: empty at first; after each confirmed run, the full path chosen.
    const QString& fileName() const { return fileName_; }

    // Runs the dialog modally. In Qt's dialog the name field starts with fileName() exactly
    // (empty before any confirmation), whatever was typed in a cancelled run, and the list shows
    // that path's folder or, when it is gone, its nearest folder that exists.
    // Confirmed (true): fileName() becomes
    // - the field's text unchanged, when it still shows what it opened with;
    // - otherwise the typed path, taken from the folder shown when it is relative; a name that
    //   the file system will refuse (a part longer than it allows) is handed back too, so that
    //   the save reports why instead of the dialog refusing silently;
    // - in the desktop's dialog, the path that it returns.
    // A typed name of an existing folder opens that folder instead, as in any save dialog.
    // Before a regular file would be replaced, the file that the save writes (the name with
    // ".xml" appended as the save rules do, through a symbolic link), the dialog asks in Qt's
    // own words whether to replace it; No keeps it open (the desktop's is opened again on the
    // name), Yes confirms.
    // Cancelled (false): fileName() is unchanged.
    bool execute();

    // The parts of Qt's own dialog that the tool works on, found by the object names that Qt
    // gives them. Empty while the desktop's dialog is in use, and also when any part is not
    // found: a Qt that renamed one makes the dialog plain Qt's again (the test of this accessor
    // then fails) rather than half-prepared.
    struct QtWidgets
    {
        QLineEdit* fileName;
        QListView* list;
        QDialogButtonBox* buttons;
    };
    std::optional<QtWidgets> qtWidgets() const;

protected:
    void accept() override;
    void showEvent(QShowEvent* event) override;

private:
    void prepareWidgets(const QtWidgets& qt);
    QString pathFor(const QString& typed) const;
    void keepSaveButtonUsable(const QtWidgets& qt);

    QString fileName_;
    QByteArray extension_ = ".xml";
    QString offered_; // what the name field showed when the dialog opened
    QString chosen_;  // set when Qt's dialog is confirmed
    bool prepared_ = false;
    QAbstractFileIconProvider* icons_; // owned by a child of the dialog
};

// What a folder dialog lists and takes.
struct FolderChoice
{
    // The files that it lists beside the folders (name filters, as "Certificados (*.pem)"), to
    // show what a folder holds; empty: folders only. Only a folder is chosen either way.
    QString files;
    // A folder typed that does not exist yet is chosen all the same, for the caller to make (Qt's
    // own dialog refuses it otherwise).
    bool mayBeMissing = false;
};

// A window-modal dialog that picks a folder, with `title` and `name` (its object name), for
// `window`, as `choice` says; the desktop's own where the platform theme offers one. Made when
// first asked for (`dialog` null until then): a file dialog lists its folder as soon as it
// exists, work that would otherwise come in the middle of a conversion.
QFileDialog* folderDialog(QFileDialog*& dialog, QWidget* window, const QString& title,
                          const QString& name, const FolderChoice& choice = {});

// A window-modal dialog that picks an existing file to open, with `title` and `name` (its object
// name), for `window`, its list telling files by their names alone as SaveDialog's does; the
// desktop's own where the platform theme offers one. Made when first asked for, as folderDialog.
QFileDialog* openFileDialog(QFileDialog*& dialog, QWidget* window, const QString& title,
                            const QString& name);
