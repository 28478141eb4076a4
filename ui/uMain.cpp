#include "uMain.h"

#include "application.h"
#include "documentview.h"
#include "droppedfile.h"
#include "editor/textbox.h"
#include "findbar.h"
#include "guard.h"
#include "latestresult.h"
#include "linelabel.h"
#include "placement.h"
#include "readingprint.h"
#include "readingsettings.h"
#include "readingview.h"
#include "responseview.h"
#include "savedialog.h"
#include "splithandle.h"

#include "base/blank.h"
#include "conversion/decoding.h"
#include "conversion/documentstream.h"
#include "conversion/utf8.h"
#include "files/documentfile.h"
#include "files/savepath.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QAction>
#include <QBuffer>
#include <QCheckBox>
#include <QFile>
#include <QFontDatabase>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPdfWriter>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QShortcut>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <QWheelEvent>
#include <QWindow>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cmath>

namespace {

// The window's designed size; the controls keep their distances from its edges.
constexpr int kClientWidth = 831;
constexpr int kClientHeight = 446;

QFont tahoma(int pixelSize)
{
    QFont font(QFontDatabase::hasFamily(QStringLiteral("Tahoma"))
                   ? QStringLiteral("Tahoma")
                   : QFontDatabase::systemFont(QFontDatabase::GeneralFont).family());
    font.setPixelSize(pixelSize);
    return font;
}

// The busy cursor while a large document is worked on, put back on every path.
class WaitCursor
{
public:
    WaitCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QGuiApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

// A line below `resultado`'s text, hidden until it has something to say; plain text, as it may
// quote a path.
QLabel* footerLine(const QString& text, const char* name, const QFont& font, TextBox* box)
{
    auto* line = new QLabel(text, box);
    line->setObjectName(QLatin1String(name));
    line->setFont(font);
    line->setTextFormat(Qt::PlainText);
    line->setContentsMargins(4, 2, 4, 2);
    line->setAutoFillBackground(true);
    line->setBackgroundRole(QPalette::ToolTipBase);
    line->setForegroundRole(QPalette::ToolTipText);
    line->hide();
    box->addFooter(line);
    return line;
}

// Screen readers present the window as a frame (Qt's Window role; a plain widget would be a
// filler).
QAccessibleInterface* windowAccessible(const QString& className, QObject* object)
{
    if (className == QLatin1String("TFormDescompressao") && object && object->isWidgetType())
        return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Window);
    return nullptr;
}

void installWindowAccessible()
{
    static const bool installed = [] {
        QAccessible::installFactory(windowAccessible);
        return true;
    }();
    (void)installed;
}

} // namespace

TFormDescompressao::TFormDescompressao(QWidget* parent)
    : QWidget(parent)
    , settingsWrite_(new QTimer(this))
{
    settingsWrite_->setSingleShot(true);
    settingsWrite_->setInterval(400);
    connect(settingsWrite_, &QTimer::timeout, this,
            [this] { runGuarded(this, [this] { writeSettings(); }); });
    installWindowAccessible();
    setObjectName(QStringLiteral("FormDescompressao"));
    setWindowTitle(
        QStringLiteral("Descompressão Zip/GZip em base64 para File. No caso específico para xml"));
    QPalette buttonFace = palette();
    buttonFace.setColor(QPalette::Window, buttonFace.color(QPalette::Button));
    setPalette(buttonFace);
    setAutoFillBackground(true);

    const QFont boxFont = tahoma(11);
    makeBoxes(boxFont);
    makeControls(boxFont, tahoma(13));
    connectCommands();
    connectReading();

    const ReadingSettings settings = loadReadingSettings();
    setZoom(settings.zoomPercent);
    documentView_->setFormatted(settings.formatted);
    // Both remembered on is a file written by hand: Formatar wins, as it came first.
    chkVisualizar->setChecked(settings.visualized && !settings.formatted);
    rememberedTrust_ = settings.trustedCertificates;
    documentView_->setTrustedCertificates(rememberedTrust_);
    listShare_ = settings.listShare;
    responses_->setNamesByKey(settings.namesByKey);
    settingsRead_ = true;

    setTabOrder(texto, btnConverter);
    // A response's list, while shown, between the command and the document it shows.
    QWidget* order[] = {
        btnConverter,     responses_->filter,        responses_->list,         responses_->previous,
        responses_->next, responses_->saveAllButton, responses_->cancelButton, resultado};
    for (size_t i = 0; i + 1 < std::size(order); ++i)
        setTabOrder(order[i], order[i + 1]);
    setTabOrder(resultado, btnSalvar);
    setTabOrder(btnSalvar, chkFormatar);
    setTabOrder(chkFormatar, chkVisualizar);

    resize(kClientWidth, kClientHeight);
    texto->setFocus();
}

