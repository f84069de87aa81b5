#include "RtfWriter.h"

#include "UiText.h"
#include "WPDocument.h"

#include <QBuffer>
#include <QHash>
#include <QImage>
#include <QPixmap>
#include <QTextBlock>
#include <QTextFrame>
#include <QTextList>
#include <QTextTable>

#include <algorithm>
#include <map>

namespace ui {
namespace {

// Windows-1252 bytes of the characters above 127 that the code page holds.
// The bytes it leaves undefined come back from the program's text as control
// characters, but the reader takes them for no text: such characters are
// written as \u characters.
const QHash<char16_t, unsigned char>& CodePage()
{
    // Built once, on first use, by decoding each high byte with ToQString and storing the pair the
    // other way round: if byte 0xE9 decodes to U+00E9, the table maps U+00E9 to 0xE9.
    static const QHash<char16_t, unsigned char> table = [] {
        QHash<char16_t, unsigned char> t;
        for (int b = 0x80; b <= 0xFF; ++b) {
            const char c = static_cast<char>(b);
            const QString s = ToQString(std::string_view(&c, 1));
            const char16_t u = s.isEmpty() ? 0 : s.at(0).unicode();
            // A byte is kept only if it decodes to exactly one usable character. U+FFFD marks a
            // failed decoding.
            if (s.size() == 1 && u != 0xFFFD && !(u >= 0x80 && u <= 0x9F))
                t.insert(s.at(0).unicode(), static_cast<unsigned char>(b));
        }
        return t;
    }();
    return table;
}

void AppendEscaped(std::string& out, const QString& text)
{
    static const char* hex = "0123456789abcdef";
    for (QChar qc : text) {
        const char16_t c = qc.unicode();
        switch (c) {
        case '\\': out += "\\\\"; continue;
        case '{': out += "\\{"; continue;
        case '}': out += "\\}"; continue;
        // The space ends the control word and is swallowed by the reader; without it a following
        // letter would join the word. Symbols such as \~ are complete after one character and need
        // none.
        case '\t': out += "\\tab "; continue;
        case 0x2028: out += "\\line "; continue;
        case 0x00A0: out += "\\~"; continue;
        case 0x00AD: out += "\\-"; continue;
        case 0x2011: out += "\\_"; continue;
        // Qt's placeholder for an embedded object and its paragraph separator: pictures and
        // paragraph ends are written by Picture and Paragraph.
        case 0xFFFC: case 0x2029: continue;
        default: break;
        }
        // The remaining control characters have no meaning in RTF text and are dropped; the tab
        // was dealt with above.
        if (c < 0x20)
            continue;
        if (c < 0x80) {
            out += static_cast<char>(c);
            continue;
        }
        auto it = CodePage().find(c);
        if (it != CodePage().end()) {
            out += "\\'";
            out += hex[*it >> 4];
            out += hex[*it & 15];
            continue;
        }
        out += "\\u" + std::to_string(c > 32767 ? int(c) - 65536 : int(c)) + "?";
    }
}

// The empty paragraph between two parts of one long table: no paragraph of the file.
bool IsTableJoin(const QTextBlock& block)
{
    // A block's length counts its separator, so an empty block has length 1. A marked block that
    // has since been given text is written like any other.
    return block.length() <= 1 && block.blockFormat().boolProperty(TextProp::TableJoin);
}

// RTF parameters are whole numbers, so values are rounded: a size of 10.5 points, doubled to
// half-points by the caller, gives 21.
std::string Num(double v)
{
    return std::to_string(static_cast<long long>(std::llround(v)));
}

int Twips(double px)
{
    return PxToTwips(px);
}

// The \levelnfc code of a list style. The three bullet shapes share code 23, so the shape itself
// is not kept; styles not named here count as decimal, 0.
int Nfc(QTextListFormat::Style style)
{
    switch (style) {
    case QTextListFormat::ListUpperRoman: return 1;
    case QTextListFormat::ListLowerRoman: return 2;
    case QTextListFormat::ListUpperAlpha: return 3;
    case QTextListFormat::ListLowerAlpha: return 4;
    case QTextListFormat::ListDisc:
    case QTextListFormat::ListCircle:
    case QTextListFormat::ListSquare: return 23;
    default: return 0;
    }
}

// A list as the list table writes it: every level numbered alike.
struct ListStyle {
    int Nfc = 0;
    int Start = 1;
    QString Prefix, Suffix;
};

// Characters of a level text, escaped, and how many they are: printable
// ASCII as itself, ';' (which ends the text) as a byte, anything else as a
// \u character, so that each counts as one; bytes 0 to 8 stand for level
// numbers and are no text.
std::pair<std::string, int> LevelChars(const QString& text)
{
    std::string out;
    int count = 0;
    // The limit keeps the length of a level text within the single byte that states it: 100
    // characters before the number, 1 for the number and 100 after make 201 at most.
    for (QChar c : text.left(100)) {
        const char16_t u = c.unicode();
        if (u < 9)
            continue;
        if (u == ';')
            out += "\\'3b";
        else if (u == '\\' || u == '{' || u == '}')
            out += std::string("\\") + char(u);
        else if (u >= 0x20 && u < 0x7F)
            out += char(u);
        else
            out += "\\u" + std::to_string(u > 32767 ? int(u) - 65536 : int(u)) + "?";
        ++count;
    }
    return {out, count};
}

std::string Hex2(int v)
{
    // Only the low eight bits are written, always as two digits: 201 gives c9.
    static const char* hex = "0123456789abcdef";
    return {hex[(v >> 4) & 15], hex[v & 15]};
}

// Holds the state of one export. Numbers handed out while the text is built must still hold when
// the tables are written, so the tables are only ever appended to, never sorted or thinned out.
class Writer {
public:
    explicit Writer(const WPDocument& doc) : doc_(doc) {}
    std::string Write();

private:
    int Font(const QString& family);
    int Color(const QColor& c);
    // Paragraphs and tables of a frame; `depth` is how deep in tables it stands.
    void Frame(std::string& out, const QTextDocument* text, QTextFrame* frame, int depth);
    void Paragraph(std::string& out, const QTextDocument* text, const QTextBlock& block, int depth,
                   const char* end);
    void Table(std::string& out, const QTextDocument* text, QTextTable* table, int depth);
    std::string RowProps(const QTextTable* table, int row, const std::vector<int>& edges);
    void CharProps(std::string& out, const QTextDocument* text, const QTextCharFormat& f);
    void Runs(std::string& out, const QTextDocument* text, const QTextBlock& block);
    void Picture(std::string& out, const QTextDocument* text, const QTextImageFormat& f);
    void Borders(std::string& out, const char* prefix, const QTextBlockFormat& f);
    void Part(std::string& out, const QTextDocument* text);

