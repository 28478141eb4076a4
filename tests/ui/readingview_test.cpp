// The reading of a document in the window: its sections as plain, selectable text under headings,
// its items read a window of rows at a time, "Visualizar" beside "Formatar" (exclusive,
// remembered, the XML kept for a kind the model does not know, Salvar still saving the XML), and
// the reading exported as PDF through the real save dialog.

#include "ui/documentview.h"
#include "ui/editor/textbox.h"
#include "ui/findbar.h"
#include "ui/linelabel.h"
#include "ui/readingsettings.h"
#include "ui/readingview.h"
#include "ui/uMain.h"

#include "support/files.h"
#include "support/fixtures.h"
#include "support/gui.h"
#include "support/process.h"
#include "support/responses.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QAction>
#include <QCheckBox>
#include <QDialog>
#include <QDir>
#include <QFontInfo>
#include <QHeaderView>
#include <QLabel>
#include <QStandardPaths>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

namespace {

const QString kKey = QStringLiteral("35240312345678000190550010000012341000012345");

QString groupedKey()
{
    QStringList groups;
    for (qsizetype i = 0; i < kKey.size(); i += 4)
        groups << kKey.mid(i, 4);
    return groups.join(u' ');
}

// An NF-e of `items` items, each "Item N" of value N.00.
QByteArray nfe(int items)
{
    QString dets;
    for (int i = 1; i <= items; ++i)
        dets += QStringLiteral("<det nItem=\"%1\"><prod><xProd>Item %1</xProd><vProd>%1.00</vProd>"
                               "</prod><imposto><ICMS><ICMS00><vICMS>0.%1</vICMS></ICMS00></ICMS>"
                               "</imposto></det>")
                    .arg(i);
    return QStringLiteral(
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?><nfeProc versao=\"4.00\" "
               "xmlns=\"http://www.portalfiscal.inf.br/nfe\"><NFe><infNFe versao=\"4.00\" "
               "Id=\"NFe%1\"><ide><cUF>35</cUF><natOp>VENDA</natOp><mod>55</mod><serie>1</serie>"
               "<nNF>1234</nNF><dhEmi>2024-03-05T09:30:00-03:00</dhEmi></ide><emit>"
               "<CNPJ>12345678000190</CNPJ><xNome>Metais &amp; Cia Ltda</xNome></emit><dest>"
               "<CPF>12345678909</CPF><xNome>João da Conceição</xNome></dest>%2<total><ICMSTot>"
               "<vProd>1234.56</vProd><vNF>1234.56</vNF></ICMSTot></total></infNFe></NFe>"
               "</nfeProc>")
        .arg(kKey, dets)
        .toUtf8();
}

FiscalReading handBuilt()
{
    FiscalReading reading;
    reading.heading = QStringLiteral("NF-e nº 1234, série 1");
    reading.groupedKey = groupedKey();
    reading.sections = {
        {QStringLiteral("Emitente"),
         {{QStringLiteral("Nome"), QStringLiteral("<b>x</b>")},
          {QStringLiteral("CNPJ"), QStringLiteral("12.345.678/0001-90")}},
         {}},
        {QStringLiteral("Pagamento"),
         {{QStringLiteral("Troco"), QStringLiteral("0.00")}},
         {{QStringLiteral("Pagamento 1"),
           {{QStringLiteral("Forma"), QStringLiteral("Dinheiro")}},
           {}}}},
    };
    return reading;
}

QLabel* labelWithText(QWidget* root, const QString& text)
{
    for (QLabel* label : root->findChildren<QLabel*>())
        if (label->text() == text)
            return label;
    return nullptr;
}

// A view shown on its own, as large as a window's document room.
struct ShownView : ReadingView
{
    ShownView()
    {
        resize(700, 400);
        show();
        activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(this));
    }
};