TFormDescompressao::~TFormDescompressao()
{
    // A choice still waiting to be written is not lost with the window.
    if (settingsWrite_->isActive())
        writeSettings();
}

void TFormDescompressao::makeBoxes(const QFont& boxFont)
{
    texto = new TextBox(this);
    texto->setObjectName(QStringLiteral("texto"));
    texto->setFont(boxFont);
    openDroppedFiles(texto);

    resultado = new TextBox(this);
    resultado->setObjectName(QStringLiteral("resultado"));
    resultado->setFont(boxFont);
    resultado->setReadOnly(true);
    // Below the text: the markers of a document cut short, of a text changed since and of the
    // file saved, then the find bar (Ctrl+F), each only while shown.
    cutShortMarker_ = footerLine(cutShortMessage(), "cutShortMarker", boxFont, resultado);
    staleMarker_ = footerLine(QStringLiteral("O texto acima mudou desde a conversão; Salvar grava "
                                             "o documento mostrado."),
                              "staleMarker", boxFont, resultado);
    savedMarker_ = footerLine(QString(), "savedMarker", boxFont, resultado);
    new FindBar(resultado);
    // A response's documents as a list above the document, a bar between them.
    responses_ = new ResponseView(this, this);
    listHandle_ = new SplitHandle(this);
    listHandle_->hide();
    documentView_ = new DocumentView(resultado, boxFont);
    readingView_ = new ReadingView(this);
    reading_ = std::make_unique<LatestResult<ReadingFor>>(
        this, [this](const ReadingFor& read) { readingDone(read); });
    readingView_->setFont(boxFont);
    readingView_->hide();
    // A response's document is shown as a conversion's is, but for the marker: the list's message
    // says it.
    connect(responses_, &ResponseView::documentChosen, this,
            [this](const std::shared_ptr<const ShownDocument>& document) {
                // A failure must not unwind through the signal's Qt frames.
                runGuarded(responses_, [&] {
                    documentView_->show(document);
                    cutShortMarker_->hide();
                });
            });
}

