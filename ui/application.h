#pragma once

// The application object: start-up, the title, the central display of failures, the notice box.

#include <QApplication>
#include <QString>
#include <QWidget>

#include <memory>
#include <utility>
#include <vector>

class QTranslator;
class SignatureWorkers;

class TApplication : public QApplication
{
    Q_OBJECT

public:
    TApplication(int& argc, char** argv);
    ~TApplication() override;

    static TApplication* instance();

    // The application title: the executable's file name up to its first full stop, every
    // character after the first lower-cased. Derived once, when the object is created.
    const QString& title() const { return title_; }
    static QString titleFor(const QString& executablePath);

    // Qt's own texts (the save dialog, the boxes' buttons) from Qt's catalogues, and the texts
    // of the tool's widgets beyond the window's Portuguese (the text boxes' menu) from its own,
    // in the language of the default locale: the user's, unless it was set otherwise. English
    // where no catalogue has that language. Replaces what an earlier call installed; called
    // when the object is created. The window's own texts are Portuguese in every locale.
    void loadTranslations();

    // --- Start-up, in this order ---
    void Initialize();
    // Set by the start-up as the original sets it; it has no effect here, where every Linux
    // desktop gives a program's main window its one taskbar entry anyway.
    bool MainFormOnTaskBar = false;
    // Creates a form into `variable`; the first one becomes the main window, owned here. When
    // the creation fails, `variable` is emptied again and the failure goes on.
    template <typename Form> void CreateForm(Form*& variable)
    {
        variable = nullptr;
        auto form = std::make_unique<Form>();
        variable = form.get();
        if (!mainForm_)
            mainForm_ = std::move(form);
        else
            form.release()->setParent(mainForm_.get(), Qt::Window);
    }
    // Shows the main window and runs the event loop until it closes; gives the exit code.
    int Run();
    QWidget* mainForm() const { return mainForm_.get(); }

    // The failure in flight (call from a catch block) goes to ShowException, unless it is of the
    // silent kind (EAbort); then it is dropped and the event loop goes on. Never raises.
    void HandleException(QObject* sender) noexcept;
    // The failure box: the application title, the error icon, `message` with the full-stop
    // rule, one "OK"; returns once it is closed.
    void ShowException(const QString& message);

    // The last line of defence for a failure raised in an event that no handler of the tool
    // guarded (see guard.h).
    bool notify(QObject* receiver, QEvent* event) override;

    // A failure before the event loop runs (call from a catch block): the last-resort box
    // "Application Error" with lastResortText. Gives the exit code, 1.
    int ShowLastResort();
    // "Exception <class> in module <executable> at <address>." CR LF, the message with a "."
    // when it is not empty and does not end in one, CR LF. Needs no application object.
    static QString lastResortText(const QString& className, const void* address,
                                  const QString& message);
    bool isStartingUp() const { return startingUp_; }

    // The thread that checks the windows' signatures, made at the first check. It belongs to the
    // application, not to a window, so that a window closes at once: its checks deliver nothing
    // once it is gone, and a check still running is waited for here, at the end, before
    // OpenSSL's clean-up at the exit.
    SignatureWorkers& signatureThreads();

private:
    QString title_;
    std::vector<std::unique_ptr<QTranslator>> translators_;
    std::unique_ptr<QWidget> mainForm_;
    std::unique_ptr<SignatureWorkers> signatureThreads_;
    bool startingUp_ = true;
};

// The notice box: the application title, `text` unchanged, no icon, one default "OK" that Esc
// also gives; centred on the work area of the owner's screen. Returns once it is closed.
void ShowNotice(const QString& text);

// The same box with the warning icon: for a result that is shown but not whole.
void ShowWarning(const QString& text);
