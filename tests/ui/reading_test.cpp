// Reading a document in the window: syntax colours from the palette in both views, the formatted
// view made in the background (its fault in a footer), the summary and signature line above the
// text, and the zoom, with the choices remembered between runs.

#include "ui/documentview.h"
#include "ui/editor/textbox.h"
#include "ui/findbar.h"
#include "ui/uMain.h"

#include "fiscal/fiscaldocument.h"
#include "reading/xmlformatter.h"
#include "signature/signaturetext.h"
#include "signature/verification.h"
#include "ui/readingsettings.h"

#include "support/files.h"
#include "support/fixtures.h"
#include "support/gui.h"
#include "support/signing.h"

#include <QTextDocument>

#include <gtest/gtest.h>

#include <algorithm>

#include <QAccessible>
#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFontMetrics>
#include <QImage>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QTemporaryDir>
#include <QTest>
#include <QWheelEvent>

namespace {

// What a tooltip shows: it is set as markup that Qt renders, so read it back as rendered text;
// a document's text in it must come back as the very text, never as markup.
QString shownToolTip(const QWidget* widget)
{
    QTextDocument rendered;
    rendered.setHtml(widget->toolTip());
    return rendered.toPlainText();
}

// `plain` as a tooltip shows it (a blank line between paragraphs is a paragraph break there).
QString asShown(const QString& plain)
{
    QTextDocument rendered;
    rendered.setHtml(Qt::convertFromPlainText(plain, Qt::WhiteSpaceNormal));
    return rendered.toPlainText();
}

// The settings as a first run has them, before and after each test that changes them, so that
// no test sees another's choices.
struct DefaultSettings
{
    DefaultSettings() { saveReadingSettings(ReadingSettings{}); }
    ~DefaultSettings() { saveReadingSettings(ReadingSettings{}); }
};

// Whether every character of `font` takes one advance: fontconfig calls some fonts of that kind
// (Noto Sans Mono among them) proportional, so QFontInfo::fixedPitch() is not asked.
bool monospaced(const QFont& font)
{
    const QFontMetrics metrics(font);
    const int advance = metrics.horizontalAdvance(QLatin1Char('i'));
    for (const QChar c : QStringLiteral("WmM.0<>/ "))
        if (metrics.horizontalAdvance(c) != advance)
            return false;
    return true;
}

QString formattedWhole(const QString& source)
{
    XmlFormatter formatter(source);
    while (formatter.step(1 << 20)) {
    }
    return formatter.text();
}

void showDocument(TestWindow& w, const QByteArray& xml)
{
    w.paste(base64Text(gzipMember(xml)));
    w.convert();
}

// Pixels of exactly `color` in what the box shows.
int pixelsOf(TextBox* box, const QColor& color)
{
    const QImage image = box->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QRgb wanted = color.rgb();
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        count += int(std::count(line, line + image.width(), wanted));
    }
    return count;
}

QPalette darkPalette()
{
    QPalette p;
    p.setColor(QPalette::Window, QColor(0x2b, 0x2b, 0x2b));
    p.setColor(QPalette::Base, QColor(0x1e, 0x1e, 0x1e));
    p.setColor(QPalette::Text, QColor(0xe0, 0xe0, 0xe0));
    p.setColor(QPalette::WindowText, QColor(0xe0, 0xe0, 0xe0));
    p.setColor(QPalette::Link, QColor(0x2a, 0x82, 0xda));
    p.setColor(QPalette::Highlight, QColor(0x2a, 0x82, 0xda));
    return p;
}

// One line of `items` elements, numbered from 1.
QByteArray longLine(int items)
{
    QByteArray xml = "<r>";
    for (int i = 1; i <= items; ++i)
        xml += "<i n=\"" + QByteArray::number(i) + "\">valor</i>";
    return xml + "</r>";
}

const QByteArray kSmall = "<?xml version=\"1.0\"?><a x=\"1\"><!-- c --><b>texto</b></a>";

