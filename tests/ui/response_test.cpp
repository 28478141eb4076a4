// What people copy out of logs and responses: a docZip element with its tags, a whole
// distribution response (in a SOAP envelope, or escaped in one). Where the text's own road fails
// or finds no document, the window shows the response's documents one at a time, saves the
// shown one, and writes them all to a folder as `verlaxo-decode --extract` does; every text
// that decoded before decodes the same.

#include "conversion/gzipinflate.h"
#include "signature/signaturetext.h"
#include "signature/verification.h"
#include "ui/commandline.h"
#include "ui/documentview.h"
#include "ui/linelabel.h"
#include "ui/responsemodel.h"
#include "ui/readingsettings.h"
#include "ui/responseview.h"
#include "ui/uMain.h"

#include "support/files.h"
#include "support/fixtures.h"
#include "support/gui.h"
#include "support/responses.h"
#include "support/signing.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QClipboard>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>
#include <QToolButton>
#include <QTreeView>
#include <QTreeWidget>

#include <algorithm>
#include <memory>
#include <ostream>
#include <sys/stat.h>
#include <unistd.h>

// Texts in failure messages as text.
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace {

const QString kCutShort =
    QStringLiteral("O texto termina antes do fim do documento: o resultado está incompleto.");
const QString kNoDocument = QStringLiteral("O texto não contém um documento compactado.");

ResponseView* view(TFormDescompressao& w)
{
    return w.findChild<ResponseView*>();
}

// Converts and gives what the failure box said, if one came.
SeenBox convert(TestWindow& w, const QString& text)
{
    SeenBox seen;
    QTimer* watcher = whenBox(seen);
    w.paste(text);
    w.convert();
    delete watcher;
    return seen;
}

// Answers the next folder dialog with `folder`, typed in its name field, and chooses it.
void whenFolderDialog(const QString& folder)
{
    whenModal<QFileDialog>([folder](QFileDialog* dialog) {
        waitUntilActive(dialog);
        EXPECT_EQ(dialog->fileMode(), QFileDialog::Directory);
        fillSaveDialog(dialog, folder);
        auto* buttons = dialog->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
        buttons->button(QDialogButtonBox::Open)->click();
        if (dialog->isVisible()) {
            ADD_FAILURE() << "the dialog did not take " << folder.toStdString();
            buttons->button(QDialogButtonBox::Cancel)->click();
        }
    });
}

// The report of "Salvar todos…" as its dialog shows it: the summary, and a row "which | path |
// reason" for each document not written. The dialog is closed with its button.
struct SavedReportSeen
{
    QString summary;
    QStringList rows;
};

SavedReportSeen takeSavedReport(QWidget* window)
{
    SavedReportSeen seen;
    QDialog* dialog = nullptr;
    const bool shown = QTest::qWaitFor(
        [&] {
            dialog = window->findChild<QDialog*>(QStringLiteral("savedDialog"));
            return dialog && dialog->isVisible();
        },
        60000);
    EXPECT_TRUE(shown);
    if (!shown)
        return seen;
    seen.summary = dialog->findChild<QLabel*>(QStringLiteral("savedSummary"))->text();
    if (auto* rows = dialog->findChild<QTreeWidget*>(QStringLiteral("unsavedList"))) {
        for (int i = 0; i < rows->topLevelItemCount(); ++i) {
            const QTreeWidgetItem* item = rows->topLevelItem(i);
            seen.rows << QStringList{item->text(0), item->text(1), item->text(2)}.join(
                QStringLiteral(" | "));
        }
    }
    dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Close)->click();
    EXPECT_TRUE(QTest::qWaitFor(
        [window] { return !window->findChild<QDialog*>(QStringLiteral("savedDialog")); }));
    return seen;
}

// "Salvar todos…" into `folder`, chosen in the folder dialog; gives the save's report.
SavedReportSeen saveAllInto(ResponseView* v, const QString& folder)
{
    whenFolderDialog(folder);
    QTest::mouseClick(v->saveAllButton, Qt::LeftButton);
    EXPECT_TRUE(QTest::qWaitFor([v] { return !v->isSaving() && v->progress->isHidden(); }, 60000));
    return takeSavedReport(v->window());
}

// A document of each kind the services send, the second cut short, in a SOAP envelope.
struct ThreeDocuments
{
    QByteArray procNFe = ::procNFe(accessKeyFor(1));
    QByteArray cut = ::procNFe(accessKeyFor(2), 20000); // sent cut short
    QByteArray event = procEventoNFe(accessKeyFor(3));
    QByteArray response = soapEnvelope(
        Service::NFe,
        retDistDFeInt(Service::NFe,
                      docZip("000000000000101", "procNFe_v4.00.xsd", packed(procNFe)) +
                          docZip("000000000000102", "procNFe_v4.00.xsd",
                                 gzipMember(cut).left(2000).toBase64()) +
                          docZip("000000000000103", "procEventoNFe_v1.00.xsd", packed(event))));
};

TEST(Response, ALoneDocZipElementShowsItsDocument)
{
    TestWindow w;
    const QByteArray document = procNFe(accessKeyFor(7));
    const SeenBox box = convert(
        w, QString::fromUtf8(docZip("000000000000042", "procNFe_v4.00.xsd", packed(document))));
    EXPECT_FALSE(box.shown) << box.text.toStdString();
    EXPECT_EQ(w.resultado->text(), QString::fromUtf8(document));
    ResponseView* v = view(w);
    ASSERT_TRUE(v->isVisible());
    EXPECT_EQ(v->title->text(),
              QStringLiteral("Documento 1 de 1 · 000000000000042 · procNFe_v4.00.xsd"));
    EXPECT_FALSE(v->previous->isEnabled());
    EXPECT_FALSE(v->next->isEnabled());
    EXPECT_FALSE(v->message->isVisible());
}