void TFormDescompressao::makeControls(const QFont& boxFont, const QFont& labelFont)
{
    btnConverter = new QPushButton(QStringLiteral("Converter"), this);
    btnConverter->setObjectName(QStringLiteral("btnConverter"));
    btnConverter->setFont(boxFont);
    // Enter on a focused button presses it, as Space does.
    btnConverter->setAutoDefault(true);

    SaveDialog1 = new SaveDialog(this);
    SaveDialog1->setObjectName(QStringLiteral("SaveDialog1"));
    SaveDialog1->setAcceptMode(QFileDialog::AcceptSave);
    SaveDialog1->setFileMode(QFileDialog::AnyFile);
    SaveDialog1->setOption(QFileDialog::HideNameFilterDetails);
    SaveDialog1->setNameFilter(QStringLiteral("xml (*.xml)"));
    SaveDialog1->setWindowModality(Qt::WindowModal);
    SaveDialog1->setSizeGripEnabled(true);

    chkFormatar = new QCheckBox(QStringLiteral("Formatar"), this);
    chkFormatar->setObjectName(QStringLiteral("chkFormatar"));
    chkFormatar->setFont(boxFont);

    chkVisualizar = new QCheckBox(QStringLiteral("Visualizar"), this);
    chkVisualizar->setObjectName(QStringLiteral("chkVisualizar"));
    chkVisualizar->setFont(boxFont);
    visualizeAction_ = new QAction(QStringLiteral("Visualizar"), this);
    visualizeAction_->setObjectName(QStringLiteral("visualizeAction"));
    visualizeAction_->setCheckable(true);
    visualizeAction_->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_R));
    visualizeAction_->setShortcutContext(Qt::WindowShortcut);
    // The window holds the shortcut: `resultado` is hidden while the reading is shown.
    addAction(visualizeAction_);
    // In `resultado`'s menu beside Formatar.
    resultado->insertAction(documentView_->chooseTrustAction(), visualizeAction_);
    readingView_->addAction(visualizeAction_);

    Label1 = new QLabel(QStringLiteral("Texto Zip/GZip em base64"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setFont(labelFont);
    Label1->move(8, 5);
    Label1->adjustSize();
    Label1->setBuddy(texto); // names the box for screen readers

    Label2 = new QLabel(QStringLiteral("Resultado"), this);
    Label2->setObjectName(QStringLiteral("Label2"));
    Label2->setFont(labelFont);
    Label2->move(8, 236);
    Label2->adjustSize();
    Label2->setBuddy(resultado);

    btnSalvar = new QPushButton(QStringLiteral("Salvar"), this);
    btnSalvar->setObjectName(QStringLiteral("btnSalvar"));
    btnSalvar->setFont(boxFont);
    btnSalvar->setAutoDefault(true);
}

void TFormDescompressao::connectCommands()
{
    connect(chkFormatar, &QCheckBox::toggled, documentView_->formatAction(), &QAction::setChecked);
    connect(documentView_, &DocumentView::formattedChanged, this, [this](bool on) {
        chkFormatar->setChecked(on);
        saveSettings();
    });
    connect(documentView_, &DocumentView::trustedCertificatesChosen, this,
            [this](const QString& folder) {
                rememberedTrust_ = folder;
                responses_->setTrustedCertificates(folder);
                writeSettings(); // rare, and what every later check relies on
            });
    connect(listHandle_, &SplitHandle::dragged, this, [this](int y) {
        const int room = documentRoom().height();
        if (room > 0)
            listShare_ =
                std::clamp((y - documentRoom().top()) * 1000 / room,
                           ReadingSettings::kMinimumListShare, ReadingSettings::kMaximumListShare);
        placeDocument();
    });
    connect(listHandle_, &SplitHandle::released, this, [this] { saveSettings(); });
    // The list shown or hidden: the document below it takes the room that is left.
    responses_->installEventFilter(this);
    connect(responses_, &ResponseView::namesByKeyChanged, this, [this] { saveSettings(); });
    // Enter on a row of the list: the document is what the user wants to read.
    connect(responses_, &ResponseView::documentWanted, resultado,
            [this] { resultado->setFocus(Qt::OtherFocusReason); });
    connect(btnConverter, &QPushButton::clicked, this,
            [this] { runGuarded(btnConverter, [this] { btnConverterClick(btnConverter); }); });
    connect(btnSalvar, &QPushButton::clicked, this,
            [this] { runGuarded(btnSalvar, [this] { btnSalvarClick(btnSalvar); }); });
    // Only a flag, no comparison: the text may be of hundreds of megabytes.
    connect(texto, &TextBox::textChanged, this, [this] {
        runGuarded(texto, [this] {
            if (documentView_->document())
                staleMarker_->show();
        });
    });

    // The commands from anywhere in the window, the text boxes included.
    for (const QKeySequence& keys :
         {QKeySequence(Qt::CTRL | Qt::Key_Return), QKeySequence(Qt::CTRL | Qt::Key_Enter)})
        connect(new QShortcut(keys, this), &QShortcut::activated, btnConverter,
                &QPushButton::click);
    connect(new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_S), this), &QShortcut::activated,
            btnSalvar, &QPushButton::click);
    connect(new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_O), this), &QShortcut::activated, this,
            [this] { runGuarded(this, [this] { openFile(); }); });
    connect(new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q), this), &QShortcut::activated, this,
            &QWidget::close);

    // Zoom, in both boxes.
    const auto zoomKeys = [this](std::initializer_list<QKeySequence> keys, auto&& change) {
        for (const QKeySequence& key : keys)
            connect(new QShortcut(key, this), &QShortcut::activated, this,
                    [this, change] { runGuarded(this, [&] { setZoom(change(zoom_)); }); });
    };
    zoomKeys({QKeySequence(Qt::CTRL | Qt::Key_Plus), QKeySequence(Qt::CTRL | Qt::Key_Equal)},
             [](int z) { return z + ReadingSettings::kZoomStep; });
    zoomKeys({QKeySequence(Qt::CTRL | Qt::Key_Minus)},
             [](int z) { return z - ReadingSettings::kZoomStep; });
    zoomKeys({QKeySequence(Qt::CTRL | Qt::Key_0)}, [](int) { return 100; });
    texto->viewport()->installEventFilter(this);
    resultado->viewport()->installEventFilter(this);
}

