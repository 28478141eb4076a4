/*
 * Turns a FiscalReading into a QTextDocument and puts it on A4 pages, on a given paged device or
 * in a PDF file. printedReading builds the document by appending at its end. layOutPages then fits
 * it to one device's resolution, and paintPages draws it page by page between a head line and two
 * foot lines. Both take the body's size from bodyRect and frameLineHeight, so they must run in
 * that order on the same device. writeReadingPdf does both on a PDF writer of its own.
 */
#include "readingprint.h"

#include "files/documentfile.h"
#include "files/filereplacement.h"
#include "files/savepath.h"

#include <QAbstractTextDocumentLayout>
#include <QBuffer>
#include <QFile>
#include <QPageLayout>
#include <QPainter>
#include <QPdfWriter>
#include <QTextCursor>
#include <QTextTable>

namespace {

constexpr qreal kMarginMillimetres = 15;
// The text's size on paper, in points; headings larger.
constexpr qreal kBodyPoints = 9;

QTextCharFormat textFormat(qreal points, bool bold)
{
    QTextCharFormat format;
    format.setFontPointSize(points);
    format.setFontWeight(bold ? QFont::Bold : QFont::Normal);
    return format;
}

void addHeading(QTextCursor& cursor, const QString& text, qreal points)
{
    QTextBlockFormat block;
    block.setTopMargin(points * 0.8);
    block.setBottomMargin(points * 0.3);
    cursor.insertBlock(block, textFormat(points, true));
    cursor.insertText(text);
}

// Appends the section's heading and a two-column table, then its sub-parts one level deeper by
// calling itself. Headings are 11.7 points at level 1 and 9.9 below it.
void addFields(QTextCursor& cursor, const ReadingSection& section, int level)
{
    addHeading(cursor, section.title, level <= 1 ? kBodyPoints * 1.3 : kBodyPoints * 1.1);
    // insertTable gives null for zero rows, so a section without fields gets no table.
    if (!section.fields.empty()) {
        QTextTableFormat format;
        format.setBorder(0);
        format.setCellPadding(1);
        // Level 1 is flush left, level 2 is set in by 12 and level 3 by 24.
        format.setLeftMargin(level > 1 ? 12 * (level - 1) : 0);
        format.setColumnWidthConstraints({QTextLength(QTextLength::PercentageLength, 35),
                                          QTextLength(QTextLength::PercentageLength, 65)});
        QTextTable* table = cursor.insertTable(int(section.fields.size()), 2, format);
        for (int r = 0; r < int(section.fields.size()); ++r) {
            const ReadingField& field = section.fields[size_t(r)];
            table->cellAt(r, 0).firstCursorPosition().insertText(field.label,
                                                                 textFormat(kBodyPoints, true));
            table->cellAt(r, 1).firstCursorPosition().insertText(field.value,
                                                                 textFormat(kBodyPoints, false));
        }
        // insertTable left the cursor in the first cell; without this move the next heading would
        // land inside the table.
        cursor.movePosition(QTextCursor::End);
    }
    for (const ReadingSection& part : section.parts)
        addFields(cursor, part, level + 1);
}

// The row reader runs here once for each offset, so the cost grows with the number of items.
void addItems(QTextCursor& cursor, const FiscalReading& reading, QStringView text,
              const ItemReaders& readers)
{
    const ReadingItems& items = reading.items;
    addHeading(cursor, QStringLiteral("Itens"), kBodyPoints * 1.3);
    QTextTableFormat format;
    format.setHeaderRowCount(1); // repeated at the top of each page
    format.setBorderStyle(QTextFrameFormat::BorderStyle_Solid);
    format.setBorder(0.5);
    format.setCellSpacing(0);
    format.setCellPadding(2);
    format.setWidth(QTextLength(QTextLength::PercentageLength, 100));
    const int columns = int(items.columns.size());
    QTextTable* table = cursor.insertTable(int(items.offsets.size()) + 1, columns, format);
    for (int c = 0; c < columns; ++c)
        table->cellAt(0, c).firstCursorPosition().insertText(items.columns[c],
                                                             textFormat(kBodyPoints * 0.9, true));
    for (size_t r = 0; r < items.offsets.size(); ++r) {
        const QStringList row = readers.row(text, items.offsets[r]);
        for (int c = 0; c < columns; ++c)
            table->cellAt(int(r) + 1, c)
                .firstCursorPosition()
                .insertText(row.value(c), textFormat(kBodyPoints * 0.9, false));
    }
    cursor.movePosition(QTextCursor::End);
}

// The part of the page left to the document, in device pixels from the top left of the printable
// area. With a page 1000 high and lines of 20 it runs from 40 to 940: the head is at 0, the
// signature at 960 and the last foot line at 980.
QRectF bodyRect(const QPagedPaintDevice& device, qreal lineHeight)
{
    const QRectF page = device.pageLayout().paintRectPixels(device.logicalDpiX());
    // A line of head and two of foot, with a line of space each.
    return QRectF(0, lineHeight * 2, page.width(), page.height() - lineHeight * 5);
}

qreal frameLineHeight(QPagedPaintDevice& device)
{
    QFont font;
    font.setPointSizeF(kBodyPoints * 0.9);
    return QFontMetricsF(font, &device).height();
}

} // namespace