TEST(Response, ASoapResponseIsBrowsedAndItsShownDocumentSaved)
{
    TestWindow w;
    const ThreeDocuments r;
    const SeenBox box = convert(w, QString::fromUtf8(r.response));
    ASSERT_FALSE(box.shown) << box.text.toStdString();
    ResponseView* v = view(w);
    ASSERT_TRUE(v->isVisible());
    EXPECT_EQ(v->status->text(),
              QStringLiteral("Resposta do serviço: 138 Documento(s) localizado(s)"));
    EXPECT_EQ(v->title->text(),
              QStringLiteral("Documento 1 de 3 · 000000000000101 · procNFe_v4.00.xsd"));
    EXPECT_EQ(w.resultado->text(), QString::fromUtf8(r.procNFe));

    // The button, then the keys from the text box: the one cut short says so when shown.
    QTest::mouseClick(v->next, Qt::LeftButton);
    EXPECT_EQ(v->title->text(),
              QStringLiteral("Documento 2 de 3 · 000000000000102 · procNFe_v4.00.xsd"));
    EXPECT_TRUE(v->message->isVisible());
    EXPECT_EQ(v->message->text(), kCutShort);
    EXPECT_FALSE(w.resultado->text().isEmpty());
    EXPECT_TRUE(QString::fromUtf8(r.cut).startsWith(w.resultado->text()));

    w.resultado->setFocus();
    QTest::keyClick(w.resultado, Qt::Key_PageDown, Qt::AltModifier);
    EXPECT_EQ(v->current(), 2);
    EXPECT_EQ(w.resultado->text(), QString::fromUtf8(r.event));
    EXPECT_FALSE(v->message->isVisible());
    EXPECT_FALSE(v->next->isEnabled());
    QTest::keyClick(w.resultado, Qt::Key_PageDown, Qt::AltModifier); // stays on the last
    EXPECT_EQ(v->current(), 2);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("evento.xml"));
    whenSaveDialog(path);
    w.save();
    EXPECT_EQ(fileContents(path), r.event);

    w.activateWindow();
    QTRY_VERIFY(w.isActiveWindow());
    QTest::keyClick(w.texto, Qt::Key_PageUp, Qt::AltModifier);
    EXPECT_EQ(v->current(), 1);
    QTest::mouseClick(v->previous, Qt::LeftButton);
    EXPECT_EQ(v->current(), 0);
    EXPECT_EQ(w.resultado->text(), QString::fromUtf8(r.procNFe));
    EXPECT_FALSE(v->previous->isEnabled());
}

TEST(Response, AnEscapedResponseShowsItsDocuments)
{
    TestWindow w;
    const QByteArray first = procCTe(accessKeyFor(4, "57"));
    const QByteArray response = soapEnvelope(
        Service::CTe,
        retDistDFeInt(Service::CTe, docZip("000000000000201", "procCTe_v4.00.xsd", packed(first)) +
                                        docZip("000000000000202", "procCTe_v4.00.xsd",
                                               packed(procCTe(accessKeyFor(5, "57"))))),
        true);
    ASSERT_FALSE(convert(w, QString::fromUtf8(response)).shown);
    EXPECT_EQ(w.resultado->text(), QString::fromUtf8(first));
    EXPECT_EQ(view(w)->title->text(),
              QStringLiteral("Documento 1 de 2 · 000000000000201 · procCTe_v4.00.xsd"));
}