// A certificate's and a document's text is shown as the text it is: markup in a name is neither
// drawn nor loaded in the line or its tooltip.
TEST(Reading, TextFromTheDocumentIsPlainText)
{
    const DefaultSettings defaults;
    const QByteArray hostile = signDocument(
        replaceFirst(sampleNfe(), "<xNome>EMPRESA LTDA</xNome>",
                     "<xNome>&lt;img src=\"/dev/zero\"&gt;&lt;b&gt;BANCO&lt;/b&gt;</xNome>"),
        TestPki::shared().hostile);
    TestWindow w;
    showDocument(w, hostile);
    LineLabel* summary = w.documentView()->summaryLabel();
    LineLabel* signature = w.documentView()->signatureLabel();
    QTRY_VERIFY(signature->fullText().startsWith(QStringLiteral("Assinatura válida")));
    EXPECT_EQ(summary->textFormat(), Qt::PlainText);
    EXPECT_EQ(signature->textFormat(), Qt::PlainText);
    EXPECT_TRUE(
        shownToolTip(summary).contains(QStringLiteral("<img src=\"/dev/zero\"><b>BANCO</b>")))
        << shownToolTip(summary).toStdString();
    EXPECT_TRUE(shownToolTip(signature).contains(QStringLiteral("valida <b>x</b>")))
        << shownToolTip(signature).toStdString();
    EXPECT_EQ(signature->accessibleName(), QStringLiteral("Assinatura: válida"));
}

} // namespace

// Every class stands out from the base in a light and in a dark palette (lightness apart by a
// good part of the text's own distance), and differs from the plain text colour.
TEST(Reading, ColoursReadOnLightAndDarkPalettes)
{
    QPalette light;
    light.setColor(QPalette::Base, Qt::white);
    light.setColor(QPalette::Text, Qt::black);
    for (const QPalette& palette : {light, darkPalette()}) {
        const XmlColours colours = XmlColours::from(palette);
        const QColor base = palette.color(QPalette::Base);
        const int textContrast =
            std::abs(palette.color(QPalette::Text).lightness() - base.lightness());
        for (const XmlClass kind :
             {XmlClass::Markup, XmlClass::AttributeName, XmlClass::AttributeValue,
              XmlClass::Comment, XmlClass::CData, XmlClass::ProcessingInstruction}) {
            SCOPED_TRACE(int(kind));
            const QColor c = colours.of(kind, palette.color(QPalette::Text));
            EXPECT_GE(std::abs(c.lightness() - base.lightness()), textContrast / 2);
            EXPECT_NE(c.rgb(), palette.color(QPalette::Text).rgb());
        }
    }
}

// The colours are painted, in the exact and in the formatted view, and follow a palette change.
TEST(Reading, ColoursArePaintedInBothViews)
{
    const DefaultSettings defaults;
    TestWindow w;
    w.setZoom(400); // thick strokes: whole pixels of the colour
    showDocument(w, kSmall);
    DocumentView* view = w.documentView();
    QTRY_VERIFY(!view->isBusy());
    for (const bool formatted : {false, true}) {
        SCOPED_TRACE(formatted);
        w.chkFormatar->setChecked(formatted);
        QTRY_VERIFY(!view->isBusy());
        const XmlColours colours = XmlColours::from(w.resultado->palette());
        QTRY_VERIFY(pixelsOf(w.resultado, colours.markup) > 0);
        EXPECT_GT(pixelsOf(w.resultado, colours.attributeValue), 0);
    }
    w.resultado->setPalette(darkPalette());
    const XmlColours dark = XmlColours::from(darkPalette());
    QTRY_VERIFY(pixelsOf(w.resultado, dark.markup) > 0);
}

// On a one-line document of megabytes, the end is coloured once the background pass has been
// there, by reading from the nearest recorded state.
TEST(Reading, TheEndOfALongLineIsColoured)
{
    const DefaultSettings defaults;
    TestWindow w;
    w.setZoom(400);
    QByteArray xml = "<r>";
    while (xml.size() < 3 * 1024 * 1024)
        xml += "<i n=\"1\">valor</i>";
    xml += "</r>";
    showDocument(w, xml);
    w.resultado->setFocus();
    QTest::keyClick(w.resultado, Qt::Key_End, Qt::ControlModifier);
    QTRY_VERIFY_WITH_TIMEOUT(!w.documentView()->isBusy(), 20000);
    const XmlColours colours = XmlColours::from(w.resultado->palette());
    QTRY_VERIFY(pixelsOf(w.resultado, colours.markup) > 0);
    EXPECT_GT(pixelsOf(w.resultado, colours.attributeValue), 0);
}