void TFormDescompressao::connectReading()
{
    connect(chkVisualizar, &QCheckBox::toggled, visualizeAction_, &QAction::setChecked);
    connect(visualizeAction_, &QAction::toggled, this, [this](bool on) {
        runGuarded(chkVisualizar, [&] {
            chkVisualizar->setChecked(on);
            if (on)
                chkFormatar->setChecked(false);
            updateReading();
            saveSettings();
        });
    });
    connect(chkFormatar, &QCheckBox::toggled, this, [this](bool on) {
        if (on)
            chkVisualizar->setChecked(false);
    });
    connect(documentView_, &DocumentView::documentShown, this,
            [this] { runGuarded(this, [this] { updateReading(); }); });
    // An event on the shown document's key listed after its reading was shown: shown with it,
    // where the reader was.
    connect(responses_, &ResponseView::eventListed, this, [this](const QString& key) {
        runGuarded(this, [&] {
            if (!readBase_ || !readingView_->hasReading() || key != readBase_->model.accessKey ||
                responses_->eventsOn(key) == linked_)
                return;
            QWidget* focused = focusWidget();
            const bool hadFocus = focused && readingView_->isAncestorOf(focused);
            const int scrolled = readingView_->verticalScrollBar()->value();
            showReading();
            readingView_->widget()->adjustSize();
            readingView_->verticalScrollBar()->setValue(scrolled);
            if (hadFocus)
                focusReading();
        });
    });
    connect(readingView_->printAction(), &QAction::triggered, this,
            [this] { runGuarded(readingView_, [this] { printReading(); }); });
    connect(readingView_->exportPdfAction(), &QAction::triggered, this,
            [this] { runGuarded(readingView_, [this] { exportReadingPdf(); }); });
}

void TFormDescompressao::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (shownBefore_)
        return;
    shownBefore_ = true;
    runGuarded(this, [this] { fitWorkArea(); });
    // A window manager tells the frame's size only once it has framed the window: fitted again
    // then, so that the frame lies on the work area too.
    whenPlaced(this, [this] { fitWorkArea(); });
}

void TFormDescompressao::fitWorkArea()
{
    // The designed size where it fits, otherwise the work area of the screen (at a large
    // scale factor the designed size can be wider than the screen).
    const QRect area = screen()->availableGeometry();
    const QMargins frame = windowHandle() ? windowHandle()->frameMargins() : QMargins();
    const QSize room = area.size().shrunkBy(frame);
    if (width() > room.width() || height() > room.height())
        resize(size().boundedTo(room));
    const QRect outer = frameGeometry();
    if (!area.contains(outer)) {
        move(std::clamp(outer.left(), area.left(), area.right() + 1 - outer.width()),
             std::clamp(outer.top(), area.top(), area.bottom() + 1 - outer.height()));
    }
}

void TFormDescompressao::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Anchors: the boxes follow the right edge, `resultado` and the buttons the bottom too.
    const int w = width();
    const int h = height();
    texto->setGeometry(8, 24, std::max(0, w - 16), 200);
    placeDocument();
    btnSalvar->setGeometry(w - 164, h - 33, 75, 25);
    btnConverter->setGeometry(w - 83, h - 33, 75, 25);
    const int box = std::min(120, std::max(0, (w - 180) / 2));
    chkFormatar->setGeometry(8, h - 33, box, 25);
    chkVisualizar->setGeometry(8 + box, h - 33, box, 25);
}

void TFormDescompressao::growForList()
{
    // The designed size leaves a list and a document a few lines each: the window grows to show
    // both, as far as the screen's work area allows, and never shrinks for it.
    if (isMaximized() || isFullScreen() || !screen())
        return;
    constexpr QSize kListed(1400, 860);
    const QSize wanted = size().expandedTo(kListed);
    if (wanted == size())
        return;
    resize(wanted);
    fitWorkArea();
}

QRect TFormDescompressao::documentRoom() const
{
    return QRect(8, 256, std::max(0, width() - 16), std::max(0, height() - 295));
}

void TFormDescompressao::placeDocument()
{
    const QRect room = documentRoom();
    if (responses_->isHidden()) {
        listHandle_->hide();
        resultado->setGeometry(room);
        readingView_->setGeometry(textRoom());
        return;
    }
    // The list's share, as far as both keep room to be used.
    const int bar = style()->pixelMetric(QStyle::PM_SplitterWidth, nullptr, this) + 2;
    const int least = std::min(room.height() / 3, fontMetrics().height() * 5);
    const int list = std::clamp(room.height() * listShare_ / 1000, least,
                                std::max(least, room.height() - bar - least));
    responses_->setGeometry(room.x(), room.y(), room.width(), list);
    listHandle_->setGeometry(room.x(), room.y() + list, room.width(), bar);
    listHandle_->show();
    resultado->setGeometry(room.x(), room.y() + list + bar, room.width(),
                           std::max(0, room.height() - list - bar));
    readingView_->setGeometry(textRoom());
}