// Into a folder chosen that exists, or that does not yet and is made as --extract -d makes it.
TEST(Response, SaveAllWritesEveryDocumentAsExtractDoes)
{
    TestWindow w;
    const ThreeDocuments r;
    const SeenBox box = convert(w, QString::fromUtf8(r.response));
    ASSERT_FALSE(box.shown) << box.text.toStdString();
    ResponseView* v = view(w);

    QTemporaryDir dir;
    const struct
    {
        const char* folder;
        bool made;
    } cases[] = {{"novo", true}, {"nova/notas", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        const QString folder = dir.filePath(QString::fromLatin1(c.folder));
        if (c.made) {
            ASSERT_TRUE(QDir().mkdir(folder));
        }
        w.activateWindow();
        const SavedReportSeen report = saveAllInto(v, folder);
        EXPECT_EQ(treeEntries(folder),
                  (QStringList{QStringLiteral("000000000000101-procNFe.xml"),
                               QStringLiteral("000000000000103-procEventoNFe.xml")}));
        EXPECT_EQ(fileContents(folder + QStringLiteral("/000000000000101-procNFe.xml")), r.procNFe);
        EXPECT_EQ(fileContents(folder + QStringLiteral("/000000000000103-procEventoNFe.xml")),
                  r.event);
        EXPECT_EQ(report.summary,
                  QStringLiteral("2 de 3 documentos gravados em %1.\nDocumentos não gravados: 1")
                      .arg(folder));
        // The one cut short says so, with the file it would have been.
        EXPECT_EQ(
            report.rows,
            QStringList{QStringLiteral("NSU 000000000000102 | %1/000000000000102-procNFe.xml | %2")
                            .arg(folder, kCutShort)});
    }
}

TEST(Response, SaveAllRefusesANameThatIsALink)
{
    TestWindow w;
    const ThreeDocuments r;
    const SeenBox box = convert(w, QString::fromUtf8(r.response));
    ASSERT_FALSE(box.shown) << box.text.toStdString();
    ResponseView* v = view(w);

    QTemporaryDir dir;
    const QString target = writeFile(dir.filePath(QStringLiteral("alvo.txt")), "intocado\n");
    const QString folder = dir.filePath(QStringLiteral("pasta"));
    ASSERT_TRUE(QDir().mkdir(folder));
    const QString link = folder + QStringLiteral("/000000000000101-procNFe.xml");
    ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(link).constData()),
              0);
    const SavedReportSeen report = saveAllInto(v, folder);

    EXPECT_EQ(fileContents(target), "intocado\n");
    struct stat st;
    ASSERT_EQ(::lstat(QFile::encodeName(link).constData(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(fileContents(folder + QStringLiteral("/000000000000103-procEventoNFe.xml")), r.event);
    EXPECT_TRUE(
        report.summary.startsWith(QStringLiteral("1 de 3 documentos gravados em %1.").arg(folder)));
    ASSERT_EQ(report.rows.size(), 2) << report.rows.join(u'\n').toStdString();
    EXPECT_TRUE(report.rows[0].startsWith(QStringLiteral("NSU 000000000000101 | %1 | ").arg(link)));
    EXPECT_TRUE(report.rows[0].contains(QStringLiteral("symbolic link")))
        << report.rows[0].toStdString();
    EXPECT_TRUE(report.rows[1].startsWith(QStringLiteral("NSU 000000000000102 | ")));
}

// Bounds made small for the test (the window takes --extract's defaults): the second document is
// over the bound of one document, the fourth over what the response may write in all.
TEST(Response, DocumentsOverTheBoundsAreSaidInTheWindowsWordsAndTheOthersGoOn)
{
    const QByteArray docs[] = {procNFe(accessKeyFor(1), 1000), procNFe(accessKeyFor(2), 8000),
                               procNFe(accessKeyFor(3), 1000), procNFe(accessKeyFor(4), 1000)};
    QByteArray zips;
    for (int i = 0; i < 4; ++i)
        zips += docZip("00000000000020" + QByteArray::number(i + 1), "procNFe_v4.00.xsd",
                       packed(docs[i]));
    const QString response =
        QString::fromUtf8(soapEnvelope(Service::NFe, retDistDFeInt(Service::NFe, zips)));
    const qsizetype perDocument = docs[1].size() - 1;
    const qsizetype inAll = docs[0].size() + docs[2].size();
    ASSERT_GT(perDocument, std::max({docs[0].size(), docs[2].size(), docs[3].size()}));
    const QString overDocument =
        QStringLiteral("O documento passa de %1 bytes, o limite de cada documento.")
            .arg(perDocument);

    TestWindow w;
    ResponseView* v = view(w);
    v->bounds = {uint64_t(perDocument), uint64_t(inAll)};
    const SeenBox box = convert(w, response);
    ASSERT_FALSE(box.shown) << box.text.toStdString();
    EXPECT_EQ(w.resultado->text(), QString::fromUtf8(docs[0]));

    // Shown: the document over the bound is not inflated beyond it, and says so; the next one is
    // shown as ever.
    QTest::mouseClick(v->next, Qt::LeftButton);
    EXPECT_EQ(v->message->text(), overDocument);
    EXPECT_TRUE(v->message->isVisible());
    EXPECT_EQ(w.resultado->text(), QString());
    QTest::mouseClick(v->next, Qt::LeftButton);
    EXPECT_EQ(w.resultado->text(), QString::fromUtf8(docs[2]));
    EXPECT_FALSE(v->message->isVisible());

    // Saved: each failure in the window's words, no option of the command line named.
    QTemporaryDir dir;
    const SavedReportSeen report = saveAllInto(v, dir.path());
    EXPECT_EQ(report.summary,
              QStringLiteral("2 de 4 documentos gravados em %1.\nDocumentos não gravados: 2")
                  .arg(dir.path()));
    EXPECT_EQ(
        report.rows,
        (QStringList{QStringLiteral("NSU 000000000000202 | %1/000000000000202-procNFe.xml | %2")
                         .arg(dir.path(), overDocument),
                     QStringLiteral("NSU 000000000000204 | %1/000000000000204-procNFe.xml | "
                                    "Os documentos juntos passam de %2 bytes, o limite de "
                                    "uma resposta.")
                         .arg(dir.path())
                         .arg(inAll)}));
    EXPECT_EQ(treeEntries(dir.path()),
              (QStringList{QStringLiteral("000000000000201-procNFe.xml"),
                           QStringLiteral("000000000000203-procNFe.xml")}));
    EXPECT_EQ(fileContents(dir.filePath(QStringLiteral("000000000000203-procNFe.xml"))), docs[2]);
}

// "Salvar todos…" ended early three ways: "Cancelar", the window closed, another text converted.
// The window is back at once; the documents written by then are whole in their files, no
// scratch file is left behind, and the report goes where it belongs (the footer of the response
// it saved, never the next one's). The save's thread is held busy until the way is taken, so
// that "Cancelar" comes before the first document.
TEST(Response, SaveAllStopsWholeWhenCancelledClosedOrReplaced)
{
    constexpr int kDocuments = 200;
    std::vector<QByteArray> docs;
    QByteArray zips;
    for (int i = 0; i < kDocuments; ++i) {
        docs.push_back(procNFe(accessKeyFor(i + 1), 2000));
        zips += docZip(QByteArray::number(i).rightJustified(15, '0'), "procNFe_v4.00.xsd",
                       packed(docs.back()));
    }
    const QString response = QString::fromUtf8(retDistDFeInt(Service::NFe, zips));
    const QByteArray other = procNFe(accessKeyFor(999));
    const QString otherResponse = QString::fromUtf8(
        retDistDFeInt(Service::NFe, docZip("000000000009999", "procNFe_v4.00.xsd", packed(other))));
    enum class Way { Cancelled, Closed, Replaced };
    for (const Way way : {Way::Cancelled, Way::Closed, Way::Replaced}) {
        SCOPED_TRACE(int(way));
        QTemporaryDir dir;
        auto w = std::make_unique<TestWindow>();
        ASSERT_FALSE(convert(*w, response).shown);
        ResponseView* v = view(*w);
        QSemaphore held;
        v->savingThread()->start([&held] { held.acquire(); });
        whenFolderDialog(dir.path());
        QTest::mouseClick(v->saveAllButton, Qt::LeftButton);
        EXPECT_TRUE(v->isSaving());
        EXPECT_FALSE(v->progress->isHidden());
        EXPECT_FALSE(v->saveAllButton->isEnabled());
        switch (way) {
        case Way::Cancelled:
            QTest::mouseClick(v->cancelButton, Qt::LeftButton);
            held.release();
            ASSERT_TRUE(QTest::qWaitFor([v] { return v->progress->isHidden(); }, 60000));
            EXPECT_EQ(takeSavedReport(w.get()).summary,
                      QStringLiteral("0 de %1 documentos gravados em %2.\n"
                                     "Cancelado: %1 documentos não foram gravados.")
                          .arg(kDocuments)
                          .arg(dir.path()));
            EXPECT_TRUE(v->saveAllButton->isEnabled());
            break;
        case Way::Closed:
            held.release();
            w.reset();
            break;
        case Way::Replaced:
            held.release();
            ASSERT_FALSE(convert(*w, otherResponse).shown);
            QCoreApplication::processEvents();
            EXPECT_EQ(w->resultado->text(), QString::fromUtf8(other));
            EXPECT_TRUE(v->message->isHidden()) << v->message->text().toStdString();
            EXPECT_FALSE(w->findChild<QDialog*>(QStringLiteral("savedDialog")));
            EXPECT_TRUE(v->progress->isHidden());
            EXPECT_TRUE(v->saveAllButton->isEnabled());
            break;
        }
        const QStringList written = treeEntries(dir.path());
        if (way == Way::Cancelled) {
            EXPECT_EQ(written, QStringList());
        }
        for (const QString& name : written) {
            ASSERT_TRUE(name.endsWith(QStringLiteral("-procNFe.xml"))) << name.toStdString();
            EXPECT_EQ(fileContents(dir.filePath(name)), docs[size_t(name.left(15).toInt())]);
        }
    }
}

// Moving onto a document that cannot be shown leaves nothing of the one before: its text, its
// summary line and the formatting of it, which would otherwise go on filling the emptied box.
TEST(Response, ADocumentThatCannotBeShownClearsTheOneBefore)
{
    const QByteArray first = procNFe(accessKeyFor(7));
    const QString response = QString::fromUtf8(retDistDFeInt(
        Service::NFe, docZip("000000000000401", "procNFe_v4.00.xsd", packed(first)) +
                          docZip("000000000000402", "procNFe_v4.00.xsd", "QUJDREVGR0hJSktM")));
    TestWindow w;
    w.chkFormatar->setChecked(true);
    const SeenBox box = convert(w, response);
    ASSERT_FALSE(box.shown) << box.text.toStdString();
    ASSERT_FALSE(w.resultado->text().isEmpty());
    ASSERT_TRUE(w.documentView()->summaryLabel()->isVisible());
    ResponseView* v = view(w);
    QTest::mouseClick(v->next, Qt::LeftButton);
    EXPECT_TRUE(v->message->isVisible());
    EXPECT_EQ(w.resultado->text(), QString());
    EXPECT_FALSE(w.documentView()->summaryLabel()->isVisible());
    QTRY_VERIFY(!w.documentView()->isBusy());
    EXPECT_EQ(w.resultado->text(), QString());
}

// Each document of a response gets the signature line of its own bytes, as a pasted one does (the
// check inflates the shown document's member again on its worker): a signed one, an altered
// one, and one cut short, checked as far as it was shown.
TEST(Response, EachShownDocumentsSignatureIsCheckedFromItsOwnMember)
{
    const QByteArray good = signDocument(sampleNfe(), TestPki::shared().company);
    const QByteArray altered = replaceFirst(good, "<xNome>", "<xNome>X");
    ASSERT_NE(altered, good);
    const QByteArray member = gzipMember(good);
    const QByteArray cutMember = member.left(member.size() * 2 / 3);
    const Inflated cut = inflateFirstMember(cutMember.constData(), size_t(cutMember.size()));
    ASSERT_EQ(cut.ending, Ending::CutShort);
    const QByteArray cutShown(cut.document.data(), qsizetype(cut.document.size()));
    const QString response = QString::fromUtf8(retDistDFeInt(
        Service::NFe, docZip("000000000000501", "procNFe_v4.00.xsd", packed(good)) +
                          docZip("000000000000502", "procNFe_v4.00.xsd", packed(altered)) +
                          docZip("000000000000503", "procNFe_v4.00.xsd", cutMember.toBase64())));
    TestWindow w;
    w.documentView()->setTrustedCertificates(QString());
    const SeenBox box = convert(w, response);
    ASSERT_FALSE(box.shown) << box.text.toStdString();
    LineLabel* signature = w.documentView()->signatureLabel();
    ResponseView* v = view(w);
    const struct
    {
        const char* what;
        QByteArray shown;
        const char* lineStart;
    } documents[] = {
        {"signed", good, "Assinatura válida"},
        {"altered", altered, "Documento alterado"},
        {"cut short", cutShown, ""},
    };
    for (const auto& d : documents) {
        SCOPED_TRACE(d.what);
        ASSERT_EQ(w.resultado->text(), QString::fromUtf8(d.shown));
        QTRY_COMPARE(signature->fullText(), signatureLine(verifySignatures(d.shown)));
        EXPECT_TRUE(signature->fullText().startsWith(QString::fromUtf8(d.lineStart)));
        QTest::mouseClick(v->next, Qt::LeftButton);
    }
}

// With the window's own bound, a document that inflates far beyond it (a gzip bomb) is refused
// once 256 MiB are in, not inflated whole; the others are still shown.
TEST(Response, AShownDocumentIsHeldToTheBoundOfOneDocument)
{
    const QByteArray bomb = gzipOfZeros((qint64(256) << 20) + 1, "<nota>");
    const QByteArray after = procNFe(accessKeyFor(5));
    const QString response = QString::fromUtf8(retDistDFeInt(
        Service::NFe, docZip("000000000000301", "procNFe_v4.00.xsd", bomb.toBase64()) +
                          docZip("000000000000302", "procNFe_v4.00.xsd", packed(after))));
    TestWindow w;
    const SeenBox box = convert(w, response);
    ASSERT_FALSE(box.shown) << box.text.toStdString();
    ResponseView* v = view(w);
    EXPECT_EQ(v->message->text(),
              QStringLiteral("O documento passa de 256 MiB, o limite de cada documento."));
    EXPECT_EQ(w.resultado->text(), QString());
    QTest::mouseClick(v->next, Qt::LeftButton);
    EXPECT_EQ(w.resultado->text(), QString::fromUtf8(after));
    EXPECT_FALSE(v->message->isVisible());
}

TEST(Response, AResponseFileOpenedAtStartShowsItsDocumentsAtConverter)
{
    QTemporaryDir dir;
    const ThreeDocuments r;
    const QString path = writeFile(dir.filePath(QStringLiteral("resposta.xml")), r.response);
    TestWindow w;
    openAtStart(w, path);
    QTRY_COMPARE(w.texto->text(), QString::fromUtf8(r.response));
    SeenBox box;
    QTimer* watcher = whenBox(box);
    w.convert();
    delete watcher;
    EXPECT_FALSE(box.shown) << box.text.toStdString();
    EXPECT_EQ(w.resultado->text(), QString::fromUtf8(r.procNFe));
    EXPECT_EQ(view(w)->count(), 3);
}

// The text's own road first: what decoded before decodes the same, even where it names a
// docZip, and a failure that holds no docZip is the box it was.
TEST(Response, TextsThatDecodeTodayDecodeTheSame)
{
    TestWindow w;
    const QByteArray response =
        retDistDFeInt(Service::NFe, docZip("000000000000001", "procNFe_v4.00.xsd",
                                           packed(procNFe(accessKeyFor(9)))));
    const struct
    {
        const char* what;
        QString text;
        QString shown; // in `resultado`
        QString box;   // the failure box's text, empty for none
    } cases[] = {
        {"a document",
         base64Text(gzipMember(sampleXml(900))),
         QString::fromUtf8(sampleXml(900)),
         {}},
        {"a packed response is the response",
         base64Text(gzipMember(response)),
         QString::fromUtf8(response),
         {}},
        {"no document, no docZip", QStringLiteral("  a  "), {}, kNoDocument},
        {"no document, a docZip named in text",
         QStringLiteral("docZip"),
         {},
         QStringLiteral("data error.")},
        {"malformed XML around a docZip",
         QStringLiteral("<docZip>H4sI</docZap>"),
         {},
         QStringLiteral("data error.")},
    };
    // Opened on a response first: each conversion starts without its documents.
    ASSERT_FALSE(convert(w, QString::fromUtf8(response)).shown);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_FALSE(convert(w, QString::fromUtf8(response)).shown);
        ASSERT_TRUE(view(w)->isVisible());
        const SeenBox box = convert(w, c.text);
        EXPECT_EQ(box.shown ? box.text : QString(), c.box);
        EXPECT_EQ(w.resultado->text(), c.shown);
        EXPECT_FALSE(view(w)->isVisible());
    }
}

// Five documents as the services send them: a signed NF-e, the same altered after signing, a
// summary, an unsigned event and an NF-e cut short.
struct ListedResponse
{
    QByteArray good = signDocument(sampleNfe(), TestPki::shared().company);
    QByteArray altered = replaceFirst(good, "<xNome>", "<xNome>X");
    QByteArray summary = resNFe(accessKeyFor(3));
    QByteArray event = procEventoNFe(accessKeyFor(4));
    QByteArray member = gzipMember(procNFe(accessKeyFor(5)));
    QByteArray cut = member.left(member.size() / 2);
    QString text = QString::fromUtf8(retDistDFeInt(
        Service::NFe, docZip("000000000000301", "procNFe_v4.00.xsd", packed(good)) +
                          docZip("000000000000302", "procNFe_v4.00.xsd", packed(altered)) +
                          docZip("000000000000303", "resNFe_v1.01.xsd", packed(summary)) +
                          docZip("000000000000304", "procEventoNFe_v1.00.xsd", packed(event)) +
                          docZip("000000000000305", "procNFe_v4.00.xsd", cut.toBase64())));
};

// The list's rows as shown, in the list's order: each row's cells joined by " | ".
QStringList listedRows(ResponseView* v, std::initializer_list<int> columns)
{
    QStringList rows;
    const QAbstractItemModel* m = v->list->model();
    for (int r = 0; r < m->rowCount(); ++r) {
        QStringList cells;
        for (int c : columns)
            cells << m->index(r, c).data().toString();
        rows << cells.join(QStringLiteral(" | "));
    }
    return rows;
}

TEST(ResponseList, EachRowSaysWhatTheDocumentIsAndWhetherItsSignatureHolds)
{
    const ListedResponse r;
    TestWindow w;
    w.documentView()->setTrustedCertificates(QString());
    ASSERT_FALSE(convert(w, r.text).shown);
    ResponseView* v = view(w);
    ASSERT_TRUE(v->list->isVisible());
    EXPECT_EQ(v->list->model()->rowCount(), 5);
    // The designed window grows, as far as the screen allows, so that the list shows rows and the
    // document below it keeps the larger part.
    ASSERT_GE(w.screen()->availableGeometry().height(), 900);
    EXPECT_GE(v->list->viewport()->height(), 5 * v->list->sizeHintForRow(0));
    EXPECT_GT(w.resultado->height(), v->height());
    QTRY_VERIFY_WITH_TIMEOUT(v->isListFilled(), 30000);

    using C = ResponseModel;
    const QString key3 = QString::fromLatin1(accessKeyFor(3));
    const QString key4 = QString::fromLatin1(accessKeyFor(4));
    EXPECT_EQ(listedRows(v, {C::Nsu, C::Kind, C::Key, C::Issuer, C::IssuerId, C::Date, C::Total,
                             C::Status, C::Signature}),
              (QStringList{
                  QStringLiteral("000000000000301 | NF-e | %1 | EMPRESA LTDA | CNPJ "
                                 "11.222.333/0001-81 | 15/06/2026 | R$ 100,00 | 100 | válida")
                      .arg(QLatin1String(kSampleKey)),
                  QStringLiteral("000000000000302 | NF-e | %1 | XEMPRESA LTDA | CNPJ "
                                 "11.222.333/0001-81 | 15/06/2026 | R$ 100,00 | 100 | alterada")
                      .arg(QLatin1String(kSampleKey)),
                  QStringLiteral("000000000000303 | Resumo de NF-e | %1 | Padaria São João Ltda | "
                                 "CNPJ %2 | 01/06/2020 | R$ 152,30 |  | resumo, sem assinatura")
                      .arg(key3, partyId({{}, key3.mid(6, 14), QStringLiteral("CNPJ")}).mid(5)),
                  QStringLiteral("000000000000304 | Evento de NF-e: Cancelamento | %1 |  | CNPJ "
                                 "%2 | 02/06/2020 |  |  | sem assinatura")
                      .arg(key4, partyId({{}, key4.mid(6, 14), QStringLiteral("CNPJ")}).mid(5)),
                  QStringLiteral("000000000000305 | procNFe |  |  |  |  |  | Incompleto: o texto "
                                 "termina antes do fim do documento | não verificável"),
              }));
    // The signature's icon beside its word, its line (the document's own text) as a plain tooltip.
    const QModelIndex altered = v->list->model()->index(1, C::Signature);
    EXPECT_FALSE(altered.data(Qt::DecorationRole).value<QIcon>().isNull());
    // A summary is unsigned by design: no mark of doubt.
    EXPECT_TRUE(v->list->model()->index(2, C::Signature).data(Qt::DecorationRole).isNull());
    EXPECT_EQ(altered.data(Qt::ToolTipRole).toString(),
              Qt::convertFromPlainText(signatureLine(verifySignatures(r.altered))));
    // What a row holds is its fields: the shown document is the only one inflated.
    EXPECT_EQ(w.resultado->text(), QString::fromUtf8(r.good));
}

TEST(ResponseList, SortedFilteredAndDrivenFromTheKeyboard)
{
    const ListedResponse r;
    TestWindow w;
    ASSERT_FALSE(convert(w, r.text).shown);
    ResponseView* v = view(w);
    QTRY_VERIFY_WITH_TIMEOUT(v->isListFilled(), 30000);
    EXPECT_TRUE(v->list->hasFocus());

    // NSU, clicked twice: the last first; the shown document keeps its row.
    QHeaderView* header = v->list->header();
    const QPoint nsu(header->sectionViewportPosition(ResponseModel::Nsu) + 4, header->height() / 2);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, nsu);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, nsu);
    EXPECT_EQ(listedRows(v, {ResponseModel::Nsu}),
              (QStringList{"000000000000305", "000000000000304", "000000000000303",
                           "000000000000302", "000000000000301"}));
    EXPECT_EQ(v->list->currentIndex().row(), 4);
    EXPECT_FALSE(v->next->isEnabled());
    // Alt+PgUp follows the list's order; so do the arrows, and Enter takes the user to the text.
    QTest::keyClick(v->list, Qt::Key_PageUp, Qt::AltModifier);
    EXPECT_EQ(v->current(), 1);
    EXPECT_EQ(w.resultado->text(), QString::fromUtf8(r.altered));
    QTest::keyClick(v->list, Qt::Key_Up);
    EXPECT_EQ(v->current(), 2);
    EXPECT_EQ(w.resultado->text(), QString::fromUtf8(r.summary));
    QTest::keyClick(v->list, Qt::Key_Return);
    EXPECT_TRUE(w.resultado->hasFocus());

    // Typed in the filter: a name without its accents, a CNPJ as written, a key.
    // The title says how many rows the filter keeps, or that it keeps none.
    const QString shown = QStringLiteral("Documento 3 de 5 · 000000000000303 · resNFe_v1.01.xsd");
    const struct
    {
        QString typed;
        QStringList rows;
        QString title;
    } filters[] = {
        {QStringLiteral("SAO JOAO"),
         {"000000000000303"},
         shown + QStringLiteral(" · 1 de 5 no filtro")},
        {QStringLiteral("11.222.333/0001-81"),
         {"000000000000302", "000000000000301"},
         shown + QStringLiteral(" · 2 de 5 no filtro")},
        {QString::fromLatin1(accessKeyFor(4).mid(20)),
         {"000000000000304"},
         shown + QStringLiteral(" · 1 de 5 no filtro")},
        {QStringLiteral("nada assim"),
         {},
         shown + QStringLiteral(" · nenhum documento corresponde ao filtro")},
        {QString(),
         {"000000000000305", "000000000000304", "000000000000303", "000000000000302",
          "000000000000301"},
         shown},
    };
    for (const auto& f : filters) {
        SCOPED_TRACE(f.typed.toStdString());
        v->filter->clear();
        QTest::keyClicks(v->filter, f.typed);
        EXPECT_EQ(listedRows(v, {ResponseModel::Nsu}), f.rows);
        EXPECT_EQ(v->title->text().toStdString(), f.title.toStdString());
    }
    // Down from the filter goes to the list.
    v->filter->setFocus();
    QTest::keyClick(v->filter, Qt::Key_Down);
    EXPECT_TRUE(v->list->hasFocus());
}