// "Formatar" from the box, the keys and the context menu: the formatted text is the box's text
// (find, copy and accessibility read it), in a fixed-pitch font; Salvar still writes the exact
// bytes; back to the exact view gives the text as it was.
TEST(Reading, FormattedViewFromEveryEntry)
{
    const DefaultSettings defaults;
    QTemporaryDir dir;
    const QByteArray xml = sampleXml(200 * 1024);
    const QString exact = QString::fromUtf8(xml);
    TestWindow w;
    showDocument(w, xml);
    ASSERT_EQ(w.resultado->text(), exact);
    const QFont exactFont = w.resultado->font();

    // The check box at the lower left, clear of the buttons.
    EXPECT_LT(w.chkFormatar->geometry().right(), w.btnSalvar->geometry().left());
    EXPECT_GE(w.chkFormatar->geometry().top(), w.resultado->geometry().bottom());
    QTest::mouseClick(w.chkFormatar, Qt::LeftButton);
    ASSERT_TRUE(w.documentView()->isFormatted());
    // The first screen at once, the rest in the background.
    EXPECT_FALSE(w.resultado->text().isEmpty());
    QTRY_VERIFY_WITH_TIMEOUT(!w.documentView()->isBusy(), 20000);
    EXPECT_EQ(w.resultado->text(), formattedWhole(exact));
    EXPECT_NE(w.resultado->text(), exact);
    EXPECT_TRUE(monospaced(w.resultado->font()));

    QAccessibleInterface* box = QAccessible::queryAccessibleInterface(w.resultado);
    ASSERT_TRUE(box && box->textInterface());
    EXPECT_EQ(box->textInterface()->characterCount(), w.resultado->text().size());

    const QString name = dir.filePath(QStringLiteral("doc.xml"));
    whenSaveDialog(name);
    w.save();
    EXPECT_EQ(fileContents(name), xml);
    w.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));

    // Ctrl+Shift+F from the other box: back to the exact text and font.
    w.texto->setFocus();
    QTest::keyClick(w.texto, Qt::Key_F, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_FALSE(w.chkFormatar->isChecked());
    EXPECT_EQ(w.resultado->text(), exact);
    EXPECT_EQ(w.resultado->font(), exactFont);

    // The context menu's checkable entry, as a user picks it.
    bool seenChecked = true;
    QTimer::singleShot(0, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_TRUE(menu);
        for (QAction* action : menu->actions()) {
            if (action->text() == QStringLiteral("Formatar")) {
                seenChecked = action->isChecked();
                menu->setActiveAction(action);
                QTest::keyClick(menu, Qt::Key_Return);
                return;
            }
        }
        menu->close();
    });
    QContextMenuEvent menuEvent(QContextMenuEvent::Keyboard, QPoint(10, 10),
                                w.resultado->mapToGlobal(QPoint(10, 10)));
    QApplication::sendEvent(w.resultado, &menuEvent);
    EXPECT_FALSE(seenChecked);
    EXPECT_TRUE(w.chkFormatar->isChecked());
    QTRY_VERIFY(!w.documentView()->isBusy());
    EXPECT_EQ(w.resultado->text(), formattedWhole(exact));
}

