// The window with a large document, against a stock QPlainTextEdit showing the same text.
//   window_bench SIZE_MB single|lines verlaxo|stock
// Prints one line of JSON: milliseconds for each step and the process's peak memory in KiB.
// One process per case, so that the peak memory is that case's own.
//
//   window_bench SIZE_MB single|lines exact|formatted
// The reading view instead: after Converter, "Formatar" switched on (or not), then the event loop
// run until the background work (formatting, the colouring pass) is over, with a timer posted
// every 10 ms: the time to the first formatted screen, to the end of the work, the worst
// lateness of the timer, and the peak memory.
//
//   window_bench SIZE_MB single|lines closing
// Closing the window with signature checks asked for: Converter pressed 5 times, the event loop
// run 20 ms after each so that each document's check starts; then the time the window takes to
// close.
//
//   window_bench list RESPONSE_FILE [sorted]
// A distribution response's list: the text of RESPONSE_FILE (make_response, make_signed_response)
// converted, then the event loop run until every row is filled in the background, with a timer
// posted every 10 ms: the time until the list and the first document are shown, until the list
// is filled, the worst lateness of the timer while it fills, and the peak memory. "sorted": the
// list sorted by its total (descending) as soon as it is shown, so that every filled row moves.
//
//   window_bench visualize [ITEMS] [nopdf]
// The reading view of an authorised NF-e of ITEMS items (990 unless told; benchNfe), converted
// and left until its text is coloured. Then, each until the view that comes is painted, with a
// timer posted every 10 ms: Visualizar checked (the reading made on its worker and shown: the
// first screen, and the worst lateness of the timer meanwhile); Visualizar off (the exact view),
// on again, Formatar on (the formatted view), Visualizar again. Then the PDF as "Exportar PDF…"
// makes it, without its dialogs, into a temporary file: printedReading, layOutPages and
// paintPages timed apart, and its pages ("nopdf": none). The peak memory once converted, before
// the PDF and after it.

#include "inputs.h"

#include "conversion/codepage.h"
#include "conversion/decoding.h"
#include "ui/application.h"
#include "ui/documentview.h"
#include "ui/editor/textbox.h"
#include "ui/readingprint.h"
#include "ui/readingview.h"
#include "ui/responsemodel.h"
#include "ui/responseview.h"
#include "ui/uMain.h"

#include <QCheckBox>
#include <QClipboard>
#include <QElapsedTimer>
#include <QFile>
#include <QPdfWriter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <QWidget>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <sys/resource.h>

namespace {

double elapsedMs(QElapsedTimer& clock)
{
    const double ms = double(clock.nsecsElapsed()) / 1e6;
    clock.restart();
    return ms;
}

// The events that the last step posted are handled and `widget` is painted now. Timers are
// left alone: idle work (wrapping the rest of a document) is not the step's.
void settle(QWidget* widget)
{
    QCoreApplication::sendPostedEvents();
    widget->repaint();
}

long peakKiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

double cpuMs()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

// Runs the event loop until `done`, with a timer every 10 ms: gives how late the latest tick came
// at worst after the one before.
double worstLatenessUntil(const std::function<bool()>& done)
{
    double worstLate = 0;
    QElapsedTimer tick;
    tick.start();
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        worstLate = std::max(worstLate, double(tick.nsecsElapsed()) / 1e6 - 10.0);
        tick.restart();
    });
    ticker.start(10);
    while (!done())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return worstLate;
}

// The reading view's figures (see the top of the file).
int readingCase(double megabytes, bool lines, bool formatted, char** argv)
{
    QStandardPaths::setTestModeEnabled(true); // the user's remembered choices stay untouched
    int appArgc = 1;
    TApplication app(appArgc, argv);
    const QByteArray xml = benchXml(qsizetype(megabytes * (1 << 20)), lines);
    TFormDescompressao window;
    window.chkFormatar->setChecked(false);
    window.show();
    if (!QTest::qWaitForWindowExposed(&window))
        return 1;
    window.texto->setText(QString::fromLatin1(gzip6(xml).toBase64()));
    QTest::mouseClick(window.btnConverter, Qt::LeftButton);
    settle(window.resultado->viewport());
    DocumentView* view = window.documentView();

    QElapsedTimer clock;
    clock.start();
    const double cpuBefore = cpuMs();
    if (formatted)
        window.chkFormatar->setChecked(true);
    settle(window.resultado->viewport());
    const double firstScreen = double(clock.nsecsElapsed()) / 1e6;

    const double worstLate = worstLatenessUntil([view] { return !view->isBusy(); });
    const double whole = double(clock.nsecsElapsed()) / 1e6;
    const double cpu = cpuMs() - cpuBefore;
    std::printf("{\"view\": \"%s\", \"megabytes\": %g, \"shape\": \"%s\", \"document\": %lld, "
                "\"first_screen_ms\": %.1f, \"background_ms\": %.1f, \"background_cpu_ms\": %.1f, "
                "\"worst_late_ms\": %.1f, \"peak_kib\": %ld, \"shown\": %lld}\n",
                formatted ? "formatted" : "exact", megabytes, lines ? "lines" : "single",
                (long long)xml.size(), firstScreen, whole, cpu, worstLate, peakKiB(),
                (long long)window.resultado->text().size());
    return 0;
}