// Ctrl+C copies the selected rows as `verlaxo-decode --extract` prints them (the file's name as
// "Salvar todos…" would write it), and "Nomear pela chave" names the files by their keys, in the
// copied lines, in the folder, and in the next run.
TEST(ResponseList, CopiedLinesAndNamesByKey)
{
    const ListedResponse r;
    TestWindow w;
    ASSERT_FALSE(convert(w, r.text).shown);
    ResponseView* v = view(w);
    QTRY_VERIFY_WITH_TIMEOUT(v->isListFilled(), 30000);
    v->list->setFocus();
    v->list->selectionModel()->select(v->list->model()->index(0, 0),
                                      QItemSelectionModel::ClearAndSelect |
                                          QItemSelectionModel::Rows);
    v->list->selectionModel()->select(v->list->model()->index(3, 0),
                                      QItemSelectionModel::Select | QItemSelectionModel::Rows);
    const QString key4 = QString::fromLatin1(accessKeyFor(4));
    const QString lines =
        QStringLiteral("000000000000301\tprocNFe_v4.00.xsd\t%1\t%2\t%3\tvalida\n"
                       "000000000000304\tprocEventoNFe_v1.00.xsd\t%4\t%5\t%6\tsem-assinatura\n");
    QTest::keyClick(v->list, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(),
              lines.arg(QLatin1String(kSampleKey))
                  .arg(r.good.size())
                  .arg(QStringLiteral("000000000000301-procNFe.xml"), key4)
                  .arg(r.event.size())
                  .arg(QStringLiteral("000000000000304-procEventoNFe.xml")));

    v->saveAllButton->menu()->actions().value(0)->trigger();
    ASSERT_TRUE(v->namesByKey());
    QTest::keyClick(v->list, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(),
              lines.arg(QLatin1String(kSampleKey))
                  .arg(r.good.size())
                  .arg(QStringLiteral("%1-procNFe.xml").arg(QLatin1String(kSampleKey)), key4)
                  .arg(r.event.size())
                  .arg(QStringLiteral("%1-110111-1-procEventoNFe.xml").arg(key4)));

    // The good and the altered one share a key: the second is refused as --extract refuses it.
    QTemporaryDir dir;
    const SavedReportSeen report = saveAllInto(v, dir.path());
    EXPECT_EQ(
        treeEntries(dir.path()),
        (QStringList{QStringLiteral("%1-resNFe.xml").arg(QString::fromLatin1(accessKeyFor(3))),
                     QStringLiteral("%1-110111-1-procEventoNFe.xml").arg(key4),
                     QStringLiteral("%1-procNFe.xml").arg(QLatin1String(kSampleKey))}));
    ASSERT_EQ(report.rows.size(), 2) << report.rows.join(u'\n').toStdString();
    EXPECT_TRUE(report.rows[0].startsWith(QStringLiteral("NSU 000000000000302 | ")));
    EXPECT_EQ(report.rows[0],
              QStringLiteral("NSU 000000000000302 | %1/%2-procNFe.xml | outro documento desta "
                             "resposta já foi gravado com este nome")
                  .arg(dir.path(), QLatin1String(kSampleKey)));
    // Cut short, but its key was there to name it.
    EXPECT_EQ(report.rows[1],
              QStringLiteral("NSU 000000000000305 | %1/%2-procNFe.xml | %3")
                  .arg(dir.path(), QString::fromLatin1(accessKeyFor(5)), kCutShort));
    // Remembered once written, a moment after the choice.
    QTRY_VERIFY(loadReadingSettings().namesByKey);
    EXPECT_TRUE(TestWindow().findChild<ResponseView*>()->namesByKey());
}

