// Starts the window as the program does and, once it is on the screen, prints two lines, then
// closes it:
//   area X Y W H frame X Y W H client W H converter X Y W H
//   dialog TITLE
// the screen's work area, the window with its frame, its client size and "Converter" on the
// screen; and the title of the save dialog, in the language that start-up chose.

#include "ui/application.h"
#include "ui/savedialog.h"
#include "ui/startup.h"
#include "ui/uMain.h"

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

} // namespace

int main(int argc, char** argv)
{
    TApplication application(argc, argv);
    TFormDescompressao* form = nullptr;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (!form || !form->windowHandle() || !form->windowHandle()->isExposed())
            return;
        poll.stop();
        const QRect converter(form->btnConverter->mapToGlobal(QPoint(0, 0)),
                              form->btnConverter->size());
        const QString line = QStringLiteral("area %1 frame %2 client %3 %4 converter %5\n"
                                            "dialog %6\n")
                                 .arg(rect(form->screen()->availableGeometry()))
                                 .arg(rect(form->frameGeometry()))
                                 .arg(form->width())
                                 .arg(form->height())
                                 .arg(rect(converter))
                                 .arg(form->SaveDialog1->windowTitle());
        std::fputs(line.toUtf8().constData(), stdout);
        form->close();
    });
    poll.start();
    return startUp(application, [&] { application.CreateForm(form); });
}