// Closing with checks asked for (see the top of the file).
int closingCase(double megabytes, bool lines, char** argv)
{
    QStandardPaths::setTestModeEnabled(true);
    int appArgc = 1;
    TApplication app(appArgc, argv);
    const QByteArray xml = benchXml(qsizetype(megabytes * (1 << 20)), lines);
    auto* window = new TFormDescompressao;
    window->show();
    if (!QTest::qWaitForWindowExposed(window))
        return 1;
    window->texto->setText(QString::fromLatin1(gzip6(xml).toBase64()));
    constexpr int kConversions = 5;
    for (int i = 0; i < kConversions; ++i) {
        QTest::mouseClick(window->btnConverter, Qt::LeftButton);
        QElapsedTimer running;
        running.start();
        while (running.elapsed() < 20)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    QElapsedTimer clock;
    clock.start();
    delete window;
    std::printf("{\"megabytes\": %g, \"shape\": \"%s\", \"conversions\": %d, "
                "\"close_ms\": %.1f}\n",
                megabytes, lines ? "lines" : "single", kConversions,
                double(clock.nsecsElapsed()) / 1e6);
    return 0;
}

// A response's list (see the top of the file).
int listCase(const char* file, bool sorted, char** argv)
{
    QStandardPaths::setTestModeEnabled(true);
    int appArgc = 1;
    TApplication app(appArgc, argv);
    QFile input(QString::fromLocal8Bit(file));
    if (!input.open(QIODevice::ReadOnly))
        return 1;
    TFormDescompressao window;
    window.resize(1200, 900);
    window.show();
    if (!QTest::qWaitForWindowExposed(&window))
        return 1;
    window.texto->setText(QString::fromUtf8(input.readAll()));
    auto* responses = window.findChild<ResponseView*>();

    QElapsedTimer clock;
    clock.start();
    QTest::mouseClick(window.btnConverter, Qt::LeftButton);
    settle(window.resultado->viewport());
    const double listed = double(clock.nsecsElapsed()) / 1e6;
    if (sorted)
        responses->list->sortByColumn(ResponseModel::Total, Qt::DescendingOrder);

    const double worstLate = worstLatenessUntil([responses] { return responses->isListFilled(); });
    const double filled = double(clock.nsecsElapsed()) / 1e6;
    std::printf("{\"documents\": %d, \"sorted\": %s, \"listed_ms\": %.1f, \"filled_ms\": %.1f, "
                "\"worst_late_ms\": %.1f, \"peak_kib\": %ld}\n",
                responses->count(), sorted ? "true" : "false", listed, filled, worstLate,
                peakKiB());
    return 0;
}

// Notes when `watched`, or a widget inside it, is painted while `watched` is shown.
class PaintWatch : public QObject
{
public:
    explicit PaintWatch(QWidget* watched)
        : watched_(watched)
    {
        QCoreApplication::instance()->installEventFilter(this);
    }

    // Forgets the paints so far: the next one counts.
    void expect() { painted_ = false; }
    bool painted() const { return painted_; }

protected:
    bool eventFilter(QObject* object, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && watched_->isVisible()) {
            auto* widget = static_cast<QWidget*>(object);
            if (widget == watched_ || watched_->isAncestorOf(widget))
                painted_ = true;
        }
        return false;
    }

private:
    QWidget* watched_;
    bool painted_ = false;
};