// A service's answer without documents says what the service said, in a box of its own: the
// normal end of a poll as a notice, anything else as a warning.
TEST(ResponseList, AnswersWithoutDocumentsSayWhatTheServiceSaid)
{
    const struct
    {
        const char* what;
        QByteArray text;
        QString box;
        QMessageBox::Icon icon;
    } cases[] = {
        {"nothing found", retDistDFeInt(Service::NFe, {}, "137", "Nenhum documento localizado"),
         QStringLiteral("A resposta não traz documentos: 137 Nenhum documento localizado"),
         QMessageBox::NoIcon},
        {"in an envelope",
         soapEnvelope(Service::CTe, retDistDFeInt(Service::CTe, {}, "656",
                                                  "Rejeicao: Consumo "
                                                  "Indevido")),
         QStringLiteral("A resposta não traz documentos: 656 Rejeicao: Consumo Indevido"),
         QMessageBox::Warning},
        {"a fault",
         "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Body>"
         "<soap:Fault><faultcode>soap:Server</faultcode><faultstring>Certificado "
         "&lt;b&gt;revogado&lt;/b&gt;</faultstring></soap:Fault></soap:Body></soap:Envelope>",
         QStringLiteral("O serviço respondeu com uma falha (SOAP Fault): Certificado "
                        "<b>revogado</b>"),
         QMessageBox::Warning},
    };
    TestWindow w;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const SeenBox box = convert(w, QString::fromUtf8(c.text));
        ASSERT_TRUE(box.shown);
        EXPECT_EQ(box.text, c.box);
        EXPECT_EQ(box.icon, c.icon);
        EXPECT_EQ(box.format, Qt::PlainText);
        EXPECT_FALSE(view(w)->isVisible());
    }
}