TEST(ReadingView, SectionsAreHeadingsOverPlainSelectableValues)
{
    ShownView view;
    view.setReading(handBuilt(), QString());
    QWidget* page = view.widget();
    ASSERT_TRUE(page);

    // Markup from the document shows as the characters it is.
    QLabel* name = labelWithText(page, QStringLiteral("<b>x</b>"));
    ASSERT_TRUE(name);
    EXPECT_EQ(name->textFormat(), Qt::PlainText);
    EXPECT_TRUE(name->textInteractionFlags().testFlags(Qt::TextSelectableByMouse |
                                                       Qt::TextSelectableByKeyboard));
    EXPECT_EQ(name->accessibleName(), QStringLiteral("Nome"));
    ASSERT_TRUE(labelWithText(page, groupedKey()));

    for (const QString& title : {QStringLiteral("NF-e nº 1234, série 1"),
                                 QStringLiteral("Emitente"), QStringLiteral("Pagamento 1")}) {
        auto* heading = qobject_cast<SectionHeading*>(labelWithText(page, title));
        ASSERT_TRUE(heading) << title.toStdString();
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(heading);
        ASSERT_TRUE(accessible);
        EXPECT_EQ(accessible->role(), QAccessible::Heading);
        EXPECT_EQ(accessible->text(QAccessible::Name), title);
        EXPECT_TRUE(heading->font().bold());
        EXPECT_GT(QFontInfo(heading->font()).pixelSize(), QFontInfo(name->font()).pixelSize());
    }
    // A sub-part is set in from its part.
    QLabel* troco = labelWithText(page, QStringLiteral("Troco"));
    QLabel* forma = labelWithText(page, QStringLiteral("Forma"));
    ASSERT_TRUE(troco && forma);
    EXPECT_GT(forma->mapTo(page, QPoint()).x(), troco->mapTo(page, QPoint()).x());

    // Tab goes from value to value, in the document's order.
    name->setFocus();
    QTRY_VERIFY(name->hasFocus());
    const QStringList order = {QStringLiteral("12.345.678/0001-90"), QStringLiteral("0.00"),
                               QStringLiteral("Dinheiro")};
    for (const QString& next : order) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        auto* focused = qobject_cast<QLabel*>(QApplication::focusWidget());
        ASSERT_TRUE(focused);
        EXPECT_EQ(focused->text(), next);
    }

    // The zoom: the view's font, the headings larger by as much.
    QFont larger = view.font();
    larger.setPixelSize(30);
    view.setFont(larger);
    EXPECT_EQ(QFontInfo(name->font()).pixelSize(), 30);
    EXPECT_GT(QFontInfo(labelWithText(page, QStringLiteral("Emitente"))->font()).pixelSize(), 30);
}

TEST(ReadingView, ItemsAreReadAWindowAtATimeAndTheirTaxesOnEnter)
{
    constexpr int kItems = 100000;
    FiscalReading reading = handBuilt();
    reading.items.columns = {QStringLiteral("Nº"), QStringLiteral("Descrição")};
    for (int i = 0; i < kItems; ++i)
        reading.items.offsets.push_back(i * 10);
    int rowsRead = 0;
    std::vector<qsizetype> taxesAsked;
    ItemReaders readers;
    readers.row = [&](QStringView, qsizetype offset) {
        ++rowsRead;
        return QStringList{QString::number(offset / 10 + 1),
                           QStringLiteral("<i>item %1</i>").arg(offset / 10 + 1)};
    };
    readers.taxes = [&](QStringView, qsizetype offset) {
        taxesAsked.push_back(offset);
        return std::vector<ReadingSection>{
            {QStringLiteral("ICMS"),
             {{QStringLiteral("Valor do ICMS"), QStringLiteral("1.80")}},
             {}}};
    };
    ShownView view;
    view.setReading(reading, QStringLiteral("text"), readers);
    QTableView* table = view.itemsTable();
    ASSERT_TRUE(table);
    EXPECT_EQ(table->model()->rowCount(), kItems);
    QTRY_VERIFY(rowsRead > 0);
    QApplication::processEvents();
    EXPECT_LE(rowsRead, ReadingItemsModel::kWindowRows);

    // The last rows, read when scrolled to, and only a window of them.
    table->setFocus();
    QTest::keyClick(table, Qt::Key_End, Qt::ControlModifier);
    QApplication::processEvents();
    const QModelIndex last = table->currentIndex();
    EXPECT_EQ(last.row(), kItems - 1);
    EXPECT_EQ(last.siblingAtColumn(1).data().toString(), QStringLiteral("<i>item 100000</i>"));
    EXPECT_LE(rowsRead, 3 * ReadingItemsModel::kWindowRows);

    // Enter on the row: its taxes, from that item's offset, in a dialog.
    QString title;
    QString value;
    whenModal<QDialog>([&](QDialog* dialog) {
        title = dialog->windowTitle();
        if (QLabel* label = labelWithText(dialog, QStringLiteral("1.80")))
            value = label->text();
        QTest::keyClick(dialog, Qt::Key_Escape);
    });
    QTest::keyClick(table, Qt::Key_Return);
    QTRY_VERIFY(!title.isEmpty());
    EXPECT_EQ(title, QStringLiteral("Impostos do item %1").arg(kItems));
    EXPECT_EQ(value, QStringLiteral("1.80"));
    EXPECT_EQ(taxesAsked, (std::vector<qsizetype>{qsizetype(kItems - 1) * 10}));
    QTRY_VERIFY(!QApplication::activeModalWidget());
}

