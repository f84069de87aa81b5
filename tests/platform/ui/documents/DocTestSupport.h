// Helpers of the document tests: a GUI application for fonts and layout, a
// plain description of a document to compare two documents by, and PDF page
// facts read with poppler's pdfinfo.
#pragma once

#include "WPDocument.h"

#include <QColor>
#include <QSize>
#include <QString>
#include <QStringList>

#include <ostream>
#include <string>

// Failure messages show texts as text. Every test of the program sees these,
// so that each prints a text the same way.
inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}
inline void PrintTo(const QStringList& texts, std::ostream* os)
{
    *os << '{' << texts.join(QStringLiteral("|")).toStdString() << '}';
}

namespace doctest {

// Creates the process's QApplication unless one exists, on the offscreen
// platform unless another is asked for.
void EnsureApp();
// As a fixture's first member: the application stands before any widget member.
struct AppReady {
    AppReady() { EnsureApp(); }
};

// Every property the reader and writer carry, one line a paragraph, table
// cell or header; two documents are the same when their descriptions are.
QString Describe(const ui::WPDocument& doc);
QString Describe(const QTextDocument* text);

// Reads `rtf` into a new document.
std::unique_ptr<ui::WPDocument> Load(std::string_view rtf);

// A picture's bytes as RTF hex digits.
std::string Hex(const QByteArray& bytes);
// A picture of one colour, as a file of `format` ("PNG", "JPEG", "BMP") holds it.
QByteArray ImageBytes(const char* format, QSize size, QColor colour);

struct PdfFacts {
    int Pages = -1;
    QStringList PageSizes; // "595.276 x 841.89 pts", first page first
};
PdfFacts ReadPdf(const QString& fileName, int lastPage = 1);

} // namespace doctest