// "Formatar" switched on with the caret in a part that the first screen does not reach: the caret
// stays on the same characters, at once when the part is near, when it is made when it is far;
// and back in the exact view it is where it was.
TEST(Reading, TheCaretStaysOnItsPartWhenFormatarIsSwitchedOn)
{
    const DefaultSettings defaults;
    const QByteArray xml = longLine(200000); // about 5 MB
    const QString exact = QString::fromUtf8(xml);
    const struct
    {
        const char* what;
        int item;
        bool atOnce;
    } cases[] = {
        {"near: formatted up to it at once", 5000, true},
        {"far: placed when its part is made", 190000, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TestWindow w;
        showDocument(w, xml);
        QTRY_VERIFY_WITH_TIMEOUT(!w.documentView()->isBusy(), 20000);
        const QString marker = QStringLiteral("<i n=\"%1\">").arg(c.item);
        const qsizetype exactCaret = exact.indexOf(marker);
        ASSERT_GT(exactCaret, 0);
        w.resultado->setSelection(exactCaret, exactCaret);

        w.chkFormatar->setChecked(true);
        const auto caretOnMarker = [&] {
            return w.resultado->text().mid(w.resultado->cursorPosition(), marker.size()) == marker;
        };
        if (c.atOnce) {
            EXPECT_TRUE(caretOnMarker());
        }
        QTRY_VERIFY_WITH_TIMEOUT(!w.documentView()->isBusy(), 20000);
        EXPECT_NE(w.resultado->text(), exact);
        EXPECT_TRUE(caretOnMarker());
        // Scrolled to it.
        EXPECT_TRUE(w.resultado->viewport()->rect().contains(
            w.resultado->characterRect(w.resultado->cursorPosition()).center()));

        w.chkFormatar->setChecked(false);
        EXPECT_EQ(w.resultado->cursorPosition(), exactCaret);
    }
}

// The find bar's count while the formatted view is still being made: once it has caught up it
// follows the text as it grows ("n of m", not "1000+" again at every part), and ends with every
// match of the whole.
TEST(Reading, TheFindCountFollowsAGrowingFormattedView)
{
    const DefaultSettings defaults;
    const int items = 250000; // about 6 MB, 7 million characters formatted
    TestWindow w;
    showDocument(w, longLine(items));
    QTRY_VERIFY_WITH_TIMEOUT(!w.documentView()->isBusy(), 20000);
    auto* bar = w.resultado->findChild<FindBar*>();
    ASSERT_TRUE(bar);
    w.resultado->setFocus();
    QTest::keyClick(w.resultado, Qt::Key_F, Qt::ControlModifier);
    QTest::keyClicks(bar->field(), QStringLiteral("<i "));
    QTRY_COMPARE_WITH_TIMEOUT(bar->countText(), bar->tr("%1 of %2").arg(1).arg(items), 20000);

    w.chkFormatar->setChecked(true);
    // A count that is done, seen while a good part of the text is still to come.
    bool doneWhileGrowing = false;
    while (w.documentView()->isBusy() && !doneWhileGrowing) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        const QString count = bar->countText();
        doneWhileGrowing = w.resultado->text().size() > 2'000'000 && w.documentView()->isBusy() &&
                           !count.isEmpty() && !count.contains(u'+') && !count.contains(u'…');
    }
    EXPECT_TRUE(doneWhileGrowing);
    QTRY_VERIFY_WITH_TIMEOUT(!w.documentView()->isBusy(), 20000);
    QTRY_COMPARE(bar->countText(), bar->tr("%1 of %2").arg(1).arg(items));
}

// Where the text stops being well-formed, the formatted part stays, the rest follows as written
// and a footer gives the line and column; no box.
TEST(Reading, AFaultShowsTheRestAsWritten)
{
    const DefaultSettings defaults;
    const QString source = QStringLiteral("<a>\n  <b>1</b>\n<b>2</c><d/></a>");
    XmlFormatter expected(source);
    while (expected.step(1 << 20)) {
    }
    ASSERT_TRUE(expected.fault());

    TestWindow w;
    w.chkFormatar->setChecked(true);
    showDocument(w, source.toUtf8());
    QTRY_VERIFY(!w.documentView()->isBusy());
    EXPECT_EQ(w.resultado->text(), expected.text());
    EXPECT_TRUE(w.resultado->text().endsWith(source.mid(expected.fault()->source)));
    QLabel* footer = w.documentView()->faultFooter();
    EXPECT_TRUE(footer->isVisible());
    EXPECT_EQ(footer->text(), XmlFormatter::faultText(*expected.fault()));
    EXPECT_FALSE(QApplication::activeModalWidget());

    // A well-formed document afterwards clears the footer.
    showDocument(w, kSmall);
    QTRY_VERIFY(!w.documentView()->isBusy());
    EXPECT_FALSE(footer->isVisible());
}