// A reading of an NF-e (see the top of the file).
int visualizeCase(int items, bool pdf, char** argv)
{
    QStandardPaths::setTestModeEnabled(true);
    int appArgc = 1;
    TApplication app(appArgc, argv);
    const QByteArray xml = benchNfe(items);
    TFormDescompressao window;
    window.chkFormatar->setChecked(false);
    window.chkVisualizar->setChecked(false);
    window.show();
    if (!QTest::qWaitForWindowExposed(&window))
        return 1;
    window.texto->setText(QString::fromLatin1(gzip6(xml).toBase64()));
    QTest::mouseClick(window.btnConverter, Qt::LeftButton);
    DocumentView* document = window.documentView();
    worstLatenessUntil([document] { return document->document() && !document->isBusy(); });
    QTest::qWait(200); // the summary's and the signature's lines
    const long convertedPeak = peakKiB();

    ReadingView* reading = window.readingView();
    PaintWatch readingPainted(reading);
    PaintWatch textPainted(window.resultado);
    const auto readingShown = [&] {
        return readingPainted.painted() && reading->isVisible() && reading->hasReading();
    };
    const auto textShown = [&] {
        return textPainted.painted() && !reading->isVisible() && window.resultado->isVisible();
    };
    // The time from `toggle` until `shown`, and the worst lateness of the timer meanwhile.
    QElapsedTimer clock;
    const auto switchTo = [&](QCheckBox* box, PaintWatch& watch, const std::function<bool()>& shown,
                              double* worstLate = nullptr) {
        watch.expect();
        clock.start();
        QTest::mouseClick(box, Qt::LeftButton);
        const double late = worstLatenessUntil(shown);
        const double ms = double(clock.nsecsElapsed()) / 1e6;
        if (worstLate)
            *worstLate = late;
        return ms;
    };
    double readingLate = 0;
    const double firstScreen =
        switchTo(window.chkVisualizar, readingPainted, readingShown, &readingLate);
    const double toExact = switchTo(window.chkVisualizar, textPainted, textShown);
    const double exactToReading = switchTo(window.chkVisualizar, readingPainted, readingShown);
    const double toFormatted = switchTo(window.chkFormatar, textPainted,
                                        [&] { return textShown() && document->isFormatted(); });
    const double formattedToReading = switchTo(window.chkVisualizar, readingPainted, readingShown);
    const long peak = peakKiB();

    double built = 0, laidOut = 0, painted = 0;
    int pages = 0;
    qint64 pdfBytes = 0;
    if (pdf) {
        QTemporaryFile file;
        if (!file.open())
            return 1;
        clock.start();
        {
            const std::unique_ptr<QTextDocument> printed =
                printedReading(reading->reading(), reading->text(), reading->readers());
            built = elapsedMs(clock);
            QPdfWriter writer(&file);
            pages = layOutPages(*printed, writer);
            laidOut = elapsedMs(clock);
            paintPages(*printed, writer,
                       printedFrame(reading->reading(), document->signatureLabel()->fullText()));
        }
        painted = elapsedMs(clock);
        pdfBytes = file.size();
    }
    std::printf(
        "{\"items\": %d, \"document\": %lld, \"first_screen_ms\": %.1f, "
        "\"worst_late_ms\": %.1f, \"to_exact_ms\": %.1f, \"exact_to_reading_ms\": %.1f, "
        "\"to_formatted_ms\": %.1f, \"formatted_to_reading_ms\": %.1f, "
        "\"converted_peak_kib\": %ld, \"peak_kib\": %ld, \"pdf_ms\": %.1f, \"pdf_build_ms\": %.1f, "
        "\"pdf_layout_ms\": %.1f, \"pdf_paint_ms\": %.1f, \"pdf_pages\": %d, "
        "\"pdf_bytes\": %lld, \"pdf_peak_kib\": %ld}\n",
        items, (long long)xml.size(), firstScreen, readingLate, toExact, exactToReading,
        toFormatted, formattedToReading, convertedPeak, peak, built + laidOut + painted, built,
        laidOut, painted, pages, (long long)pdfBytes, peakKiB());
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if ((argc == 3 || argc == 4) && QByteArray(argv[1]) == "list") {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return listCase(argv[2], argc == 4 && QByteArray(argv[3]) == "sorted", argv);
    }
    if (argc >= 2 && argc <= 4 && QByteArray(argv[1]) == "visualize") {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        const int items = argc >= 3 && QByteArray(argv[2]) != "nopdf" ? std::atoi(argv[2]) : 990;
        return visualizeCase(items, QByteArray(argv[argc - 1]) != "nopdf", argv);
    }
    if (argc < 4) {
        std::fputs(
            "usage: window_bench SIZE_MB single|lines verlaxo|stock|exact|formatted|closing\n"
            "       window_bench list RESPONSE_FILE [sorted]\n"
            "       window_bench visualize [ITEMS] [nopdf]\n",
            stderr);
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    const double megabytes = std::atof(argv[1]);
    const bool lines = QByteArray(argv[2]) == "lines";
    const bool stock = QByteArray(argv[3]) == "stock";
    if (QByteArray(argv[3]) == "closing")
        return closingCase(megabytes, lines, argv);
    if (QByteArray(argv[3]) == "exact" || QByteArray(argv[3]) == "formatted")
        return readingCase(megabytes, lines, QByteArray(argv[3]) == "formatted", argv);
    int appArgc = 1;
    TApplication app(appArgc, argv);

    QString base64;
    qsizetype documentSize = 0;
    {
        const QByteArray xml = benchXml(qsizetype(megabytes * (1 << 20)), lines);
        documentSize = xml.size();
        base64 = QString::fromLatin1(gzip6(xml).toBase64());
    }

    TFormDescompressao window;
    // The stock box stands where `resultado` stands, set up the same way.
    QPlainTextEdit* plain = nullptr;
    QPlainTextEdit* plainInput = nullptr;
    if (stock) {
        plain = new QPlainTextEdit(&window);
        plain->setGeometry(window.resultado->geometry());
        plain->setFont(window.resultado->font());
        plain->setReadOnly(true);
        plain->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        plain->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        window.resultado->hide();
        plainInput = new QPlainTextEdit(&window);
        plainInput->setGeometry(window.texto->geometry());
        plainInput->setFont(window.texto->font());
        window.texto->hide();
    }
    window.show();
    if (!QTest::qWaitForWindowExposed(&window))
        return 1;
    QWidget* input = stock ? static_cast<QWidget*>(plainInput) : window.texto;
    QWidget* result = stock ? static_cast<QWidget*>(plain) : window.resultado;
    QWidget* resultView = stock ? plain->viewport() : window.resultado->viewport();

    QElapsedTimer clock;
    QGuiApplication::clipboard()->setText(base64);
    input->setFocus();
    clock.start();
    QTest::keyClick(input, Qt::Key_V, Qt::ControlModifier);
    settle(input);
    const double paste = elapsedMs(clock);
    const qsizetype pasted = stock ? plainInput->toPlainText().size() : window.texto->text().size();
    clock.restart();

    // From the press of "Converter" until the result is shown and painted.
    if (stock) {
        QString text;
        {
            const ByteBuffer bytes = decodeBase64Gzip(QStringView(base64)).document;
            text = CodePage::system().decode(bytes.data(), bytes.size());
        }
        plain->setPlainText(text);
    } else {
        QTest::mouseClick(window.btnConverter, Qt::LeftButton);
    }
    settle(resultView);
    const double convert = elapsedMs(clock);

    window.resize(window.width() + 100, window.height());
    settle(resultView);
    const double resize = elapsedMs(clock);

    result->setFocus();
    QTest::keyClick(result, Qt::Key_End, Qt::ControlModifier);
    settle(resultView);
    const double scrollToEnd = elapsedMs(clock);

    QTest::keyClick(result, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(result, Qt::Key_C, Qt::ControlModifier);
    settle(resultView);
    const double selectCopy = elapsedMs(clock);
    const qsizetype copied = QGuiApplication::clipboard()->text().size();

    std::printf("{\"widget\": \"%s\", \"megabytes\": %g, \"shape\": \"%s\", \"document\": %lld, "
                "\"paste_ms\": %.1f, \"convert_ms\": %.1f, \"resize_ms\": %.1f, "
                "\"scroll_end_ms\": %.1f, \"select_copy_ms\": %.1f, \"peak_kib\": %ld, "
                "\"pasted\": %lld, \"copied\": %lld}\n",
                stock ? "stock" : "verlaxo", megabytes, lines ? "lines" : "single",
                (long long)documentSize, paste, convert, resize, scrollToEnd, selectCopy, peakKiB(),
                (long long)pasted, (long long)copied);
    return 0;
}