TEST(ReadingView, VisualizarAndFormatarAreExclusiveAndRemembered)
{
    {
        TestWindow w;
        ASSERT_TRUE(w.chkVisualizar);
        EXPECT_FALSE(w.chkVisualizar->isChecked());
        const struct
        {
            std::function<void()> press;
            bool visualizar;
            bool formatar;
        } steps[] = {
            {[&] { QTest::mouseClick(w.chkVisualizar, Qt::LeftButton); }, true, false},
            {[&] { QTest::mouseClick(w.chkFormatar, Qt::LeftButton); }, false, true},
            {[&] { QTest::keyClick(w.texto, Qt::Key_R, Qt::ControlModifier | Qt::ShiftModifier); },
             true, false},
            {[&] { QTest::keyClick(w.texto, Qt::Key_F, Qt::ControlModifier | Qt::ShiftModifier); },
             false, true},
            {[&] { w.findChild<QAction*>(QStringLiteral("visualizeAction"))->trigger(); }, true,
             false},
        };
        for (const auto& step : steps) {
            step.press();
            EXPECT_EQ(w.chkVisualizar->isChecked(), step.visualizar);
            EXPECT_EQ(w.chkFormatar->isChecked(), step.formatar);
            EXPECT_EQ(w.documentView()->isFormatted(), step.formatar);
        }
        // The same entry in `resultado`'s context menu.
        EXPECT_TRUE(w.resultado->actions().contains(
            w.findChild<QAction*>(QStringLiteral("visualizeAction"))));
    }
    TestWindow again;
    EXPECT_TRUE(again.chkVisualizar->isChecked());
    EXPECT_FALSE(again.chkFormatar->isChecked());
    EXPECT_TRUE(loadReadingSettings().visualized);
}

TEST(ReadingView, TheReadingTakesResultadosPlaceWhereTheKindIsKnown)
{
    QTemporaryDir dir;
    TestWindow w;
    QTest::mouseClick(w.chkVisualizar, Qt::LeftButton);

    // A kind the model does not know: the XML as it is, the choice kept.
    w.paste(base64Text(gzipMember("<?xml version=\"1.0\"?><catalogo><livro>x</livro></catalogo>")));
    w.convert();
    QTRY_VERIFY(w.documentView()->document());
    QApplication::processEvents();
    EXPECT_TRUE(w.resultado->isVisible());
    EXPECT_FALSE(w.readingView()->isVisible());
    EXPECT_TRUE(w.chkVisualizar->isChecked());

    const QByteArray xml = nfe(3);
    w.paste(base64Text(gzipMember(xml)));
    w.convert();
    QTRY_VERIFY(w.readingView()->isVisible());
    // It covers `resultado`'s text only: the summary and the signature's state stay above it.
    const auto* header = w.resultado->findChild<QWidget*>(QStringLiteral("documentHeader"));
    ASSERT_TRUE(header);
    EXPECT_TRUE(header->isVisible());
    EXPECT_TRUE(w.resultado->geometry().contains(w.readingView()->geometry()));
    EXPECT_GT(w.readingView()->y(), header->mapTo(&w, QPoint(0, header->height() - 1)).y());
    EXPECT_TRUE(labelWithText(w.readingView()->widget(), groupedKey()));
    EXPECT_EQ(w.readingView()->itemsTable()->model()->rowCount(), 3);
    // Find works on the XML: not on the XML hidden under the reading.
    auto* find = w.resultado->findChild<FindBar*>();
    ASSERT_TRUE(find);
    QTest::keyClick(w.readingView()->itemsTable(), Qt::Key_F, Qt::ControlModifier);
    EXPECT_FALSE(find->isVisible());
    // Tab from Converter reaches the reading where `resultado` stood, then goes through it in
    // its order (the items after the parties, the totals after them), then to Salvar.
    w.btnConverter->setFocus();
    QTest::keyClick(w.btnConverter, Qt::Key_Tab);
    auto* first = qobject_cast<QLabel*>(QApplication::focusWidget());
    ASSERT_TRUE(first);
    EXPECT_EQ(first->text(), groupedKey());
    w.readingView()->itemsTable()->setFocus();
    QTest::keyClick(w.readingView()->itemsTable(), Qt::Key_Tab);
    auto* total = qobject_cast<QLabel*>(QApplication::focusWidget());
    ASSERT_TRUE(total);
    EXPECT_EQ(total->text(), QStringLiteral("R$ 1.234,56"));
    QTest::keyClick(total, Qt::Key_Tab);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), w.btnSalvar);
    // The window's zoom reaches the reading.
    QTest::keyClick(w.btnSalvar, Qt::Key_Plus, Qt::ControlModifier);
    EXPECT_EQ(w.zoom(), 110);
    EXPECT_EQ(QFontInfo(first->font()).pixelSize(), 12);

    // Salvar: the XML's bytes, as decoded.
    const QString path = dir.filePath(QStringLiteral("nota.xml"));
    whenSaveDialog(path);
    w.save();
    EXPECT_EQ(fileContents(path), xml);

    // A document cut short: the reading of what there is, the footer that says so in view below.
    QTRY_VERIFY(!QApplication::activeModalWidget());
    const QString whole = base64Text(gzipMember(xml));
    w.paste(whole.left(whole.size() * 3 / 4));
    SeenBox seen;
    whenBox(seen);
    w.convert();
    EXPECT_TRUE(seen.shown);
    QTRY_VERIFY(w.readingView()->hasReading() && w.readingView()->isVisible());
    const auto* marker = w.resultado->findChild<QLabel*>(QStringLiteral("cutShortMarker"));
    ASSERT_TRUE(marker);
    EXPECT_TRUE(marker->isVisible());
    EXPECT_GT(marker->mapTo(&w, QPoint()).y(), w.readingView()->geometry().bottom());

    // Off again, by its key while the reading covers `resultado`: the XML.
    w.activateWindow();
    QTRY_VERIFY(w.isActiveWindow());
    QTest::keyClick(w.readingView()->widget(), Qt::Key_R, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_FALSE(w.chkVisualizar->isChecked());
    EXPECT_TRUE(w.resultado->isVisible());
    EXPECT_FALSE(w.readingView()->isVisible());
    QTest::keyClick(w.resultado, Qt::Key_F, Qt::ControlModifier);
    EXPECT_TRUE(find->isVisible());
}

