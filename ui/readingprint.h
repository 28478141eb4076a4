#pragma once

// A reading printed or written as PDF: its heading, key and sections as tables of labelled
// values and its items as one table whose header repeats on each page, on A4 pages each headed
// with the document's kind, number and key and footed with "página n de m", the signature's
// state and "Leitura do XML — não é DANFE". Built with QTextCursor: the document's text is never
// read as markup.

#include "ui/readingview.h"

#include <QByteArray>
#include <QString>
#include <QTextDocument>

#include <memory>

class QPagedPaintDevice;
class QPainter;

// What each page says besides the reading.
struct PrintedFrame
{
    QString head;      // kind, number and key
    QString signature; // the signature line's words
};

// The reading of `text` as a text document, every item read now.
std::unique_ptr<QTextDocument> printedReading(const FiscalReading& reading, QStringView text,
                                              const ItemReaders& readers);

// Lays `document` out for the pages of `device` (A4 is set on it), leaving room for the frame;
// gives the number of pages.
int layOutPages(QTextDocument& document, QPagedPaintDevice& device);

// Paints the pages of `document`, laid out by layOutPages, with their frame on `device`.
void paintPages(QTextDocument& document, QPagedPaintDevice& device, const PrintedFrame& frame);

// The frame of `reading`'s pages, with `signature` (the signature line's words).
PrintedFrame printedFrame(const FiscalReading& reading, const QString& signature);

// `document` written as PDF to `fileName` (".pdf" appended unless it ends so), whole or not at
// all, its missing folders made (replaceFile). Raises what writing raises (EInOutError,
// ENotRegularFile).
void writeReadingPdf(QTextDocument& document, const PrintedFrame& frame,
                     const QByteArray& fileName);

inline constexpr int kPagesAskedAbout = 40;