QRect TFormDescompressao::textRoom() const
{
    return resultado->contentsRect()
        .marginsRemoved(resultado->linesRoom())
        .translated(resultado->pos());
}

bool TFormDescompressao::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == responses_ && event->type() == QEvent::ShowToParent)
        runGuarded(this, [this] { growForList(); });
    if (watched == responses_ &&
        (event->type() == QEvent::ShowToParent || event->type() == QEvent::HideToParent))
        runGuarded(this, [this] { placeDocument(); });
    // The header and footers of `resultado` come and go: the reading follows its text's room.
    if (watched == resultado->viewport() &&
        (event->type() == QEvent::Resize || event->type() == QEvent::Move))
        readingView_->setGeometry(textRoom());
    if (event->type() == QEvent::Wheel &&
        (watched == texto->viewport() || watched == resultado->viewport())) {
        auto* wheel = static_cast<QWheelEvent*>(event);
        if (wheel->modifiers() & Qt::ControlModifier) {
            const int steps = wheel->angleDelta().y() / 120;
            if (steps != 0)
                runGuarded(this, [&] { setZoom(zoom_ + steps * ReadingSettings::kZoomStep); });
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void TFormDescompressao::setZoom(int percent)
{
    const int bounded = boundedZoom(percent);
    if (bounded == zoom_ && texto->zoom() == bounded)
        return;
    zoom_ = bounded;
    texto->setZoom(bounded);
    resultado->setZoom(bounded);
    QFont readingFont = readingView_->font();
    readingFont.setPixelSize(std::max(1, int(std::lround(11 * bounded / 100.0))));
    readingView_->setFont(readingFont);
    saveSettings();
}

void TFormDescompressao::saveSettings() const
{
    // Written a moment later, once for a run of changes: writing makes the file durable, which
    // may take a shared disk a tenth of a second, and a click must not wait for it.
    if (settingsRead_)
        settingsWrite_->start();
}

void TFormDescompressao::writeSettings() const
{
    settingsWrite_->stop();
    if (!settingsRead_)
        return;
    // Nothing is lost when the file cannot be written: the choice holds for this run.
    ReadingSettings settings;
    settings.formatted = documentView_->isFormatted();
    settings.zoomPercent = zoom_;
    settings.trustedCertificates = rememberedTrust_;
    settings.listShare = listShare_;
    settings.namesByKey = responses_->namesByKey();
    settings.visualized = chkVisualizar->isChecked();
    saveReadingSettings(settings);
}

void TFormDescompressao::btnConverterClick(QObject*)
{
    {
        const WaitCursor busy;
        documentView_->clear();
        cutShortMarker_->hide();
        staleMarker_->hide();
        savedMarker_->hide();
        responses_->close(); // may wait for a "Salvar todos…" to stop
        // The list checks signatures against the folder the document's line uses, this run's.
        responses_->setTrustedCertificates(documentView_->trustedCertificates());
    }
    if (isBlank(texto->text())) {
        ShowNotice(blankNotice());
        return;
    }
    std::shared_ptr<const ShownDocument> shown;
    {
        const WaitCursor busy;
        ByteBuffer gzip;
        DocumentStream document;
        std::optional<Ending> ending;
        try {
            ending = Descomprimir(texto->text(), gzip, document);
        } catch (...) {
            // Copied with its tags, or a whole response: its documents instead of the failure, or
            // what the service answered when it sent none.
            if (responses_->open(texto->text()))
                return;
            if (responses_->answer().isEmpty())
                throw;
        }
        if (!ending && responses_->answer().isEmpty() && responses_->open(texto->text()))
            return;
        if (ending) {
            shown = ShownDocument::from(std::move(gzip), document, *ending);
            documentView_->show(shown);
        }
    }
    if (!shown && !responses_->answer().isEmpty()) {
        if (responses_->answerIsNormal())
            ShowNotice(responses_->answer());
        else
            ShowWarning(responses_->answer());
        return;
    }
    if (!shown) {
        ShowWarning(noDocumentMessage());
        return;
    }
    // What the text held is shown and can be saved; the user is told that it is not all.
    if (shown->end == ShownDocument::End::CutShort) {
        cutShortMarker_->show();
        ShowWarning(cutShortMessage());
    }
}

std::optional<Ending> TFormDescompressao::Descomprimir(const QString& pastedText, ByteBuffer& gzip,
                                                       DocumentStream& document)
{
    gzip = decodeBase64(pastedText);
    if (gzip.size() < kLeastCompressedDocument)
        return std::nullopt;
    return inflateFirstMember(gzip.data(), gzip.size(), document);
}

void TFormDescompressao::btnSalvarClick(QObject*)
{
    // Only a save that went through says where it went.
    savedMarker_->hide();
    const std::shared_ptr<const ShownDocument> shown = documentView_->document();
    if (!shown || !shown->gzip || isBlank(shown->text)) {
        ShowNotice(blankNotice());
        return;
    }
    if (!SaveDialog1->execute())
        return;
    const WaitCursor busy;
    // The document inflated again straight into the file: its bytes as decoded, a document cut
    // short as far as it went. Blank bytes behind a text that is not (16-bit characters whose
    // bytes are all blanks) are refused as a blank text is.
    const auto inflate = [&shown](InflateSink& sink) {
        return inflateFirstMember(shown->gzip->data(), shown->gzip->size(), sink);
    };
    const QByteArray name = QFile::encodeName(SaveDialog1->fileName());
    if (SalvarArquivo(name, inflate, CutShortDocument::Saved) == DocumentSaved::Blank) {
        ShowNotice(blankNotice());
        return;
    }
    savedMarker_->setText(QStringLiteral("Salvo em %1").arg(printable(withXmlExtension(name))));
    savedMarker_->show();
}

void TFormDescompressao::openFile()
{
    QFileDialog* dialog = openFileDialog(openDialog_, this, QStringLiteral("Abrir arquivo"),
                                         QStringLiteral("openDialog"));
    if (dialog->exec() != QDialog::Accepted || dialog->selectedFiles().isEmpty())
        return;
    const WaitCursor busy;
    openTextFile(texto, dialog->selectedFiles().constFirst());
    texto->setFocus(Qt::OtherFocusReason);
}

void TFormDescompressao::updateReading()
{
    const std::shared_ptr<const ShownDocument> shown = documentView_->document();
    if (readFor_ != shown) {
        reading_->cancel();
        readingView_->clear();
        readFor_.reset();
        readBase_.reset();
    }
    if (chkVisualizar->isChecked() && shown && !readFor_) {
        readFor_ = shown;
        // Read on a worker once the document is painted: a document of many items takes the
        // reader seconds, and the window must not wait for it.
        reading_->startAfterPaint([shown] {
            return QtConcurrent::run([shown] {
                std::optional<FiscalReading> read = readFiscalReading(shown->text);
                return ReadingFor{shown,
                                  read ? std::make_shared<const FiscalReading>(std::move(*read))
                                       : nullptr};
            });
        });
    }
    placeReading();
}

void TFormDescompressao::readingDone(const ReadingFor& read)
{
    // A reading of a document no longer shown, or no longer wanted, is dropped.
    if (read.document != readFor_ || read.document != documentView_->document())
        return;
    if (!chkVisualizar->isChecked()) {
        readFor_.reset(); // read again when it is asked for again
        return;
    }
    readBase_ = read.reading;
    if (readBase_)
        showReading();
    placeReading();
}

void TFormDescompressao::showReading()
{
    FiscalReading reading = *readBase_;
    linked_ = responses_->eventsOn(reading.model.accessKey);
    addLinkedEvents(reading, linked_);
    readingView_->setReading(std::move(reading), readFor_->text);
    orderReadingTabs();
}

void TFormDescompressao::orderReadingTabs()
{
    // The reading's values and table where `resultado` stands in the order, which it hides.
    QWidget* previous = resultado;
    for (QWidget* child : readingView_->widget()->findChildren<QWidget*>())
        if (child->focusPolicy() & Qt::TabFocus) {
            setTabOrder(previous, child);
            previous = child;
        }
    setTabOrder(previous, btnSalvar);
}

void TFormDescompressao::placeReading()
{
    const bool view = chkVisualizar->isChecked() && readingView_->hasReading() && readFor_ &&
                      readFor_ == documentView_->document();
    if (view == !readingView_->isHidden())
        return;
    QWidget* focused = focusWidget();
    const bool hadFocus = focused && (focused == resultado || resultado->isAncestorOf(focused) ||
                                      readingView_->isAncestorOf(focused));
    // The reading covers `resultado`'s text only: its summary, signature and footers stay in
    // view above and below it, so what is read is never seen without its signature's state.
    readingView_->setGeometry(textRoom());
    readingView_->setVisible(view);
    readingView_->raise();
    resultado->setFocusPolicy(view ? Qt::NoFocus : Qt::StrongFocus);
    // Its scroll bar runs beside the header too: the reading's own stands below it.
    resultado->verticalScrollBar()->setVisible(!view);
    // Find works on the XML: not while it is covered.
    if (auto* find = resultado->findChild<FindBar*>(); view && find)
        find->hide();
    for (QShortcut* key : resultado->findChildren<QShortcut*>(Qt::FindDirectChildrenOnly))
        key->setEnabled(!view);
    if (!hadFocus)
        return;
    if (!view) {
        resultado->setFocus(Qt::OtherFocusReason);
        return;
    }
    focusReading();
}

void TFormDescompressao::focusReading()
{
    // The first value of the reading, as Tab would reach it.
    for (QWidget* child : readingView_->widget()->findChildren<QWidget*>())
        if (child->focusPolicy() & Qt::TabFocus) {
            child->setFocus(Qt::OtherFocusReason);
            break;
        }
}

bool TFormDescompressao::readingPagesAgreed(int pages)
{
    if (pages <= kPagesAskedAbout)
        return true;
    return QMessageBox::question(
               this, QStringLiteral("Leitura do documento"),
               QStringLiteral("A leitura do documento terá %1 páginas. Continuar?").arg(pages),
               QMessageBox::Yes | QMessageBox::No, QMessageBox::No) == QMessageBox::Yes;
}

void TFormDescompressao::printReading()
{
    if (!readingView_->hasReading() || readingView_->isHidden())
        return;
    QPrinter printer(QPrinter::HighResolution);
    printer.setDocName(readingView_->reading().heading);
    QPrintDialog dialog(&printer, this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    std::unique_ptr<QTextDocument> document;
    int pages = 0;
    const PrintedFrame frame =
        printedFrame(readingView_->reading(), documentView_->signatureLabel()->fullText());
    {
        const WaitCursor busy;
        document =
            printedReading(readingView_->reading(), readingView_->text(), readingView_->readers());
        pages = layOutPages(*document, printer);
    }
    if (!readingPagesAgreed(pages))
        return;
    const WaitCursor busy;
    paintPages(*document, printer, frame);
}

void TFormDescompressao::exportReadingPdf()
{
    if (!readingView_->hasReading() || readingView_->isHidden())
        return;
    if (!pdfDialog_) {
        pdfDialog_ = new SaveDialog(this);
        pdfDialog_->setObjectName(QStringLiteral("pdfDialog"));
        pdfDialog_->setWindowTitle(QStringLiteral("Exportar PDF"));
        pdfDialog_->setAcceptMode(QFileDialog::AcceptSave);
        pdfDialog_->setFileMode(QFileDialog::AnyFile);
        pdfDialog_->setOption(QFileDialog::HideNameFilterDetails);
        pdfDialog_->setNameFilter(QStringLiteral("pdf (*.pdf)"));
        pdfDialog_->setExtension(".pdf");
        pdfDialog_->setWindowModality(Qt::WindowModal);
        pdfDialog_->setSizeGripEnabled(true);
    }
    if (!pdfDialog_->execute())
        return;
    std::unique_ptr<QTextDocument> document;
    int pages = 0;
    // The frame of the reading printed, taken with it: the reading may change while the
    // question below waits (an event listed meanwhile).
    const PrintedFrame frame =
        printedFrame(readingView_->reading(), documentView_->signatureLabel()->fullText());
    {
        const WaitCursor busy;
        document =
            printedReading(readingView_->reading(), readingView_->text(), readingView_->readers());
        QBuffer probe;
        probe.open(QIODevice::WriteOnly);
        QPdfWriter writer(&probe);
        pages = layOutPages(*document, writer);
    }
    if (!readingPagesAgreed(pages))
        return;
    const WaitCursor busy;
    writeReadingPdf(*document, frame, QFile::encodeName(pdfDialog_->fileName()));
}