// A document larger than the summary reads at once: the line comes at once from its start, and
// once the rest of what the summary reads has been read aside, it is the whole summary (here the
// total, after many items, and the authorization after it).
TEST(Reading, TheSummaryOfALargeDocumentIsCompletedAside)
{
    const DefaultSettings defaults;
    QByteArray items;
    for (int i = 2; items.size() < 600 * 1024; ++i)
        items += "<det nItem=\"" + QByteArray::number(i) +
                 "\"><prod><cProd>1</cProd><vProd>0.00</vProd></prod></det>";
    const QByteArray xml = replaceFirst(sampleNfe(), "<total>", items + "<total>");
    ASSERT_NE(xml, sampleNfe());
    const std::optional<FiscalDocument> whole = readFiscalDocument(QString::fromUtf8(xml));
    ASSERT_TRUE(whole);
    const QString line = summaryLine(*whole);
    ASSERT_TRUE(line.contains(QStringLiteral("R$ 100,00")));

    TestWindow w;
    showDocument(w, xml);
    LineLabel* summary = w.documentView()->summaryLabel();
    EXPECT_TRUE(summary->isVisible());
    EXPECT_FALSE(summary->fullText().isEmpty());
    QTRY_COMPARE(summary->fullText(), line);
    EXPECT_EQ(shownToolTip(summary), line);
}

// The summary line of a recognised document: elided to the width, the whole text in its tooltip
// and accessible description, selectable; with the signature's state beside it, details in its
// tooltip. Nothing for other XML.
TEST(Reading, SummaryAndSignatureLine)
{
    const DefaultSettings defaults;
    const QByteArray signedNfe = signDocument(sampleNfe(), TestPki::shared().company);
    const QByteArray altered = replaceFirst(signedNfe, "<xNome>", "<xNome>X");
    ASSERT_NE(altered, signedNfe);
    TestWindow w;
    LineLabel* summary = w.documentView()->summaryLabel();
    LineLabel* signature = w.documentView()->signatureLabel();

    const struct
    {
        const char* what;
        QByteArray xml;
        const char* signatureStart;
    } cases[] = {
        {"signed", signedNfe, "Assinatura válida"},
        {"altered", altered, "Documento alterado"},
        {"unsigned", sampleNfe(), "Sem assinatura"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        showDocument(w, c.xml);
        const QString text = QString::fromUtf8(c.xml);
        const QString line = summaryLine(*readFiscalDocument(text));
        EXPECT_TRUE(summary->isVisible());
        EXPECT_EQ(summary->fullText(), line);
        EXPECT_EQ(shownToolTip(summary), line);
        EXPECT_TRUE(summary->textInteractionFlags() & Qt::TextSelectableByMouse);
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(summary);
        ASSERT_TRUE(a);
        EXPECT_EQ(a->text(QAccessible::Description), line);
        EXPECT_FALSE(a->text(QAccessible::Name).isEmpty());
        // Above the text, inside the box.
        EXPECT_LE(summary->mapTo(w.resultado, QPoint(0, summary->height())).y(),
                  w.resultado->viewport()->geometry().top());

        const VerificationResult result = verifySignatures(c.xml);
        QTRY_COMPARE(signature->fullText(), signatureLine(result));
        EXPECT_TRUE(signature->fullText().startsWith(QString::fromUtf8(c.signatureStart)));
        EXPECT_EQ(shownToolTip(signature), asShown(signatureDetails(result)));
        QAccessibleInterface* s = QAccessible::queryAccessibleInterface(signature);
        ASSERT_TRUE(s);
        EXPECT_EQ(s->text(QAccessible::Description), signatureLine(result));
    }

    // A result for an older document never shows over the newer one.
    showDocument(w, signedNfe);
    showDocument(w, altered);
    QTRY_COMPARE(signature->fullText(), signatureLine(verifySignatures(altered)));
    QTest::qWait(0);
    QCoreApplication::processEvents();
    EXPECT_EQ(signature->fullText(), signatureLine(verifySignatures(altered)));

    // Elided in a narrow window, whole in the tooltip.
    w.resize(420, w.height());
    QTRY_VERIFY(summary->text() != summary->fullText());
    EXPECT_TRUE(summary->text().endsWith(QChar(0x2026)));
    EXPECT_EQ(shownToolTip(summary), summary->fullText());

    // Other XML: no line.
    showDocument(w, kSmall);
    EXPECT_FALSE(summary->isVisible());
    EXPECT_FALSE(signature->isVisible());
}

// Opens `target`'s context menu from the keyboard and picks the entry `text`; false when the menu
// had no such entry, enabled.
bool pickFromContextMenu(QWidget* target, const QString& text)
{
    bool picked = false;
    QTimer::singleShot(0, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu)
            return;
        for (QAction* action : menu->actions()) {
            if (action->text() == text && action->isEnabled()) {
                picked = true;
                menu->setActiveAction(action);
                QTest::keyClick(menu, Qt::Key_Return);
                return;
            }
        }
        menu->close();
    });
    QContextMenuEvent menuEvent(QContextMenuEvent::Keyboard, QPoint(5, 5),
                                target->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(target, &menuEvent);
    return picked;
}