TEST(ReadingView, ExportedAsPdfWithItsFrameOnEveryPage)
{
    const QString pdftotext = QStandardPaths::findExecutable(QStringLiteral("pdftotext"));
    QTemporaryDir dir;
    TestWindow w;
    QTest::mouseClick(w.chkVisualizar, Qt::LeftButton);
    w.paste(base64Text(gzipMember(nfe(150))));
    w.convert();
    QTRY_VERIFY(w.readingView()->isVisible());
    // The signature's state once checked: the page's words are the line's when exported.
    QTRY_VERIFY(
        !w.documentView()->signatureLabel()->fullText().isEmpty() &&
        !w.documentView()->signatureLabel()->fullText().startsWith(QStringLiteral("Verificando")));
    const QString signature = w.documentView()->signatureLabel()->fullText();

    const QString path = dir.filePath(QStringLiteral("leitura"));
    whenSaveDialog(path);
    QTest::keyClick(w.readingView()->itemsTable(), Qt::Key_E,
                    Qt::ControlModifier | Qt::ShiftModifier);
    const QString written = path + QStringLiteral(".pdf");
    QTRY_VERIFY(QFile::exists(written));
    EXPECT_TRUE(fileContents(written).startsWith("%PDF-"));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("leitura.pdf")});

    if (pdftotext.isEmpty())
        GTEST_SKIP() << "pdftotext (poppler-utils) is not installed";
    const Outcome text = run(
        pdftotext, {QStringLiteral("-enc"), QStringLiteral("UTF-8"), written, QStringLiteral("-")},
        QProcessEnvironment::systemEnvironment());
    ASSERT_EQ(text.exitCode, 0) << text.err.toStdString();
    const QString read = QString::fromUtf8(text.out).simplified();
    const int pages = read.count(QStringLiteral("Leitura do XML — não é DANFE"));
    EXPECT_GT(pages, 1);
    for (const QString& wanted :
         {groupedKey(), QStringLiteral("R$ 1.234,56"), QStringLiteral("Item 150"),
          signature.simplified(), QStringLiteral("página 1 de %1").arg(pages),
          QStringLiteral("página %1 de %1").arg(pages)})
        EXPECT_TRUE(read.contains(wanted)) << wanted.toStdString();
    // The items' header, repeated on each page they reach (the first may hold only sections).
    EXPECT_GE(read.count(QStringLiteral("Descrição")), pages - 1);
}