std::unique_ptr<QTextDocument> printedReading(const FiscalReading& reading, QStringView text,
                                              const ItemReaders& readers)
{
    auto document = std::make_unique<QTextDocument>();
    QTextCursor cursor(document.get());
    // The heading goes into the block a new document already has, so only what follows needs
    // insertBlock.
    cursor.setCharFormat(textFormat(kBodyPoints * 1.6, true));
    cursor.insertText(reading.heading);
    if (!reading.groupedKey.isEmpty()) {
        cursor.insertBlock(QTextBlockFormat(), textFormat(kBodyPoints * 1.2, false));
        cursor.insertText(reading.groupedKey);
    }
    if (!reading.notice.isEmpty()) {
        cursor.insertBlock(QTextBlockFormat(), textFormat(kBodyPoints * 1.2, true));
        cursor.insertText(reading.notice);
    }
    // One pass more than there are sections, so that items can come after the last. With three
    // sections, before = 1 prints the items between the first and the second, and before = 3
    // prints them at the end.
    for (size_t s = 0; s <= reading.sections.size(); ++s) {
        if (s == reading.items.before && !reading.items.offsets.empty())
            addItems(cursor, reading, text, readers);
        if (s < reading.sections.size())
            addFields(cursor, reading.sections[s], 1);
    }
    return document;
}

PrintedFrame printedFrame(const FiscalReading& reading, const QString& signature)
{
    QString head = reading.heading;
    if (!reading.groupedKey.isEmpty())
        head += QStringLiteral(" · ") + reading.groupedKey;
    return {head, signature};
}

int layOutPages(QTextDocument& document, QPagedPaintDevice& device)
{
    device.setPageLayout(QPageLayout(
        QPageSize(QPageSize::A4), QPageLayout::Portrait,
        QMarginsF(kMarginMillimetres, kMarginMillimetres, kMarginMillimetres, kMarginMillimetres),
        QPageLayout::Millimeter));
    // Set before the page size, so that fonts are measured at the device's resolution, the one
    // bodyRect's pixels are in.
    document.documentLayout()->setPaintDevice(&device);
    document.setPageSize(bodyRect(device, frameLineHeight(device)).size());
    return document.pageCount();
}

void paintPages(QTextDocument& document, QPagedPaintDevice& device, const PrintedFrame& frame)
{
    const qreal line = frameLineHeight(device);
    const QRectF body = bodyRect(device, line);
    const int pages = document.pageCount();
    QPainter painter(&device);
    QFont font;
    font.setPointSizeF(kBodyPoints * 0.9);
    const QString notDanfe = QStringLiteral("Leitura do XML — não é DANFE");
    for (int page = 0; page < pages; ++page) {
        // The painter begins on the device's first page, so a new page is asked for only between
        // pages.
        if (page > 0)
            device.newPage();
        painter.setFont(font);
        painter.drawText(QRectF(0, 0, body.width(), line), Qt::AlignLeft | Qt::TextSingleLine,
                         frame.head);
        const qreal foot = body.bottom() + line;
        painter.drawText(QRectF(0, foot, body.width(), line), Qt::AlignLeft | Qt::TextSingleLine,
                         frame.signature);
        painter.drawText(QRectF(0, foot + line, body.width(), line),
                         Qt::AlignLeft | Qt::TextSingleLine, notDanfe);
        painter.drawText(QRectF(0, foot + line, body.width(), line),
                         Qt::AlignRight | Qt::TextSingleLine,
                         QStringLiteral("página %1 de %2").arg(page + 1).arg(pages));
        painter.save();
        // The document is one tall strip, moved up by the bodies already printed. With a body 900
        // high starting at 40, page = 2 shifts by 40 - 1800 = -1760, so content at 1800 lands at
        // 40. restore undoes this before the next page's frame is drawn.
        painter.translate(body.left(), body.top() - page * body.height());
        document.drawContents(&painter,
                              QRectF(0, page * body.height(), body.width(), body.height()));
        painter.restore();
    }
}

void writeReadingPdf(QTextDocument& document, const PrintedFrame& frame, const QByteArray& fileName)
{
    // Built in memory first, so replaceFile is not called until the PDF is complete.
    QBuffer pdf;
    pdf.open(QIODevice::WriteOnly);
    {
        // The scope destroys the writer before the buffer is read below.
        QPdfWriter writer(&pdf);
        writer.setTitle(frame.head);
        writer.setCreator(QStringLiteral("Verlaxo"));
        layOutPages(document, writer);
        paintPages(document, writer, frame);
    }
    // Written as Salvar writes a document: whole or not at all, its folders made as needed.
    replaceFile(
        fullPath(fileName),
        [&pdf](FileReplacement& file) {
            file.write(pdf.data().constData(), size_t(pdf.data().size()));
            return true;
        },
        ".pdf");
}
