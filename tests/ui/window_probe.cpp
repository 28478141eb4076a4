// Starts the window as the program does (with FILE, as `verlaxo FILE` does) and, once it is on
// the screen, prints these lines, then closes it:
//   area X Y W H frame X Y W H client W H converter X Y W H
//   dialog TITLE
//   box X Y W H TEXT
// the screen's work area, the window with its frame, its client size and "Converter" on the
// screen; the title of the save dialog, in the language that start-up chose; and, with FILE,
// the box that opening the file brought, with its frame, as it was first on the screen (the
// window's line is of the same moment).

#include "ui/application.h"
#include "ui/commandline.h"
#include "ui/savedialog.h"
#include "ui/startup.h"
#include "ui/uMain.h"

#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QWindow>

#include <cstdio>

namespace {

QString rect(const QRect& r)
{
    return QStringLiteral("%1 %2 %3 %4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

bool exposed(const QWidget* widget)
{
    return widget && widget->windowHandle() && widget->windowHandle()->isExposed();
}

} // namespace

int main(int argc, char** argv)
{
    TApplication application(argc, argv);
    const QString file = application.arguments().value(1);
    TFormDescompressao* form = nullptr;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (!exposed(form))
            return;
        QString box;
        if (!file.isEmpty()) {
            auto* shown = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            // Exposed, and at its own size: a busy window system can tell of a passing one.
            if (!exposed(shown) || shown->width() < shown->minimumWidth() ||
                shown->height() < shown->minimumHeight() || shown->minimumWidth() <= 1)
                return;
            box = QStringLiteral("box %1 %2\n").arg(rect(shown->frameGeometry()), shown->text());
        }
        poll.stop();
        const QRect converter(form->btnConverter->mapToGlobal(QPoint(0, 0)),
                              form->btnConverter->size());
        const QString lines = QStringLiteral("area %1 frame %2 client %3 %4 converter %5\n"
                                             "dialog %6\n")
                                  .arg(rect(form->screen()->availableGeometry()))
                                  .arg(rect(form->frameGeometry()))
                                  .arg(form->width())
                                  .arg(form->height())
                                  .arg(rect(converter))
                                  .arg(form->SaveDialog1->windowTitle()) +
                              box;
        std::fputs(lines.toUtf8().constData(), stdout);
        if (auto* shown = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
            shown->done(0);
        form->close();
    });
    poll.start();
    return startUp(application, [&] {
        application.CreateForm(form);
        openAtStart(*form, file);
    });
}