// The rows the list has read so far.
int filledRows(ResponseView* v)
{
    const QAbstractItemModel* m = v->list->model();
    int filled = 0;
    for (int r = 0; r < m->rowCount(); ++r)
        filled += m->index(r, ResponseModel::Signature).data().toString() != u"verificando…";
    return filled;
}

// A response of `count` small documents, NSUs from `first` on.
QString manyDocuments(int first, int count)
{
    QByteArray docZips;
    for (int i = 0; i < count; ++i)
        docZips += docZip(QByteArray::number(first + i).rightJustified(15, '0'), "resNFe_v1.01.xsd",
                          packed(resNFe(accessKeyFor(first + i))));
    return QString::fromUtf8(retDistDFeInt(Service::NFe, docZips));
}

// Bad luck while a long list fills: the trusted folder changed, another response converted, the
// window closed. Each time every chunk on the workers is dropped (however many there are), and
// the list ends with the new response's rows only, all read.
TEST(ResponseList, InterruptedWhileItFillsItEndsWithTheNewResponseOnly)
{
    QTemporaryDir trusted;
    auto w = std::make_unique<TestWindow>();
    ASSERT_FALSE(convert(*w, manyDocuments(1, 600)).shown);
    ResponseView* v = view(*w);
    const auto partly = [v] {
        const int filled = filledRows(v);
        return filled > 0 && filled < v->list->model()->rowCount();
    };
    QTRY_VERIFY_WITH_TIMEOUT(partly(), 30000);
    v->setTrustedCertificates(trusted.path());
    QTRY_VERIFY_WITH_TIMEOUT(partly(), 30000);

    ASSERT_FALSE(convert(*w, manyDocuments(5001, 40)).shown);
    QTRY_VERIFY_WITH_TIMEOUT(v->isListFilled(), 30000);
    const QStringList nsus = listedRows(v, {ResponseModel::Nsu});
    ASSERT_EQ(nsus.size(), 40);
    EXPECT_EQ(nsus.first(), QStringLiteral("000000000005001"));
    EXPECT_EQ(nsus.last(), QStringLiteral("000000000005040"));
    EXPECT_EQ(filledRows(v), 40);
    QStringList keys;
    for (int n = 5001; n <= 5040; ++n)
        keys << QString::fromLatin1(accessKeyFor(n));
    EXPECT_EQ(listedRows(v, {ResponseModel::Key}), keys);

    ASSERT_FALSE(convert(*w, manyDocuments(1, 600)).shown);
    QTRY_VERIFY_WITH_TIMEOUT(partly(), 30000);
    w.reset();
}