    // Held by reference: the document has to outlive the writer.
    const WPDocument& doc_;
    // The position of a name is its \f number.
    std::vector<QString> fonts_;
    // The position of a colour plus one is its number; 0 is left for the automatic colour.
    std::vector<QColor> colors_;
    // The \ls number of each list already met, counted from 1. Blocks of the same QTextList share
    // one number and so continue one numbering.
    std::map<const QTextList*, int> lists_;
    std::vector<ListStyle> listStyles_; // by \ls - 1
};

// Returns the number of a family and adds it on first sight. Names are compared exactly, so
// spellings that differ in case get separate entries.
int Writer::Font(const QString& family)
{
    for (size_t k = 0; k < fonts_.size(); ++k)
        if (fonts_[k] == family)
            return int(k);
    fonts_.push_back(family);
    return int(fonts_.size()) - 1;
}

// Returns the colour table number, from 1, adding the colour if it is new. Only red, green and
// blue are compared, because the table has no place for transparency.
int Writer::Color(const QColor& c)
{
    const QColor rgb = c.toRgb();
    for (size_t k = 0; k < colors_.size(); ++k)
        if (colors_[k].rgb() == rgb.rgb())
            return int(k) + 1;
    colors_.push_back(rgb);
    return int(colors_.size());
}

// Writes the whole character format of a run, not just what differs from the run before. The
// text's default font fills in for a missing family or size.
void Writer::CharProps(std::string& out, const QTextDocument* text, const QTextCharFormat& f)
{
    const QStringList families = f.fontFamilies().toStringList();
    const QString family = !families.isEmpty() && !families.front().isEmpty() ? families.front()
                                                                               : text->defaultFont().family();
    const double size = f.hasProperty(QTextFormat::FontPointSize) ? f.fontPointSize()
                                                                  : text->defaultFont().pointSizeF();
    // From plain: a run may stand inside a field's group of another format.
    out += "\\plain\\f" + std::to_string(Font(family)) + "\\fs" + Num(size * 2);
    // RTF bold is either on or off, so every weight from demi-bold upwards becomes bold.
    if (f.fontWeight() >= QFont::DemiBold)
        out += "\\b";
    if (f.fontItalic())
        out += "\\i";
    if (f.fontUnderline())
        out += "\\ul";
    if (f.fontStrikeOut())
        out += "\\strike";
    if (f.fontCapitalization() == QFont::AllUppercase)
        out += "\\caps";
    else if (f.fontCapitalization() == QFont::SmallCaps)
        out += "\\scaps";
    // Without a brush no colour word is written, and the preceding \plain leaves the run in the
    // automatic colour.
    if (f.hasProperty(QTextFormat::ForegroundBrush) && f.foreground().style() != Qt::NoBrush)
        out += "\\cf" + std::to_string(Color(f.foreground().color()));
    if (f.hasProperty(QTextFormat::BackgroundBrush) && f.background().style() != Qt::NoBrush)
        out += "\\chcbpat" + std::to_string(Color(f.background().color()));
    if (f.verticalAlignment() == QTextCharFormat::AlignSuperScript)
        out += "\\super";
    else if (f.verticalAlignment() == QTextCharFormat::AlignSubScript)
        out += "\\sub";
    // Ends the last control word; otherwise the run's first letters or digits would be read as
    // part of it.
    out += ' ';
}

// Writes one picture as hex. A picture with a recorded kind goes out with the bytes stored in its
// format, untouched, even if no image can be loaded for it; the loaded image then only supplies
// sizes the format lacks.
void Writer::Picture(std::string& out, const QTextDocument* text, const QTextImageFormat& f)
{
    QString kind = f.stringProperty(TextProp::ImageKind);
    QByteArray data = f.property(TextProp::ImageData).toByteArray();
    QImage image;
    const QVariant res = text->resource(QTextDocument::ImageResource, QUrl(f.name()));
    if (res.canConvert<QImage>())
        image = res.value<QImage>();
    else if (res.canConvert<QPixmap>())
        image = res.value<QPixmap>().toImage();
    if (kind.isEmpty()) {
        // A picture put in by the editor: written as PNG.
        if (image.isNull())
            return;
        // The buffer writes straight into data, which the hex loop below then reads.
        QBuffer buffer(&data);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        kind = QStringLiteral("png");
    }
    static const std::map<QString, const char*> words = {
        {QStringLiteral("png"), "\\pngblip"},       {QStringLiteral("jpeg"), "\\jpegblip"},
        {QStringLiteral("dib"), "\\dibitmap0"},     {QStringLiteral("wmf"), "\\wmetafile8"},
        {QStringLiteral("emf"), "\\emfblip"},       {QStringLiteral("pict"), "\\macpict"},
        {QStringLiteral("ddb"), "\\wbitmap0"}};
    out += "{\\pict";
    // A kind that is not in the map gets no type word, but its bytes are still written.
    if (auto w = words.find(kind); w != words.end())
        out += w->second;
    // The source size recorded with the picture wins, as it need not be in pixels; the loaded
    // image's pixel size is the fallback.
    const int picw = f.hasProperty(TextProp::ImageSourceWidth) ? f.intProperty(TextProp::ImageSourceWidth)
                                                               : image.width();
    const int pich = f.hasProperty(TextProp::ImageSourceHeight) ? f.intProperty(TextProp::ImageSourceHeight)
                                                                : image.height();
    // The size on the page. Without one in the format, a pixel counts as 15 twips, that is 96 to
    // the inch: an image 100 pixels wide becomes 1500 twips.
    const double w = f.width() > 0 ? f.width() : TwipsToPx(image.width() * 15.0);
    const double h = f.height() > 0 ? f.height() : TwipsToPx(image.height() * 15.0);
    // The line break at the end also ends the number after \pichgoal. Without it the first hex
    // digits of the data would be read as part of that number.
    out += "\\picw" + std::to_string(picw) + "\\pich" + std::to_string(pich) + "\\picwgoal" +
           std::to_string(Twips(w)) + "\\pichgoal" + std::to_string(Twips(h)) + "\n";
    static const char* hex = "0123456789abcdef";
    for (qsizetype k = 0; k < data.size(); ++k) {
        const unsigned char b = static_cast<unsigned char>(data[k]);
        out += hex[b >> 4];
        out += hex[b & 15];
        // Breaks the line after 64 bytes, or 128 digits; readers skip line breaks within the data.
        if (k % 64 == 63)
            out += '\n';
    }
    out += "}";
}

// Writes the block's fragments, each in a group of its own. A field's result may span several
// fragments of different formats, so the field's groups stay open until a fragment belongs to
// another field or to none.
void Writer::Runs(std::string& out, const QTextDocument* text, const QTextBlock& block)
{
    int openField = 0;      // id of the field whose result is open
    int openPageField = 0;  // kind of the page field whose result is open
    auto closeField = [&] {
        // The three braces close the \fldrslt group, the \field group and the formatted group
        // around them.
        if (openField || openPageField)
            out += "}}}";
        openField = openPageField = 0;
    };
    for (auto it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment frag = it.fragment();
        const QTextCharFormat f = frag.charFormat();
        const int id = f.hasProperty(TextProp::FieldName) ? f.intProperty(TextProp::FieldId) : 0;
        // A fragment counts as part of a merge field or of a page field, never both; the merge
        // field wins.
        const int page = id ? 0 : f.intProperty(TextProp::PageField);
        if (id != openField || page != openPageField) {
            closeField();
            // The field stands in a group of its first run's format, which an
            // empty field takes for its place.
            if (id || page) {
                out += "{";
                CharProps(out, text, f);
            }
            if (id) {
                QString name = f.stringProperty(TextProp::FieldName);
                // Spaces separate the arguments of a field instruction, so a name containing one
                // needs quotes: MERGEFIELD "First Name". An empty name is quoted so that there is
                // an argument at all.
                const bool quote = name.isEmpty() || std::any_of(name.begin(), name.end(), [](QChar ch) { return ch.isSpace(); });
                out += "{\\field{\\*\\fldinst MERGEFIELD ";
                AppendEscaped(out, quote ? '"' + name + '"' : name);
                out += "}{\\fldrslt ";
                openField = id;
            } else if (page) {
                out += page == 2 ? "{\\field{\\*\\fldinst NUMPAGES}{\\fldrslt " : "{\\field{\\*\\fldinst PAGE}{\\fldrslt ";
                openPageField = page;
            }
        }
        if (f.isImageFormat()) {
            // Qt joins neighbouring characters of equal format into one fragment, so the same
            // image inserted twice in a row can arrive as one fragment of two characters; each
            // character gives one picture.
            for (qsizetype k = 0; k < frag.text().size(); ++k)
                Picture(out, text, f.toImageFormat());
            continue;
        }
        QString s = frag.text();
        // The zero-width space only holds an empty field's place. It is removed after the field's
        // groups were opened, so the field is still written, with an empty result.
        if (IsFieldMarker(f))
            s.remove(QChar(0x200B));
        if (s.isEmpty())
            continue;
        out += "{";
        CharProps(out, text, f);
        AppendEscaped(out, s);
        out += "}";
    }
    // A field that reaches the end of the block must be closed here, before Paragraph writes the
    // paragraph's end, or the braces would no longer nest.
    closeField();
}

void Writer::Borders(std::string& out, const char* prefix, const QTextBlockFormat& f)
{
    // In the order of the BorderSide values 0 to 3, as the loop casts its counter to that type.
    static const char* sides[] = {"t", "l", "b", "r"};
    for (int side = 0; side < 4; ++side) {
        const ParagraphBorder b = GetParagraphBorder(f, BorderSide(side));
        if (b.LineStyle == ParagraphBorder::None)
            continue;
        // Indexed by the border's LineStyle, so the order here has to follow that enumeration.
        static const char* styles[] = {"\\brdrnone", "\\brdrs", "\\brdrdb", "\\brdrth", "\\brdrdot", "\\brdrdash"};
        out += std::string(prefix) + sides[side] + styles[b.LineStyle] + "\\brdrw" + std::to_string(Twips(b.Width));
        if (b.Color.isValid())
            out += "\\brdrcf" + std::to_string(Color(b.Color));
        if (b.Space > 0)
            out += "\\brsp" + std::to_string(Twips(b.Space));
    }
}

// Writes one paragraph: its properties, its runs and the word that ends it. The caller picks that
// word, \par in running text and \cell or \nestcell for the last paragraph of a cell.
void Writer::Paragraph(std::string& out, const QTextDocument* text, const QTextBlock& block, int depth,
                       const char* end)
{
    const QTextBlockFormat f = block.blockFormat();
    // RTF carries paragraph properties over to the next paragraph, so each one starts from a reset
    // and below only what departs from the defaults is written.
    out += "\\pard\\plain";
    if (depth > 0)
        out += "\\intbl";
    // \intbl alone already means depth 1; only deeper tables need the number.
    if (depth > 1)
        out += "\\itap" + std::to_string(depth);
    const Qt::Alignment a = f.alignment() & Qt::AlignHorizontal_Mask;
    if (a & Qt::AlignHCenter)
        out += "\\qc";
    else if (a & Qt::AlignRight)
        out += "\\qr";
    else if (a & Qt::AlignJustify)
        out += "\\qj";
    // Qt spreads the left indent over the margin, the block's indent steps and the list's own
    // steps, while RTF has a single \li, so they are added up.
    double left = f.leftMargin() + f.indent() * text->indentWidth();
    QTextList* list = block.textList();
    if (list) {
        const QTextListFormat lf = list->format();
        left += lf.indent() * text->indentWidth();
        // emplace changes nothing for a known list. For a new one the number is the map's size
        // plus one, and the style pushed below lands at that number minus one in listStyles_; the
        // two must grow together.
        auto [it, added] = lists_.emplace(list, int(lists_.size()) + 1);
        // Without a recorded level it follows from the indent, which starts at 1 for the outermost
        // list: indent 1 is level 0. RTF lists have nine levels, hence the clamp to 0 to 8 below.
        const int level = lf.hasProperty(TextProp::ListLevel) ? lf.intProperty(TextProp::ListLevel)
                                                               : std::max(0, lf.indent() - 1);
        if (added) {
            ListStyle style{Nfc(lf.style()),
                            lf.hasProperty(TextProp::ListStart) ? lf.intProperty(TextProp::ListStart) : 1,
                            lf.numberPrefix(),
                            lf.hasProperty(QTextFormat::ListNumberSuffix) ? lf.numberSuffix() : QStringLiteral(".")};
            listStyles_.push_back(style);
        }
        // List paragraphs get a fixed hanging indent of a quarter inch for the number, in place of
        // the block's own text indent.
        out += "\\ls" + std::to_string(it->second) + "\\ilvl" + std::to_string(std::clamp(level, 0, 8)) + "\\fi-360";
    } else if (f.textIndent() != 0) {
        out += "\\fi" + std::to_string(Twips(f.textIndent()));
    }
    if (left != 0)
        out += "\\li" + std::to_string(Twips(left));
    if (f.rightMargin() != 0)
        out += "\\ri" + std::to_string(Twips(f.rightMargin()));
    if (f.topMargin() != 0)
        out += "\\sb" + std::to_string(Twips(f.topMargin()));
    if (f.bottomMargin() != 0)
        out += "\\sa" + std::to_string(Twips(f.bottomMargin()));
    switch (f.lineHeightType()) {
    case QTextBlockFormat::ProportionalHeight:
        // With \slmult1, 240 stands for single spacing: a line height of 150 percent gives \sl360.
        out += "\\sl" + Num(f.lineHeight() * 240.0 / 100.0) + "\\slmult1";
        break;
    case QTextBlockFormat::MinimumHeight:
        // A positive \sl without the multiple is a least height; the minus sign in the fixed case
        // makes it exact.
        out += "\\sl" + std::to_string(Twips(f.lineHeight())) + "\\slmult0";
        break;
    case QTextBlockFormat::FixedHeight:
        out += "\\sl-" + std::to_string(Twips(f.lineHeight())) + "\\slmult0";
        break;
    default:
        break;
    }
    if (f.hasProperty(QTextFormat::BackgroundBrush) && f.background().style() != Qt::NoBrush)
        out += "\\cbpat" + std::to_string(Color(f.background().color()));
    // A tab's kind has to come before its \tx; a left tab has no kind word.
    for (const QTextOption::Tab& t : f.tabPositions()) {
        if (t.type == QTextOption::RightTab)
            out += "\\tqr";
        else if (t.type == QTextOption::CenterTab)
            out += "\\tqc";
        else if (t.type == QTextOption::DelimiterTab)
            out += "\\tqdec";
        out += "\\tx" + std::to_string(Twips(t.position));
    }
    if (f.pageBreakPolicy() & QTextFormat::PageBreak_AlwaysBefore)
        out += "\\pagebb";
    Borders(out, "\\brdr", f);
    out += ' ';
    Runs(out, text, block);
    // The end word stands in a group with the block's character format, which makes it the format
    // of the paragraph mark. For an empty paragraph this is the only place where its font and size
    // are kept.
    out += "{";
    CharProps(out, text, block.charFormat());
    out += end;
    out += "}\n";
}

// The words that describe row `row` of a table: its gap, indent, alignment,
// and each grid column as one cell (a cell spanning columns is its first one,
// \clmgf, and merged ones after it, \clmrg, so the grid's edges all come back).
std::string Writer::RowProps(const QTextTable* table, int r, const std::vector<int>& edges)
{
    static const char* styles[] = {"\\brdrnone", "\\brdrs", "\\brdrdb", "\\brdrth", "\\brdrdot", "\\brdrdash"};
    const QTextTableFormat tf = table->format();
    const int cols = table->columns();
    // The row's gap is its own cells' padding (a cell merged from above
    // carries the padding of its first row).
    QTextTableCell own = table->cellAt(r, 0);
    // Looks for the first cell that starts in this row. If every cell reaches down from above, the
    // one in column 0 is used.
    for (int c = 0; c < cols && own.row() != r; ++c)
        if (table->cellAt(r, c).row() == r)
            own = table->cellAt(r, c);
    const QTextTableCellFormat first = own.format().toTableCellFormat();
    std::string out = "\\trowd\\trgaph" + std::to_string(Twips(first.leftPadding())) + "\\trleft" +
                      std::to_string(edges.front());
    if (tf.alignment() & Qt::AlignHCenter)
        out += "\\trqc";
    else if (tf.alignment() & Qt::AlignRight)
        out += "\\trqr";
    if (r < tf.headerRowCount())
        out += "\\trhdr";
    for (int c = 0; c < cols; ++c) {
        const QTextTableCell cell = table->cellAt(r, c);
        const QTextTableCellFormat cf = cell.format().toTableCellFormat();
        // cellAt returns the same spanning cell for every grid position it covers. For a cell over
        // columns 1 and 2, cell.column() equals c only at 1, so 1 gets \clmgf and 2 gets \clmrg.
        if (cell.columnSpan() > 1)
            out += cell.column() == c ? "\\clmgf" : "\\clmrg";
        // The same test downwards: a cell that began in an earlier row is a continuation here.
        // Covered positions still repeat the cell's shading and borders.
        if (cell.row() < r)
            out += "\\clvmrg";
        else if (cell.rowSpan() > 1)
            out += "\\clvmgf";
        if (cf.verticalAlignment() == QTextCharFormat::AlignMiddle)
            out += "\\clvertalc";
        else if (cf.verticalAlignment() == QTextCharFormat::AlignBottom)
            out += "\\clvertalb";
        if (cf.hasProperty(QTextFormat::BackgroundBrush) && cf.background().style() != Qt::NoBrush)
            out += "\\clcbpat" + std::to_string(Color(cf.background().color()));
        struct Side { const char* word; double width; QBrush brush; QTextFrameFormat::BorderStyle style; };
        const Side sides[] = {{"\\clbrdrt", cf.topBorder(), cf.topBorderBrush(), cf.topBorderStyle()},
                              {"\\clbrdrl", cf.leftBorder(), cf.leftBorderBrush(), cf.leftBorderStyle()},
                              {"\\clbrdrb", cf.bottomBorder(), cf.bottomBorderBrush(), cf.bottomBorderStyle()},
                              {"\\clbrdrr", cf.rightBorder(), cf.rightBorderBrush(), cf.rightBorderStyle()}};
        for (const Side& side : sides) {
            if (side.width <= 0 || side.style == QTextFrameFormat::BorderStyle_None)
                continue;
            // An index into styles; border styles without a match below are drawn as a single
            // line.
            int style = 1;
            if (side.style == QTextFrameFormat::BorderStyle_Double)
                style = 2;
            else if (side.style == QTextFrameFormat::BorderStyle_Dotted)
                style = 4;
            else if (side.style == QTextFrameFormat::BorderStyle_Dashed)
                style = 5;
            out += std::string(side.word) + styles[style] + "\\brdrw" + std::to_string(Twips(side.width));
            if (side.brush.style() != Qt::NoBrush)
                out += "\\brdrcf" + std::to_string(Color(side.brush.color()));
        }
        // \cellx completes a cell's definition, so all words about the cell must come before it.
        // Its value is the right edge of column c, as edges[0] is the left edge of the table.
        out += "\\cellx" + std::to_string(edges[size_t(c) + 1]) + "\n";
    }
    return out;
}

// A table of the text (depth 1) writes each row's words before its cells; a
// table inside a cell writes them after its cells, as \nestrow's properties.
void Writer::Table(std::string& out, const QTextDocument* text, QTextTable* table, int depth)
{
    const QTextTableFormat tf = table->format();
    const int rows = table->rows(), cols = table->columns();
    // Column edges in twips from the row's left edge.
    const QList<QTextLength> constraints = tf.columnWidthConstraints();
    // Percentage widths, and the room shared out among columns without a width, refer to the
    // page's text width at every depth.
    const double pageText = TwipsToPx(doc_.Page().TextWidth());
    double fixed = 0;
    int variable = 0;
    for (int c = 0; c < cols; ++c) {
        const QTextLength l = c < constraints.size() ? constraints[c] : QTextLength();
        if (l.type() == QTextLength::FixedLength)
            fixed += l.rawValue();
        else if (l.type() == QTextLength::PercentageLength)
            fixed += l.rawValue() * pageText / 100.0;
        else
            ++variable;
    }
    // Columns without a width share what is left: with 600 pixels of text, one column of 200 and
    // two open ones, each of these gets 200. The share is never negative.
    const double share = variable ? std::max(0.0, pageText - fixed) / variable : 0;
    const int left = tf.hasProperty(TextProp::TableLeft) ? tf.intProperty(TextProp::TableLeft)
                                                          : Twips(tf.leftMargin());
    std::vector<int> edges{left};
    double x = 0;
    for (int c = 0; c < cols; ++c) {
        const QTextLength l = c < constraints.size() ? constraints[c] : QTextLength();
        // Widths are added up in pixels and converted once per edge, so rounding errors do not
        // pile up across the columns.
        x += l.type() == QTextLength::FixedLength        ? l.rawValue()
             : l.type() == QTextLength::PercentageLength ? l.rawValue() * pageText / 100.0
                                                         : share;
        // Keeps the edges strictly rising: an edge that would not pass the one before is put one
        // twip to its right. After an edge at 100, a column of no width ends at 101.
        edges.push_back(left + std::max(Twips(x), edges.back() - left + 1));
    }
    // Each grid column defined by \cellx needs its own end mark, so covered positions and cells
    // without a last paragraph get this empty one. Leaving one out would shift the following cells
    // to the left.
    const std::string emptyCell = depth > 1 ? "\\pard\\plain\\intbl\\itap" + std::to_string(depth) + "{\\nestcell}\n"
                                            : std::string("\\pard\\plain\\intbl{\\cell}\n");
    const char* cellEnd = depth > 1 ? "\\nestcell" : "\\cell";
    for (int r = 0; r < rows; ++r) {
        if (depth == 1)
            out += RowProps(table, r, edges);
        for (int c = 0; c < cols; ++c) {
            const QTextTableCell cell = table->cellAt(r, c);
            if (cell.row() < r || cell.column() < c) {
                out += emptyCell; // merged into the cell above or before
                continue;
            }
            // The cell's paragraphs and tables; its last paragraph ends the cell.
            std::string inner;
            // The paragraph read last is held back until the next item shows whether it ends the
            // cell. It then gets \par if more follows, or the cell's end word if nothing does.
            QTextBlock last;
            for (QTextFrame::iterator it = cell.begin(); !it.atEnd(); ++it) {
                if (last.isValid())
                    Paragraph(inner, text, last, depth, "\\par");
                // Cleared before a nested table or frame as well, so that a cell ending in one is
                // closed by the empty cell mark below.
                last = QTextBlock();
                if (QTextFrame* frame = it.currentFrame()) {
                    if (auto* nested = qobject_cast<QTextTable*>(frame))
                        Table(inner, text, nested, std::min(depth + 1, 16));
                    else
                        Frame(inner, text, frame, depth);
                } else if (!IsTableJoin(it.currentBlock())) {
                    last = it.currentBlock();
                }
            }
            out += inner;
            if (last.isValid())
                Paragraph(out, text, last, depth, cellEnd);
            else
                out += emptyCell;
        }
        // The \nonesttables group gives readers that do not know nested tables a paragraph break
        // instead; others skip it.
        if (depth == 1)
            out += "\\row\n";
        else
            out += "{\\*\\nesttableprops " + RowProps(table, r, edges) + "\\nestrow}{\\nonesttables\\par}\n";
    }
}

// Writes a frame's contents in order, calling itself for plain frames and Table for tables. Only a
// table adds to the depth, up to 16; a plain frame leaves no trace of its own.
void Writer::Frame(std::string& out, const QTextDocument* text, QTextFrame* frame, int depth)
{
    for (QTextFrame::iterator it = frame->begin(); !it.atEnd(); ++it) {
        if (QTextFrame* child = it.currentFrame()) {
            if (auto* table = qobject_cast<QTextTable*>(child))
                Table(out, text, table, std::min(depth + 1, 16));
            else
                Frame(out, text, child, depth);
        } else if (!IsTableJoin(it.currentBlock())) {
            Paragraph(out, text, it.currentBlock(), depth, "\\par");
        }
    }
}

void Writer::Part(std::string& out, const QTextDocument* text)
{
    Frame(out, text, text->rootFrame(), 0);
}

std::string Writer::Write()
{
    // Default font first, so that \deff0 names it.
    Font(doc_.Body()->defaultFont().family());
    std::string body;
    // Body and parts are written before any header table, because these calls fill fonts_, colors_
    // and listStyles_.
    Part(body, doc_.Body());
    std::string parts;
    for (const HeaderFooter& hf : doc_.HeadersFooters()) {
        // The bare word covers all pages; a letter narrows it, as in headerf for the first page.
        std::string word = hf.Kind == HeaderFooterKind::Header ? "header" : "footer";
        switch (hf.Pages) {
        case HeaderFooterPages::First: word += 'f'; break;
        case HeaderFooterPages::Left: word += 'l'; break;
        case HeaderFooterPages::Right: word += 'r'; break;
        default: break;
        }
        parts += "{\\" + word + "\n";
        Part(parts, hf.Text.get());
        parts += "}\n";
    }

    std::string out = "{\\rtf1\\ansi\\ansicpg1252\\deff0\\uc1\n{\\fonttbl";
    for (size_t k = 0; k < fonts_.size(); ++k) {
        out += "{\\f" + std::to_string(k) + "\\fnil\\fcharset0 ";
        AppendEscaped(out, QString(fonts_[k]).replace(';', ' ')); // ';' ends a name
        out += ";}";
    }
    // The lone semicolon is entry 0, the automatic colour, which is why Color counts from 1.
    out += "}\n{\\colortbl;";
    for (const QColor& c : colors_)
        out += "\\red" + std::to_string(c.red()) + "\\green" + std::to_string(c.green()) + "\\blue" +
               std::to_string(c.blue()) + ";";
    out += "}\n";
    if (!listStyles_.empty()) {
        out += "{\\*\\listtable";
        for (size_t k = 0; k < listStyles_.size(); ++k) {
            const ListStyle& style = listStyles_[k];
            out += "{\\list\\listtemplateid" + std::to_string(k + 1);
            const auto [prefix, before] = LevelChars(style.Prefix);
            const auto [suffix, after] = LevelChars(style.Suffix);
            // All nine levels get the same style and differ only in the level number in their text
            // and in their indent, so the list looks right whichever \ilvl its paragraphs use.
            for (int level = 0; level < 9; ++level) {
                out += "{\\listlevel\\levelnfc" + std::to_string(style.Nfc) + "\\leveljc0\\levelfollow0\\levelstartat" +
                       std::to_string(style.Start);
                // A level text starts with its length and holds a byte for the number;
                // \levelnumbers gives that byte's position, from 1. Prefix "(" and suffix ")" at
                // level 0 give \'03(\'00); with the position \'02.
                if (style.Nfc == 23)
                    out += "{\\leveltext\\'01\\u8226 ?;}{\\levelnumbers;}";
                else
                    out += "{\\leveltext\\'" + Hex2(before + 1 + after) + prefix + "\\'0" + std::to_string(level) +
                           suffix + ";}{\\levelnumbers\\'" + Hex2(before + 1) + ";}";
                // From 720 twips at level 0 to 3600 at level 8.
                out += "\\fi-360\\li" + std::to_string(720 + 360 * level) + "}";
            }
            out += "\\listid" + std::to_string(k + 1) + "}\n";
        }
        out += "}\n{\\*\\listoverridetable";
        // A paragraph's \ls names an override, which in turn names the list. Both use the same
        // number here: \ls2 leads to override 2 and on to list 2.
        for (size_t k = 0; k < listStyles_.size(); ++k)
            out += "{\\listoverride\\listid" + std::to_string(k + 1) + "\\listoverridecount0\\ls" +
                   std::to_string(k + 1) + "}";
        out += "}\n";
    }
    const PageSettings& p = doc_.Page();
    out += "\\paperw" + std::to_string(p.PaperWidth) + "\\paperh" + std::to_string(p.PaperHeight) + "\\margl" +
           std::to_string(p.MarginLeft) + "\\margr" + std::to_string(p.MarginRight) + "\\margt" +
           std::to_string(p.MarginTop) + "\\margb" + std::to_string(p.MarginBottom) + "\\headery" +
           std::to_string(p.HeaderDistance) + "\\footery" + std::to_string(p.FooterDistance);
    if (p.Landscape)
        out += "\\landscape";
    if (p.TitlePage)
        out += "\\titlepg";
    if (p.FacingPages)
        out += "\\facingp";
    out += "\n";
    // Headers and footers belong to the section, so they stand before its text.
    out += parts;
    out += body;
    out += "}";
    return out;
}

} // namespace

std::string WriteRtf(const WPDocument& doc)
{
    Writer w(doc);
    return w.Write();
}

// Writes the first header as if it were a document of its own. The header is cloned because the
// copy takes ownership of its body; without a header the copy keeps the body it was constructed
// with.
std::string FirstHeaderRtf(const WPDocument& doc)
{
    WPDocument copy;
    if (QTextDocument* header = doc.FirstHeader())
        copy.SetBody(std::unique_ptr<QTextDocument>(header->clone()));
    // The page goes along because table column widths are worked out from its text width.
    copy.Page() = doc.Page();
    return WriteRtf(copy);
}

} // namespace ui
