/*
 * Fills a text box from a file, given by path or dropped on it. A drag is accepted only when
 * droppedFile finds a local path, and the drop looks the path up again.
 */
#include "droppedfile.h"

#include "editor/textbox.h"

#include "files/textfile.h"

#include <QMimeData>
#include <QUrl>

namespace {

// The first local file among what is dragged, if any.
QString droppedFile(const QMimeData* mime)
{
    if (!mime->hasUrls())
        return QString();
    for (const QUrl& url : mime->urls()) {
        if (url.isLocalFile())
            return url.toLocalFile();
    }
    return QString();
}

} // namespace

void openTextFile(TextBox* box, const QString& path)
{
    TextModel& model = box->model();
    // The file is read before replace is entered, so a failure leaves the model untouched.
    model.replace(0, model.size(), readTextFile(path));
}

void openDroppedFiles(TextBox* box)
{
    box->setDropHandler({
        [](const QMimeData* mime) { return !droppedFile(mime).isEmpty(); },
        [box](const QMimeData* mime, qsizetype) { openTextFile(box, droppedFile(mime)); },
    });
}