// The names that the file dialog's list shows for the folder it shows, once it listed them.
QStringList listedNames(QFileDialog* dialog, const QStringList& awaited)
{
    auto* list = dialog->findChild<QListView*>(QStringLiteral("listView"));
    EXPECT_NE(list, nullptr) << "Qt's file dialog no longer has its list";
    QStringList names;
    if (!list)
        return names;
    const auto read = [&] {
        names.clear();
        const QModelIndex root = list->rootIndex();
        for (int row = 0; row < list->model()->rowCount(root); ++row)
            names << list->model()->index(row, 0, root).data().toString();
        names.sort();
        return names == awaited;
    };
    // Not awaited for ever: what was listed by then is the caller's to compare.
    (void)QTest::qWaitFor(read);
    return names;
}

// The folder of trusted certificates, chosen in the folder dialog from `resultado`'s context
// menu, which lists the certificates in the folders beside the folders: the shown document is
// checked again against it, the root named in the line and the tooltip; remembered for the next
// window; forgotten from the signature line's own menu.
TEST(Reading, TrustedCertificatesFolderChosenRememberedAndForgotten)
{
    const DefaultSettings defaults;
    const TestPki& pki = TestPki::shared();
    const QByteArray signedNfe = signedByCompany();
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    writeFile(folder.filePath(QStringLiteral("raiz.pem")), pki.root.pem());
    writeFile(folder.filePath(QStringLiteral("leia-me.txt")), "not a certificate\n");
    ASSERT_TRUE(QDir(folder.path()).mkdir(QStringLiteral("antigos")));
    const QStringList listed{QStringLiteral("antigos"), QStringLiteral("raiz.pem")};
    const QString unchecked = QStringLiteral(" · cadeia não verificada");
    const QString trusted = QStringLiteral(" · cadeia: AC Raiz de Teste");
    {
        TestWindow w;
        LineLabel* signature = w.documentView()->signatureLabel();
        showDocument(w, signedNfe);
        QTRY_VERIFY(signature->fullText().endsWith(unchecked));
        EXPECT_FALSE(w.documentView()->forgetTrustAction()->isEnabled());

        QString title;
        QFileDialog::FileMode mode = QFileDialog::AnyFile;
        QStringList shown;
        whenModal<QFileDialog>([&](QFileDialog* dialog) {
            title = dialog->windowTitle();
            mode = dialog->fileMode();
            dialog->setDirectory(folder.path()); // as a user goes there
            shown = listedNames(dialog, listed);
            fillSaveDialog(dialog, folder.path());
            dialog->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"))
                ->button(QDialogButtonBox::Open)
                ->click();
        });
        ASSERT_TRUE(
            pickFromContextMenu(w.resultado, QStringLiteral("Pasta de certificados confiáveis…")));
        QTRY_VERIFY(signature->fullText().endsWith(trusted));
        EXPECT_EQ(title, QStringLiteral("Pasta de certificados confiáveis"));
        EXPECT_EQ(mode, QFileDialog::Directory);
        EXPECT_EQ(shown, listed);
        EXPECT_TRUE(shownToolTip(signature).contains(QStringLiteral("\nCadeia: AC Raiz de Teste")));
        EXPECT_TRUE(w.documentView()->forgetTrustAction()->isEnabled());
        EXPECT_EQ(loadReadingSettings().trustedCertificates, folder.path());
    }
    {
        // The next window checks against it from its first document.
        TestWindow w;
        LineLabel* signature = w.documentView()->signatureLabel();
        EXPECT_EQ(w.documentView()->trustedCertificates(), folder.path());
        showDocument(w, signedNfe);
        QTRY_VERIFY(signature->fullText().endsWith(trusted));
        // The line's menu copies the line and its details.
        QApplication::clipboard()->clear();
        ASSERT_TRUE(pickFromContextMenu(signature, QStringLiteral("Copiar")));
        const QString copied = QApplication::clipboard()->text();
        EXPECT_TRUE(copied.startsWith(signature->fullText() + QStringLiteral("\n\nEstado: válida")))
            << copied.toStdString();
        EXPECT_EQ(asShown(copied.mid(signature->fullText().size() + 2)), shownToolTip(signature));

        // Forgotten from the signature line's menu: checked again without it.
        ASSERT_TRUE(
            pickFromContextMenu(signature, QStringLiteral("Não usar pasta de certificados")));
        QTRY_VERIFY(signature->fullText().endsWith(unchecked));
        EXPECT_TRUE(shownToolTip(signature).contains(
            QStringLiteral("Cadeia não verificada (nenhuma pasta de certificados confiáveis)")));
        EXPECT_TRUE(loadReadingSettings().trustedCertificates.isEmpty());
        EXPECT_FALSE(
            pickFromContextMenu(signature, QStringLiteral("Não usar pasta de certificados")));
    }
}

