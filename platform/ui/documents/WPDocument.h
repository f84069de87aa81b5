// The word-processing document: a body text, its headers and footers and its
// page settings. Merge fields are runs of text whose character format carries
// the field's name; they are found by name without regard to case and filled
// with values. The reader fills a document from RTF (RtfReader.h), the writer
// writes it as RTF (RtfWriter.h) and the page renderer lays it out on pages
// (PageRenderer.h); the document itself knows none of them.
//
// Lengths inside the QTextDocuments are in the layout's default pixels (as
// Qt's own text formats are), page settings in twips (1/1440 inch, as RTF).
#pragma once

#include "RtlExcept.h"

#include <QPageLayout>
#include <QString>
#include <QTextCharFormat>
#include <QTextDocument>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QTextBlock;
class QTextCursor;

namespace ui {

// Text format properties of our own.
namespace TextProp {
enum : int {
    FieldName = QTextFormat::UserProperty + 1,  // QString: a merge field's name
    FieldId = QTextFormat::UserProperty + 2,    // int: tells two fields of one name apart
    PageField = QTextFormat::UserProperty + 3,  // int: 1 page number, 2 page count
    FieldMarker = QTextFormat::UserProperty + 4, // bool: the character holding an empty field's place
    ImageKind = QTextFormat::UserProperty + 10, // QString: "png", "jpeg", "dib", "wmf", "emf", ...
    ImageData = QTextFormat::UserProperty + 11, // QByteArray: the picture's bytes as read
    ImageSourceWidth = QTextFormat::UserProperty + 12,  // int: \picw as read
    ImageSourceHeight = QTextFormat::UserProperty + 13, // int: \pich as read
    ListLevel = QTextFormat::UserProperty + 20, // int: outline level of a list (0 to 8)
    ListStart = QTextFormat::UserProperty + 21, // int: the first item's number (1 when absent)
    TableLeft = QTextFormat::UserProperty + 30, // int: row indent in twips, may be negative
    // bool, on a block: the empty paragraph a text keeps between two parts of
    // one long table (parts lay out one by one); it is no paragraph of the file.
    TableJoin = QTextFormat::UserProperty + 31,
    // Paragraph borders: width (px), colour, style (BorderStyle), space to text (px),
    // for top, left, bottom, right at BorderBase + side * 4 + item.
    BorderBase = QTextFormat::UserProperty + 40,
};
}

enum class BorderSide { Top = 0, Left = 1, Bottom = 2, Right = 3 };

// A paragraph border line as the RTF names them; drawn by the page renderer.
struct ParagraphBorder {
    enum Style { None = 0, Single, Double, Thick, Dotted, Dashed };
    Style LineStyle = None;
    double Width = 0; // px
    QColor Color;     // invalid: automatic (black)
    double Space = 0; // px between the text and the line
    bool operator==(const ParagraphBorder&) const = default;
};
ParagraphBorder GetParagraphBorder(const QTextBlockFormat& format, BorderSide side);
void SetParagraphBorder(QTextBlockFormat& format, BorderSide side, const ParagraphBorder& border);

// Paper, margins and orientation, in twips.
struct PageSettings {
    int PaperWidth = 11906; // A4
    int PaperHeight = 16838;
    int MarginLeft = 1440;
    int MarginRight = 1440;
    int MarginTop = 1440;
    int MarginBottom = 1440;
    int HeaderDistance = 720; // from the top edge to the header's top
    int FooterDistance = 720; // from the bottom edge to the footer's bottom
    bool Landscape = false;
    bool TitlePage = false;   // page 1 takes the first-page header and footer
    bool FacingPages = false; // even pages take the left, odd the right ones

