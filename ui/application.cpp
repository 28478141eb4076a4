/*
 * Runs the program around one application object: title, icon, translations, main window and the
 * boxes that report failures and notices. A failure that leaves an event handler is caught in
 * notify, and the editor's failures come in through guardedFailure; both paths meet in
 * HandleException, which opens a box unless the failure is a silent one. ShowLastResort stands
 * apart from that path and needs neither the derived title nor an owner window.
 */
#include "application.h"
#include "guard.h"

#include "editor/editorguard.h"
#include "messagebox.h"

#include "base/exceptions.h"
#include "signature/signatureworkers.h"

#include "verlaxo/version.h"

#include <QFileInfo>
#include <QIcon>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include <cstdio>

namespace {

QWidget* ownerWindow()
{
    // No window is active while another program has the focus; the main form then owns the box.
    // Before the first CreateForm that is null too, and the box has no owner.
    if (QWidget* active = QApplication::activeWindow())
        return active;
    return TApplication::instance()->mainForm();
}

} // namespace

TApplication::TApplication(int& argc, char** argv)
    : QApplication(argc, argv)
    , title_(titleFor(applicationFilePath()))
{
    setApplicationVersion(QString::fromLatin1(kVerlaxoVersion));
    QIcon icon;
    for (int size : {16, 32, 48, 64, 128, 256})
        icon.addFile(QStringLiteral(":/icons/verlaxo-%1.png").arg(size), QSize(size, size));
    setWindowIcon(icon);
    loadTranslations();
    // A failure inside a text box is shown as any other of the window's.
    editor::setFailureHandler(guardedFailure);
}

TApplication::~TApplication()
{
    // The windows go first, while the signature workers and the failure handler still exist. The
    // handler is cleared last because guardedFailure reaches this object through instance().
    mainForm_.reset();
    signatureThreads_.reset();
    editor::setFailureHandler({});
}

SignatureWorkers& TApplication::signatureThreads()
{
    // One thread: only the latest document's check counts.
    if (!signatureThreads_)
        signatureThreads_ = std::make_unique<SignatureWorkers>(1);
    return *signatureThreads_;
}

void TApplication::loadTranslations()
{
    // Qt keeps plain pointers to installed translators, so they are taken out before clear()
    // destroys them.
    for (const auto& translator : translators_)
        removeTranslator(translator.get());
    translators_.clear();
    const QLocale locale;
    const auto install = [&](const QString& name, const QString& folder) {
        auto translator = std::make_unique<QTranslator>();
        // A catalogue that does not load is destroyed on return and never installed; the false
        // result lets the caller try another one.
        if (!translator->load(locale, name, QStringLiteral("_"), folder))
            return false;
        installTranslator(translator.get());
        translators_.push_back(std::move(translator));
        return true;
    };
    // Debian's qt6-translations-l10n: "qt_<language>" gathers the catalogues of all Qt modules
    // and fails when one of them is missing; qtbase's alone covers what the tool shows.
    const QString qtFolder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    if (!install(QStringLiteral("qt"), qtFolder))
        install(QStringLiteral("qtbase"), qtFolder);
    // Qt asks the translator installed last first, so the tool's own texts win over Qt's where
    // both have one.
    install(QStringLiteral("verlaxo"), QStringLiteral(":/i18n"));
}

TApplication* TApplication::instance()
{
    // The cast is unchecked: it holds only while the program's application object is a
    // TApplication. Without one the result is null.
    return static_cast<TApplication*>(QCoreApplication::instance());
}

QString TApplication::titleFor(const QString& executablePath)
{
    QString name = executablePath.left(255);
    // With no slash lastIndexOf gives -1, and mid(0) keeps the whole name.
    // "/usr/bin/VerLAXO.bin.1" becomes "VerLAXO.bin.1", then "VerLAXO" at the first dot, then
    // "Verlaxo".
    name = name.mid(name.lastIndexOf(QLatin1Char('/')) + 1);
    if (const qsizetype dot = name.indexOf(QLatin1Char('.')); dot >= 0)
        name.truncate(dot);
    return name.left(1) + name.mid(1).toLower();
}

void TApplication::Initialize()
{
    // The desktop entry of that name gives the taskbar its icon and name.
    setDesktopFileName(QStringLiteral("verlaxo"));
}

int TApplication::Run()
{
    startingUp_ = false;
    if (mainForm_)
        mainForm_->show();
    return exec();
}

void TApplication::HandleException(QObject*) noexcept
{
    try {
        // Inside the try because this function is noexcept: a failure while describing or showing
        // the first one would otherwise end the program.
        const FailureDescription failure = describeCurrentException();
        if (!failure.silent)
            ShowException(failure.shown);
    } catch (...) {
        // The failure box itself failed (no memory even for it): say it where still possible.
        std::fputs("verlaxo: a failure could not be shown\n", stderr);
    }
}

void TApplication::ShowException(const QString& message)
{
    MessageBox box(QMessageBox::Critical, title_, withFinalStop(message), ownerWindow());
    box.exec();
}

bool TApplication::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        // Still inside the catch block, as HandleException needs the failure in flight. The false
        // result tells Qt that the event was not handled.
        HandleException(receiver);
        return false;
    }
}

QString TApplication::lastResortText(const QString& className, const void* address,
                                     const QString& message)
{
    // The running executable, read where the application object is not needed for it.
    const QString module =
        QFileInfo(QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget()).fileName();
    // All three values go in with one arg call, so a "%1" inside a class name is not replaced in
    // turn. The address is padded and upper-cased on its own: 0x4a10 gives 0000000000004A10.
    QString text =
        QStringLiteral("Exception %1 in module %2 at %3.\r\n")
            .arg(className, module,
                 QStringLiteral("%1").arg(quintptr(address), 16, 16, QLatin1Char('0')).toUpper());
    text += message;
    if (!message.isEmpty() && !message.endsWith(QLatin1Char('.')))
        text += QLatin1Char('.');
    return text + QStringLiteral("\r\n");
}

int TApplication::ShowLastResort()
{
    // The silent mark is not looked at here, so even a silent failure is shown.
    const FailureDescription failure = describeCurrentException();
    MessageBox box(QMessageBox::Critical, QStringLiteral("Application Error"),
                   lastResortText(failure.className, failure.address, failure.message), nullptr);
    box.exec();
    return 1;
}

void guardedFailure(QObject* sender) noexcept
{
    TApplication::instance()->HandleException(sender);
}

namespace {

void showNoticeBox(QMessageBox::Icon icon, const QString& text)
{
    MessageBox box(icon, TApplication::instance()->title(), text, ownerWindow(), true);
    box.exec();
}

} // namespace

void ShowNotice(const QString& text)
{
    showNoticeBox(QMessageBox::NoIcon, text);
}

void ShowWarning(const QString& text)
{
    showNoticeBox(QMessageBox::Warning, text);
}