// Whatever the folder holds, or when it is gone, the line says what the chain came to; never a
// failure box.
TEST(Reading, TrustedCertificatesFolderStates)
{
    const DefaultSettings defaults;
    const TestPki& pki = TestPki::shared();
    const QByteArray signedNfe = signedByCompany();
    QTemporaryDir base;
    ASSERT_TRUE(base.isValid());
    const struct
    {
        const char* what;
        QList<std::pair<const char*, QByteArray>> files; // nothing: the folder is not there
        bool made;
        const char* lineEnd;
        const char* tooltipHas;
        const char* accessibleName; // the state, for a screen reader
    } cases[] = {
        {"the root",
         {{"raiz.crt", pki.root.der()}},
         true,
         " · cadeia: AC Raiz de Teste",
         "Cadeia: AC Raiz de Teste",
         "Assinatura: válida"},
        {"another root",
         {{"outra.pem", pki.stranger.pem()}},
         true,
         " · cadeia incompleta: falta a AC \"AC Raiz de Teste\"",
         "Cadeia incompleta: falta a AC \"AC Raiz de Teste\"",
         "Assinatura: não verificada"},
        {"a look-alike root",
         {{"raiz.pem", pki.lookalikeRoot.pem()}},
         true,
         "cadeia não confiável: a assinatura de um certificado da cadeia não confere com a AC que "
         "o teria emitido",
         "Cadeia não confiável: a assinatura de um certificado",
         "Assinatura: recusada"},
        {"no certificate",
         {{"leia-me.txt", "nada"}, {"vazio.pem", "-----BEGIN CERTIFICATE-----\n"}},
         true,
         " · cadeia não verificada (pasta de certificados não usada)",
         "Cadeia não verificada: nenhum certificado em ",
         "Assinatura: válida"},
        {"vanished",
         {},
         false,
         " · cadeia não verificada (pasta de certificados não usada)",
         "Cadeia não verificada: pasta de certificados ilegível (cannot read folder",
         "Assinatura: válida"},
    };
    TestWindow w;
    LineLabel* signature = w.documentView()->signatureLabel();
    int i = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString folder = base.filePath(QString::number(i++));
        if (c.made) {
            ASSERT_TRUE(QDir().mkpath(folder));
            for (const auto& [name, bytes] : c.files)
                writeFile(folder + QLatin1Char('/') + QLatin1String(name), bytes);
        }
        w.documentView()->setTrustedCertificates(folder);
        showDocument(w, signedNfe);
        QTRY_VERIFY(signature->fullText().endsWith(QString::fromUtf8(c.lineEnd)));
        EXPECT_TRUE(shownToolTip(signature).contains(QString::fromUtf8(c.tooltipHas)))
            << shownToolTip(signature).toStdString();
        EXPECT_EQ(signature->accessibleName(), QString::fromUtf8(c.accessibleName));
        EXPECT_TRUE(w.documentView()->signatureIcon()->isVisible());
        EXPECT_FALSE(QApplication::activeModalWidget());
    }
    // An altered document says so, whatever the chain.
    w.documentView()->setTrustedCertificates(base.filePath(QStringLiteral("0")));
    showDocument(w, replaceFirst(signedNfe, "<xNome>", "<xNome>X"));
    QTRY_COMPARE(signature->fullText(), QStringLiteral("Documento alterado depois de assinado"));
}