// Ctrl+C with no row selected (the filter found none) leaves the clipboard as it was.
TEST(ResponseList, CopyingNothingKeepsTheClipboard)
{
    const ListedResponse r;
    TestWindow w;
    ASSERT_FALSE(convert(w, r.text).shown);
    ResponseView* v = view(w);
    QTest::keyClicks(v->filter, QStringLiteral("nada assim"));
    ASSERT_EQ(v->list->model()->rowCount(), 0);
    QApplication::clipboard()->setText(QStringLiteral("copiado antes"));
    v->list->setFocus();
    QTest::keyClick(v->list, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("copiado antes"));
}

// Typing in the filter never changes the shown document: one filtered out stays shown (and
// the list has no current row meanwhile), Próximo then takes the list's first row, and the
// filter cleared gives the shown row back as the current one.
TEST(ResponseList, FilteringKeepsTheShownDocument)
{
    const ListedResponse r;
    TestWindow w;
    ASSERT_FALSE(convert(w, r.text).shown);
    ResponseView* v = view(w);
    QTRY_VERIFY_WITH_TIMEOUT(v->isListFilled(), 30000);
    QTest::keyClick(v->list, Qt::Key_Down);
    ASSERT_EQ(v->current(), 1);

    QTest::keyClicks(v->filter, QStringLiteral("SAO JOAO"));
    ASSERT_EQ(listedRows(v, {ResponseModel::Nsu}), QStringList{"000000000000303"});
    EXPECT_EQ(v->current(), 1);
    EXPECT_EQ(w.resultado->text(), QString::fromUtf8(r.altered));
    EXPECT_FALSE(v->list->currentIndex().isValid());
    v->filter->clear();
    EXPECT_EQ(v->current(), 1);
    EXPECT_EQ(v->list->currentIndex().data().toString(), QStringLiteral("000000000000302"));

    QTest::keyClicks(v->filter, QStringLiteral("SAO JOAO"));
    EXPECT_TRUE(v->next->isEnabled());
    QTest::mouseClick(v->next, Qt::LeftButton);
    EXPECT_EQ(v->current(), 2);
    EXPECT_EQ(w.resultado->text(), QString::fromUtf8(r.summary));
    v->filter->clear();
    QTest::keyClicks(v->filter, QStringLiteral("EMPRESA"));
    EXPECT_EQ(listedRows(v, {ResponseModel::Nsu}),
              (QStringList{"000000000000301", "000000000000302"}));
    EXPECT_EQ(v->current(), 2);
    EXPECT_EQ(w.resultado->text(), QString::fromUtf8(r.summary));
}