    // Turns the paper so that its long edge lies across (on) or upright (off).
    void SetLandscape(bool on);
    int TextWidth() const { return PaperWidth - MarginLeft - MarginRight; }
    int TextHeight() const { return PaperHeight - MarginTop - MarginBottom; }
    QPageLayout PageLayout() const;
    // Keeps every value within sizes a printer can take: a hostile or damaged
    // document cannot ask for an empty or endless page.
    void Normalise();
    bool operator==(const PageSettings&) const = default;
};

enum class HeaderFooterKind { Header, Footer };
enum class HeaderFooterPages { All, First, Left, Right };

struct HeaderFooter {
    HeaderFooterKind Kind = HeaderFooterKind::Header;
    HeaderFooterPages Pages = HeaderFooterPages::All;
    std::unique_ptr<QTextDocument> Text;
};

// A merge field as it stands in one of the document's texts.
struct FieldInfo {
    QString Name;                  // as the document spells it
    QString Text;                  // its contents; a line break reads as "\r"
    QTextDocument* Part = nullptr; // the body, or the header or footer holding it
    int Position = 0;              // of its first character in Part
    int Length = 0;
    int Id = 0;
};

// Raised for a document that cannot be read at all (too large, nested too
// deeply); a merely damaged document loads what can be read of it.
class ERtfError : public rtl::Exception {
public:
    using Exception::Exception;
};

class WPDocument {
public:
    WPDocument();
    ~WPDocument();
    WPDocument(const WPDocument&) = delete;
    WPDocument& operator=(const WPDocument&) = delete;

    // Empties the body, drops the headers and footers and takes the default
    // page settings.
    void Clear();

    QTextDocument* Body() { return body_.get(); }
    const QTextDocument* Body() const { return body_.get(); }
    // Puts `text` in place of the body and watches it.
    void SetBody(std::unique_ptr<QTextDocument> text);
    PageSettings& Page() { return page_; }
    const PageSettings& Page() const { return page_; }
    std::vector<HeaderFooter>& HeadersFooters() { return parts_; }
    const std::vector<HeaderFooter>& HeadersFooters() const { return parts_; }
    // The header or footer that pages of the given kind print (nullptr: none).
    QTextDocument* Find(HeaderFooterKind kind, HeaderFooterPages pages) const;

    // The first header in the document's order, nullptr when it has none.
    QTextDocument* FirstHeader() const;
    // Puts `text` in place of the first header; a document without a header
    // gains one for all pages.
    void SetFirstHeader(std::unique_ptr<QTextDocument> text);

    // The body's text without field markers; "" for an empty document.
    QString PlainText() const;

    // Merge fields of the body, then of the headers and footers, in order.
    std::vector<FieldInfo> Fields() const;
    // The first field whose name equals `name` without regard to case.
    std::optional<FieldInfo> FindField(const QString& name) const;
    // Puts a new field of the found field's spelling holding `value` in place
    // of the first field named `name`; false when there is none.
    bool ReplaceField(const QString& name, const QString& value);
    // Asks `valueFor` for every field's value (nothing: leave it); a field
    // that already holds its value is not touched. Returns the fields changed.
    int MergeAll(const std::function<std::optional<QString>(const QString& name)>& valueFor);
    // Inserts a field at the cursor, in the cursor's character format.
    static void InsertField(QTextCursor& cursor, const QString& name, const QString& value);

    // A new empty text with the document's defaults (font, margins).
    static std::unique_ptr<QTextDocument> NewText();
    // Images read from a file get a name unique within the process.
    static QString NewImageName();

    // Counts a change of the texts: whatever was laid out before is out of
    // date. Called whenever a text changes.
    void Invalidate();
    // Changes with every change of the texts (not of the page settings).
    std::uint64_t Revision() const { return revision_; }
    // Gives a text the document's signals (call for every new header or footer).
    void Watch(QTextDocument* text);

private:
    std::unique_ptr<QTextDocument> body_;
    std::vector<HeaderFooter> parts_;
    PageSettings page_;
    std::uint64_t revision_ = 0;
};

// A field id not used before in this process.
int NewFieldId();

// Conversions between twips and the layout's default pixels.
double TwipsToPx(double twips);
int PxToTwips(double px);

// The text of a run, or a field's contents, as it is stored: line breaks
// become line separators so a field keeps to one paragraph.
QString StoredFieldText(const QString& value);

// An empty merge field keeps its place with one invisible character (U+200B)
// in a format that says so; the same character in any other format is text.
bool IsFieldMarker(const QTextCharFormat& format);
// The plain text of `text` (as QTextDocument::toPlainText) without field markers.
QString TextWithoutMarkers(const QTextDocument* text);
// Whether any of the `length` characters from `position` (counted within
// the block) belongs to a merge field.
bool InMergeField(const QTextBlock& block, int position, int length);

} // namespace ui