// A response's invoice is read with the events on its key that the response holds, its own
// only; a cancellation is said at its top, on screen and on paper, and one whose signature does
// not hold is said not to hold.
TEST(ReadingView, AnInvoiceShowsTheEventsOnItsKeyThatTheResponseHolds)
{
    const QByteArray key = accessKeyFor(1);
    const QByteArray response = retDistDFeInt(
        Service::NFe, docZip("000000000000101", "procNFe_v4.00.xsd", packed(procNFe(key))) +
                          docZip("000000000000102", "procEventoNFe_v1.00.xsd",
                                 packed(procEventoNFe(accessKeyFor(2), "135"))) +
                          docZip("000000000000103", "procEventoNFe_v1.00.xsd",
                                 packed(procEventoNFe(key, "135"))));
    QTemporaryDir dir;
    TestWindow w;
    QTest::mouseClick(w.chkVisualizar, Qt::LeftButton);
    w.paste(QString::fromUtf8(response));
    w.convert();
    // The list is read in the background: the event joins the reading once its row is read.
    QTRY_VERIFY(w.readingView()->isVisible() &&
                w.readingView()->findChild<QLabel*>(QStringLiteral("readingNotice")));
    // Its signature missing, the cancellation is said not to hold: anyone can put an event
    // beside a document.
    const QString notice = QStringLiteral(
        "Esta resposta traz um cancelamento deste documento que não se confirma (registro: 135 "
        "Evento registrado e vinculado a NF-e; assinatura do evento: sem assinatura).");
    EXPECT_EQ(w.readingView()->findChild<QLabel*>(QStringLiteral("readingNotice"))->text(), notice);
    QStringList headings;
    for (const SectionHeading* heading : w.readingView()->findChildren<SectionHeading*>())
        headings << heading->text();
    EXPECT_TRUE(headings.contains(QStringLiteral("Eventos nesta resposta")))
        << headings.join(u'|').toStdString();
    EXPECT_EQ(headings.count(QStringLiteral("Cancelamento")), 1)
        << headings.join(u'|').toStdString();
    EXPECT_FALSE(headings.front().contains(QStringLiteral("cancelamento registrado")));

    // Exported into a folder that does not exist yet: made, as Salvar makes it.
    const QString path = dir.filePath(QStringLiteral("novas/cancelada"));
    whenSaveDialog(path);
    w.readingView()->exportPdfAction()->trigger();
    const QString written = path + QStringLiteral(".pdf");
    QTRY_VERIFY(QFile::exists(written));
    const QString pdftotext = QStandardPaths::findExecutable(QStringLiteral("pdftotext"));
    if (pdftotext.isEmpty())
        GTEST_SKIP() << "pdftotext (poppler-utils) is not installed";
    const Outcome text = run(
        pdftotext, {QStringLiteral("-enc"), QStringLiteral("UTF-8"), written, QStringLiteral("-")},
        QProcessEnvironment::systemEnvironment());
    ASSERT_EQ(text.exitCode, 0) << text.err.toStdString();
    // The PDF's fonts join "fi" into one glyph, which pdftotext gives back as U+FB01.
    EXPECT_TRUE(QString::fromUtf8(text.out)
                    .normalized(QString::NormalizationForm_KC)
                    .simplified()
                    .contains(notice))
        << text.out.toStdString();
}

} // namespace

TEST(ReadingView, AReadingOfManyPagesIsAskedAboutFirst)
{
    QTemporaryDir dir;
    TestWindow w;
    QTest::mouseClick(w.chkVisualizar, Qt::LeftButton);
    w.paste(base64Text(gzipMember(nfe(4000))));
    w.convert();
    QTRY_VERIFY(w.readingView()->isVisible());

    const QString path = dir.filePath(QStringLiteral("longa.pdf"));
    SeenBox seen;
    whenSaveDialog(path);
    whenBox(seen); // Esc: No
    w.readingView()->exportPdfAction()->trigger();
    QTRY_VERIFY(seen.shown);
    EXPECT_TRUE(seen.text.startsWith(QStringLiteral("A leitura do documento terá ")));
    EXPECT_TRUE(seen.text.endsWith(QStringLiteral(" páginas. Continuar?")));
    EXPECT_GT(seen.text.section(u' ', 5, 5).toInt(), 40);
    EXPECT_FALSE(QFile::exists(path));
}