// A document beyond the window's bound is shown but its signature is not checked, and the line
// says why and how far; the tooltip says where it can be checked.
TEST(Reading, ASignatureBeyondTheBoundIsNotChecked)
{
    const DefaultSettings defaults;
    const QByteArray large =
        signDocument(sampleNfe(QStringLiteral("2026-06-15T10:00:00-03:00"), int(9.5 * (1 << 20))),
                     TestPki::shared().company);
    ASSERT_GT(large.size(), DocumentView::kLargestVerified);
    TestWindow w;
    showDocument(w, large);
    LineLabel* signature = w.documentView()->signatureLabel();
    EXPECT_EQ(signature->fullText(), QStringLiteral("Assinatura não verificada: a janela verifica "
                                                    "documentos de até 8 MB, e este tem 9,5 MB"));
    EXPECT_TRUE(shownToolTip(signature).contains(QStringLiteral("verlaxo-decode --verify")));
    // The trust folder chosen meanwhile starts no check of it.
    w.documentView()->setTrustedCertificates(QDir::tempPath());
    EXPECT_EQ(signature->fullText(), QStringLiteral("Assinatura não verificada: a janela verifica "
                                                    "documentos de até 8 MB, e este tem 9,5 MB"));
}

// Zoom in both boxes from the keys and Ctrl+wheel, bounded to 50..400 %; remembered with the
// "Formatar" choice for the next window.
TEST(Reading, ZoomAndTheChoicesAreRemembered)
{
    const DefaultSettings defaults;
    {
        TestWindow w;
        EXPECT_EQ(w.zoom(), 100);
        EXPECT_EQ(w.resultado->layout().font().pixelSize(), 11);
        const struct
        {
            TextBox* box;
            int key;
            Qt::KeyboardModifiers modifiers;
            int zoom;
        } keys[] = {
            {w.texto, Qt::Key_Plus, Qt::ControlModifier, 110},
            {w.resultado, Qt::Key_Equal, Qt::ControlModifier, 120},
            {w.resultado, Qt::Key_Minus, Qt::ControlModifier, 110},
            {w.texto, Qt::Key_0, Qt::ControlModifier, 100},
        };
        for (const auto& k : keys) {
            k.box->setFocus();
            QTest::keyClick(k.box, Qt::Key(k.key), k.modifiers);
            EXPECT_EQ(w.zoom(), k.zoom);
            EXPECT_EQ(w.texto->zoom(), k.zoom);
            EXPECT_EQ(w.resultado->zoom(), k.zoom);
        }
        const auto wheel = [&](TextBox* box, int notches) {
            const QPointF at(10, 10);
            QWheelEvent event(at, box->viewport()->mapToGlobal(at), QPoint(),
                              QPoint(0, 120 * notches), Qt::NoButton, Qt::ControlModifier,
                              Qt::NoScrollPhase, false);
            QApplication::sendEvent(box->viewport(), &event);
        };
        wheel(w.resultado, 3);
        EXPECT_EQ(w.zoom(), 130);
        EXPECT_EQ(w.resultado->layout().font().pixelSize(), 14);
        wheel(w.texto, -20);
        EXPECT_EQ(w.zoom(), 50);
        for (int i = 0; i < 40; ++i)
            QTest::keyClick(w.resultado, Qt::Key_Plus, Qt::ControlModifier);
        EXPECT_EQ(w.zoom(), 400);
        w.setZoom(130);
        w.chkFormatar->setChecked(true);
    }
    TestWindow again;
    EXPECT_EQ(again.zoom(), 130);
    EXPECT_EQ(again.resultado->zoom(), 130);
    EXPECT_TRUE(again.chkFormatar->isChecked());
    EXPECT_TRUE(again.documentView()->isFormatted());
}