// The copied lines are `verlaxo-decode --extract --verify`'s own for odd attributes too: an
// empty field is "-", a tab or line break is written as printable() writes it (these lines are
// what the command printed for this response).
TEST(ResponseList, CopiedLinesWriteOddFieldsAsExtractDoes)
{
    const QString text = QString::fromUtf8(retDistDFeInt(
        Service::NFe, docZip({}, {}, packed("<foo>x</foo>")) +
                          docZip("12&#9;3", "res&#10;NFe_v1.01.xsd", packed("<bar>\\y</bar>")) +
                          docZip("", "", packed("<baz/>"))));
    TestWindow w;
    ASSERT_FALSE(convert(w, text).shown);
    ResponseView* v = view(w);
    QTRY_VERIFY_WITH_TIMEOUT(v->isListFilled(), 30000);
    v->list->setFocus();
    v->list->selectAll();
    QTest::keyClick(v->list, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(),
              QStringLiteral("-\t-\t-\t12\tdoc-0001-documento.xml\tsem-assinatura\n"
                             "12\\u00093\tres\\u000aNFe_v1.01.xsd\t-\t13\tdoc-0002-documento.xml\t"
                             "sem-assinatura\n"
                             "-\t-\t-\t6\tdoc-0003-documento.xml\tsem-assinatura\n"));
}

} // namespace
