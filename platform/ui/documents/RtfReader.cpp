#include "RtfReader.h"

#include "UiText.h"
#include "WPDocument.h"

#include <QBuffer>
#include <QImageReader>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextList>
#include <QTextTable>

#include <algorithm>
#include <cmath>
#include <array>
#include <map>
#include <set>
#include <variant>

namespace ui {
namespace {

// ---------------------------------------------------------------- state ---

struct CharState {
    int Font = -1; // -1: the default font
    int HalfPoints = 24;
    bool Bold = false, Italic = false, Underline = false, Strike = false;
    bool Caps = false, SmallCaps = false, Hidden = false;
    int Foreground = 0, Background = 0; // colour table entries, 0 automatic
    int VPos = 0;                       // 1 superscript, 2 subscript
    QString FieldName;
    int FieldId = 0;
    int PageField = 0;
    bool operator==(const CharState&) const = default;
};

// A border as RTF gives it, in twips.
struct BorderTw {
    ParagraphBorder::Style Style = ParagraphBorder::None;
    int Width = 0, Color = 0, Space = 0;
    bool operator==(const BorderTw&) const = default;
};

struct ParaState {
    int Align = 0; // 0 left, 1 centre, 2 right, 3 justified
    int Left = 0, Right = 0, First = 0, Before = 0, After = 0, Line = 0;
    bool LineMultiple = false;
    int Shading = 0;
    bool InTable = false;
    int List = -1, Level = 0; // \ls and \ilvl
    int PnKind = -1;          // old-style numbering: a level format, see NfcStyle
    std::vector<QTextOption::Tab> Tabs; // positions in twips
    QTextOption::TabType NextTab = QTextOption::LeftTab;
    std::array<BorderTw, 4> Borders{};
    bool PageBreakBefore = false;
};

enum class Dest {
    Text, Skip, ObjectSkip, FontTable, ColorTable, Pict, FieldInst, ListTable, ListOverride, Pn
};

struct Group {
    Dest D = Dest::Text;
    bool OwnsDest = false; // this group opened its destination
    CharState Chr;
    ParaState Para;
    int Uc = 1;
    int Part = 0;          // 0 body, else header or footer k
    int Field = -1;        // index of the field this group is in
    bool OwnsField = false;
    bool OwnsPart = false;
};

struct Picture {
    QString Kind;
    QByteArray Data;
    int PicW = 0, PicH = 0, GoalW = 0, GoalH = 0, ScaleX = 100, ScaleY = 100;
    bool TooLarge = false;
    int Nibble = -1;
};

struct Inline {
    bool IsImage = false;
    QString Text;
    CharState Chr;
    QTextImageFormat Image;
    QImage Picture;
};

struct Para {
    ParaState State;
    CharState Mark;
    std::vector<Inline> Inlines;
    bool BreakBefore = false; // a \page or \sect came before it
};

struct CellDef {
    int Right = 0;
    std::array<BorderTw, 4> Borders{};
    int Shading = 0;
    int VAlign = 0; // 0 top, 1 centre, 2 bottom
    bool VMergeFirst = false, VMerge = false, HMergeFirst = false, HMerge = false;
};

struct RowDef {
    int Left = 0, Gap = 108, Align = 0;
    bool Header = false;
    std::vector<CellDef> Cells;
    CellDef Pending;
    std::array<BorderTw, 6> RowBorders{}; // top, left, bottom, right, inner h, inner v
};

struct Row {
    RowDef Def;
    std::vector<std::vector<Para>> Cells;
};

struct Table {
    std::vector<Row> Rows;
};

using Item = std::variant<Para, Table>;

struct Part {
    HeaderFooterKind Kind = HeaderFooterKind::Header;
    HeaderFooterPages Pages = HeaderFooterPages::All;
    std::vector<Item> Items;
    Para Current;
    std::vector<Para> CellParas;
    std::vector<std::vector<Para>> RowCells;
    Table PendingTable;
    bool Closed = false;
};

struct FieldCtx {
    QString Inst;
    QString Name;
    int Id = 0;
    int PageField = 0;
    bool Emitted = false;
    bool Merge = false;
    bool Parsed = false;
};

struct ListLevels {
    std::vector<int> Nfc;
};

// Border targets the border words apply to.
enum class BorderTarget { None, Para, Cell, Row };

// ---------------------------------------------------------------- parser ---

class Parser {
public:
    Parser(std::string_view in, const RtfLimits& limits) : in_(in), lim_(limits) {}

    void Run();

    PageSettings Page;
    std::vector<Part> Parts{1};
    std::map<int, QString> Fonts;
    int DefaultFont = 0;
    std::vector<std::optional<QColor>> Colors;
    std::map<int, ListLevels> Lists;    // by \listid
    std::map<int, int> Overrides;       // \ls -> \listid

private:
    Group& G() { return stack_.back(); }
    Part& P() { return Parts[static_cast<size_t>(G().Part)]; }
    void Push();
    void Pop();
    void ControlWord(std::string_view word, bool hasParam, int param);
    void ControlSymbol(char c);
    void Text(char32_t c);
    void EmitText(const QString& s);
    void EmitImage(Inline&& image);
    void EndParagraph(bool cell);
    void EndRow();
    void CloseTable(Part& part);
    void FinishPart(Part& part, const Group& last);
    void FinishPicture();
    void FinishField();
    void BeginField();
    void BeginResult();
    void CountParagraph();
    BorderTw* CurrentBorder();
    void SetDest(Dest d) { G().D = d; G().OwnsDest = true; }
    static bool IsSkipDestination(std::string_view w);

    std::string_view in_;
    const RtfLimits& lim_;
    size_t pos_ = 0;
    std::vector<Group> stack_;
    size_t groups_ = 0;
    size_t paragraphs_ = 0;
    size_t cells_ = 0;
    int skip_ = 0; // fallback characters still to drop after \u
    bool starred_ = false;
    QString fontName_;
    int fontNumber_ = -1;
    std::array<int, 3> rgb_{};
    bool rgbSet_ = false;
    Picture pict_;
    std::vector<FieldCtx> fields_;
    RowDef row_;
    BorderTarget borderTarget_ = BorderTarget::None;
    int borderSide_ = 0;
    int overrideList_ = 0; // \listid of the override being read
    int pnOwner_ = -1;
    bool sectionBreakNone_ = false;
    bool pendingPageBreak_ = false;
};

// A paragraph's mark takes the character format without field names: a
// paragraph ending inside a field's result does not make its end a field.
CharState MarkOf(CharState c)
{
    c.FieldName.clear();
    c.FieldId = 0;
    c.PageField = 0;
    return c;
}

constexpr int kMaxWordLength = 32;
constexpr int kMaxEdge = 31680; // table edges and indents, twips either way

void Parser::Push()
{
    if (stack_.size() >= static_cast<size_t>(lim_.MaxDepth))
        throw ERtfError("The document is nested more than " + std::to_string(lim_.MaxDepth) +
                        " levels deep and cannot be read.");
    if (++groups_ > lim_.MaxGroups)
        throw ERtfError("The document has more groups than can be read.");
    Group g = stack_.empty() ? Group{} : stack_.back();
    g.OwnsDest = g.OwnsField = g.OwnsPart = false;
    stack_.push_back(std::move(g));
    skip_ = 0;
}

void Parser::Pop()
{
    if (stack_.empty())
        return;
    // What the group opened ends while the group still stands, so that even
    // the outermost group has a state to end it in.
    const Group& closing = stack_.back();
    skip_ = 0;
    if (closing.OwnsDest) {
        if (closing.D == Dest::FontTable) {
            if (fontNumber_ >= 0 && !fontName_.trimmed().isEmpty() && !Fonts.count(fontNumber_))
                Fonts[fontNumber_] = fontName_.trimmed();
            fontName_.clear();
        } else if (closing.D == Dest::Pict) {
            FinishPicture();
        }
    }
    if (closing.OwnsField)
        FinishField();
    if (closing.OwnsPart)
        FinishPart(Parts[static_cast<size_t>(closing.Part)], closing);
    const bool pn = closing.D == Dest::Pn;
    stack_.pop_back();
    if (pn && (stack_.empty() || stack_.back().D != Dest::Pn))
        pnOwner_ = -1;
}

void Parser::Run()
{
    if (in_.size() > lim_.MaxInputBytes)
        throw ERtfError("The document is larger than " + std::to_string(lim_.MaxInputBytes >> 20) +
                        " MB and cannot be read.");
    Colors.clear();
    while (pos_ < in_.size()) {
        const char c = in_[pos_];
        if (c == '{') {
            ++pos_;
            Push();
            starred_ = false;
            continue;
        }
        if (c == '}') {
            ++pos_;
            if (stack_.size() == 1)
                break; // the document's outermost group closes: the end
            Pop();
            continue;
        }
        if (stack_.empty()) { // text before the first group
            ++pos_;
            continue;
        }
        if (c == '\\') {
            ++pos_;
            if (pos_ >= in_.size())
                break;
            const char n = in_[pos_];
            if ((n >= 'a' && n <= 'z') || (n >= 'A' && n <= 'Z')) {
                size_t start = pos_;
                while (pos_ < in_.size() &&
                       ((in_[pos_] >= 'a' && in_[pos_] <= 'z') || (in_[pos_] >= 'A' && in_[pos_] <= 'Z')))
                    ++pos_;
                // A word longer than any we know is read whole and ignored.
                std::string_view word = pos_ - start > kMaxWordLength ? std::string_view("?")
                                                                      : in_.substr(start, pos_ - start);
                bool neg = false, hasParam = false;
                long long value = 0;
                if (pos_ < in_.size() && in_[pos_] == '-' && pos_ + 1 < in_.size() && in_[pos_ + 1] >= '0' &&
                    in_[pos_ + 1] <= '9') {
                    neg = true;
                    ++pos_;
                }
                int digits = 0;
                while (pos_ < in_.size() && in_[pos_] >= '0' && in_[pos_] <= '9') {
                    if (digits < 10)
                        value = value * 10 + (in_[pos_] - '0');
                    ++digits;
                    ++pos_;
                    hasParam = true;
                }
                value = std::min<long long>(value, 2'000'000'000LL);
                if (pos_ < in_.size() && in_[pos_] == ' ')
                    ++pos_;
                ControlWord(word, hasParam, static_cast<int>(neg ? -value : value));
            } else {
                ++pos_;
                ControlSymbol(n);
            }
            continue;
        }
        ++pos_;
        if (c == '\r' || c == '\n')
            continue;
        if (c == '\t') {
            ControlWord("tab", false, 0);
            continue;
        }
        if (static_cast<unsigned char>(c) < 0x20)
            continue;
        const QString s = ToQString(std::string_view(&c, 1));
        Text(s.isEmpty() ? U'?' : static_cast<char32_t>(s.at(0).unicode()));
    }
    // Whatever is left open ends here: a cut-off document loads what it has.
    while (stack_.size() > 1)
        Pop();
    if (!stack_.empty()) {
        const Group last = stack_.back();
        Pop();
        FinishPart(Parts[0], last);
    }
    if (!Parts[0].Closed)
        FinishPart(Parts[0], Group{});
    Page.Normalise();
}

bool Parser::IsSkipDestination(std::string_view w)
{
    static const std::set<std::string_view> skip = {
        "stylesheet", "info",     "pntext",  "listtext", "nonshppict", "footnote", "annotation",
        "template",   "revtbl",   "filetbl", "objdata",  "atnid",      "atnauthor", "xe",
        "tc",         "txe",      "rxe",     "datafield", "fldtype",   "background", "pgdsctbl",
        "rsidtbl",    "userprops", "docvar", "bkmkstart", "bkmkend",   "themedata", "colorschememapping",
        "latentstyles", "datastore", "generator", "xmlnstbl", "mmathPr", "listpicture"};
    return skip.count(w) != 0;
}

BorderTw* Parser::CurrentBorder()
{
    switch (borderTarget_) {
    case BorderTarget::Para:
        return &G().Para.Borders[static_cast<size_t>(borderSide_)];
    case BorderTarget::Cell:
        return &row_.Pending.Borders[static_cast<size_t>(borderSide_)];
    case BorderTarget::Row:
        return &row_.RowBorders[static_cast<size_t>(borderSide_)];
    default:
        return nullptr;
    }
}

void Parser::ControlSymbol(char c)
{
    if (c == '*') {
        starred_ = true;
        return;
    }
    if (c == '\'') {
        int v = 0, n = 0;
        while (n < 2 && pos_ < in_.size()) {
            char h = in_[pos_];
            int x = (h >= '0' && h <= '9') ? h - '0'
                  : (h >= 'a' && h <= 'f') ? h - 'a' + 10
                  : (h >= 'A' && h <= 'F') ? h - 'A' + 10
                                           : -1;
            if (x < 0)
                break;
            v = v * 16 + x;
            ++pos_;
            ++n;
        }
        if (n == 0)
            return;
        const char byte = static_cast<char>(v);
        const QString s = ToQString(std::string_view(&byte, 1));
        Text(s.isEmpty() ? U'?' : static_cast<char32_t>(s.at(0).unicode()));
        return;
    }
    switch (c) {
    case '\\': case '{': case '}':
        Text(static_cast<char32_t>(c));
        break;
    case '~':
        Text(0x00A0);
        break;
    case '-':
        Text(0x00AD);
        break;
    case '_':
        Text(0x2011);
        break;
    case '\n': case '\r':
        ControlWord("par", false, 0);
        break;
    case '\t':
        ControlWord("tab", false, 0);
        break;
    default:
        break;
    }
}

void Parser::Text(char32_t c)
{
    Group& g = G();
    if (skip_ > 0 && (g.D == Dest::Text || g.D == Dest::FontTable || g.D == Dest::FieldInst)) {
        --skip_; // a fallback character after \u
        return;
    }
    switch (g.D) {
    case Dest::Text:
        if (c < 0x20 && c != '\t')
            return;
        EmitText(QString(QChar(static_cast<char16_t>(c))));
        return;
    case Dest::FontTable:
        if (c == ';') {
            if (fontNumber_ >= 0 && !fontName_.trimmed().isEmpty() && !Fonts.count(fontNumber_))
                Fonts[fontNumber_] = fontName_.trimmed();
            fontName_.clear();
        } else if (fontName_.size() < 256 && c >= 0x20) {
            fontName_.append(QChar(static_cast<char16_t>(c)));
        }
        return;
    case Dest::ColorTable:
        if (c == ';') {
            if (rgbSet_)
                Colors.push_back(QColor(rgb_[0], rgb_[1], rgb_[2]));
            else
                Colors.push_back(std::nullopt);
            rgb_ = {};
            rgbSet_ = false;
        }
        return;
    case Dest::Pict: {
        int x = (c >= '0' && c <= '9') ? int(c - '0')
              : (c >= 'a' && c <= 'f') ? int(c - 'a' + 10)
              : (c >= 'A' && c <= 'F') ? int(c - 'A' + 10)
                                       : -1;
        if (x < 0 || pict_.TooLarge)
            return;
        if (pict_.Nibble < 0) {
            pict_.Nibble = x;
        } else {
            if (static_cast<size_t>(pict_.Data.size()) >= lim_.MaxPictureBytes) {
                pict_.TooLarge = true;
                pict_.Data.clear();
                return;
            }
            pict_.Data.append(static_cast<char>(pict_.Nibble * 16 + x));
            pict_.Nibble = -1;
        }
        return;
    }
    case Dest::FieldInst: {
        auto& inst = fields_[static_cast<size_t>(g.Field)].Inst;
        if (inst.size() < 4096)
            inst.append(QChar(static_cast<char16_t>(c)));
        return;
    }
    default:
        return;
    }
}

void Parser::EmitText(const QString& s)
{
    Group& g = G();
    if (g.Chr.Hidden)
        return;
    if (g.Field >= 0 && fields_[static_cast<size_t>(g.Field)].Merge && g.Chr.FieldId)
        fields_[static_cast<size_t>(g.Field)].Emitted = true;
    Para& para = P().Current;
    if (pendingPageBreak_) {
        para.BreakBefore = true;
        pendingPageBreak_ = false;
    }
    if (!para.Inlines.empty() && !para.Inlines.back().IsImage && para.Inlines.back().Chr == g.Chr) {
        para.Inlines.back().Text += s;
        return;
    }
    Inline in;
    in.Text = s;
    in.Chr = g.Chr;
    para.Inlines.push_back(std::move(in));
}

void Parser::EmitImage(Inline&& image)
{
    if (pendingPageBreak_) {
        P().Current.BreakBefore = true;
        pendingPageBreak_ = false;
    }
    image.Chr = G().Chr;
    P().Current.Inlines.push_back(std::move(image));
}

void Parser::CountParagraph()
{
    if (++paragraphs_ > lim_.MaxParagraphs)
        throw ERtfError("The document has more paragraphs than can be read.");
}

void Parser::EndParagraph(bool cell)
{
    CountParagraph();
    Part& part = P();
    Para p = std::move(part.Current);
    part.Current = Para{};
    p.State = G().Para;
    p.Mark = MarkOf(G().Chr);
    if (pendingPageBreak_ && !cell && !p.State.InTable) {
        p.BreakBefore = true; // an empty paragraph after a break starts the page
        pendingPageBreak_ = false;
    }
    p.State.PageBreakBefore = p.State.PageBreakBefore || p.BreakBefore;
    if (cell) {
        if (++cells_ > lim_.MaxTableCells)
            throw ERtfError("The document's tables have more cells than can be read.");
        part.CellParas.push_back(std::move(p));
        part.RowCells.push_back(std::move(part.CellParas));
        part.CellParas.clear();
        return;
    }
    if (p.State.InTable) {
        part.CellParas.push_back(std::move(p));
        return;
    }
    CloseTable(part);
    part.Items.emplace_back(std::move(p));
}

void Parser::EndRow()
{
    Part& part = P();
    if (!part.CellParas.empty()) {
        part.RowCells.push_back(std::move(part.CellParas));
        part.CellParas.clear();
    }
    if (part.RowCells.empty())
        return;
    Row r;
    r.Def = row_;
    r.Cells = std::move(part.RowCells);
    part.RowCells.clear();
    part.PendingTable.Rows.push_back(std::move(r));
}

void Parser::CloseTable(Part& part)
{
    if (!part.CellParas.empty()) {
        part.RowCells.push_back(std::move(part.CellParas));
        part.CellParas.clear();
    }
    if (!part.RowCells.empty()) {
        Row r;
        r.Def = row_;
        r.Cells = std::move(part.RowCells);
        part.RowCells.clear();
        part.PendingTable.Rows.push_back(std::move(r));
    }
    if (!part.PendingTable.Rows.empty()) {
        part.Items.emplace_back(std::move(part.PendingTable));
        part.PendingTable = Table{};
    }
}

void Parser::FinishPart(Part& part, const Group& last)
{
    if (part.Closed)
        return;
    if (!part.Current.Inlines.empty()) {
        CountParagraph();
        Para p = std::move(part.Current);
        p.State = last.Para;
        p.Mark = MarkOf(last.Chr);
        p.State.PageBreakBefore = p.State.PageBreakBefore || p.BreakBefore;
        if (p.State.InTable)
            part.CellParas.push_back(std::move(p));
        else {
            CloseTable(part);
            part.Items.emplace_back(std::move(p));
        }
    }
    part.Current = Para{};
    CloseTable(part);
    part.Closed = true;
}

void Parser::BeginField()
{
    fields_.push_back(FieldCtx{});
    G().Field = static_cast<int>(fields_.size()) - 1;
    G().OwnsField = true;
}

// The instruction's first word is its kind; MERGEFIELD takes a name, perhaps
// in quotes, then switches.
void ParseInstruction(FieldCtx& f)
{
    if (f.Parsed)
        return;
    f.Parsed = true;
    const QString inst = f.Inst.trimmed();
    QStringList words;
    QString current;
    bool quoted = false;
    for (QChar ch : inst) {
        if (ch.unicode() < 0x20 && ch != '\t')
            continue; // no name holds a control character
        if (ch == '"') {
            quoted = !quoted;
            continue;
        }
        if (ch.isSpace() && !quoted) {
            if (!current.isEmpty())
                words << current;
            current.clear();
        } else {
            current += ch;
        }
    }
    if (!current.isEmpty())
        words << current;
    if (words.isEmpty())
        return;
    const QString kind = words[0].toUpper();
    if (kind == QLatin1String("MERGEFIELD") && words.size() > 1 && !words[1].startsWith('\\')) {
        f.Merge = true;
        f.Name = words[1].left(255);
        f.Id = NewFieldId();
    } else if (kind == QLatin1String("PAGE")) {
        f.PageField = 1;
    } else if (kind == QLatin1String("NUMPAGES")) {
        f.PageField = 2;
    }
}

void Parser::BeginResult()
{
    Group& g = G();
    g.D = Dest::Text;
    if (g.Field < 0)
        return;
    FieldCtx& f = fields_[static_cast<size_t>(g.Field)];
    ParseInstruction(f);
    // A field inside another's result: a merge field takes the run over; a
    // page number inside a merge field stays that field's text.
    if (f.Merge) {
        g.Chr.FieldName = f.Name;
        g.Chr.FieldId = f.Id;
        g.Chr.PageField = 0;
    } else if (g.Chr.FieldId == 0) {
        g.Chr.PageField = f.PageField;
    }
}

void Parser::FinishField()
{
    Group& g = G();
    FieldCtx& f = fields_[static_cast<size_t>(g.Field)];
    ParseInstruction(f);
    if (!f.Merge || f.Emitted)
        return;
    // A merge field without contents keeps its place with an invisible marker.
    const CharState keep = g.Chr;
    const Dest dest = g.D;
    g.D = Dest::Text;
    g.Chr.FieldName = f.Name;
    g.Chr.FieldId = f.Id;
    g.Chr.PageField = 0;
    g.Chr.Hidden = false;
    skip_ = 0;
    EmitText(QString(QChar(0x200B)));
    g.Chr = keep;
    g.D = dest;
    f.Emitted = true;
}

void Parser::FinishPicture()
{
    Picture pic = std::move(pict_);
    pict_ = Picture{};
    Inline in;
    in.IsImage = true;
    QImage image;
    if (!pic.TooLarge && (pic.Kind == QLatin1String("png") || pic.Kind == QLatin1String("jpeg") ||
                          pic.Kind == QLatin1String("dib"))) {
        QByteArray bytes = pic.Data;
        if (pic.Kind == QLatin1String("dib") && bytes.size() >= 40) {
            // A device-independent bitmap: a BMP file without its file header.
            auto le32 = [&](int at) {
                return quint32(quint8(bytes[at])) | quint32(quint8(bytes[at + 1])) << 8 |
                       quint32(quint8(bytes[at + 2])) << 16 | quint32(quint8(bytes[at + 3])) << 24;
            };
            const quint32 headerSize = le32(0);
            const quint32 bits = quint32(quint8(bytes[14])) | quint32(quint8(bytes[15])) << 8;
            const quint32 compression = le32(16);
            quint32 colours = le32(32);
            if (colours == 0 && bits <= 8)
                colours = 1u << bits;
            quint64 offset = 14ull + headerSize + quint64(std::min<quint32>(colours, 65536)) * 4;
            if (compression == 3 && headerSize == 40)
                offset += 12;
            QByteArray file("BM");
            const quint32 total = quint32(14 + bytes.size());
            for (quint32 v : {total, 0u, quint32(std::min<quint64>(offset, 0xFFFFFFFFu))})
                for (int k = 0; k < 4; ++k)
                    file.append(char((v >> (8 * k)) & 0xFF));
            bytes = file + bytes;
        }
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer);
        const QSize size = reader.size();
        if (size.isValid() && size.width() > 0 && size.height() > 0 && size.width() <= lim_.MaxPictureSide &&
            size.height() <= lim_.MaxPictureSide)
            image = reader.read();
    }
    // Size on the page: the goal size in twips, scaled; else the picture's own.
    double wTw = pic.GoalW, hTw = pic.GoalH;
    const bool metafile = !(pic.Kind == QLatin1String("png") || pic.Kind == QLatin1String("jpeg") ||
                            pic.Kind == QLatin1String("dib"));
    if (wTw <= 0)
        wTw = !image.isNull() ? image.width() * 15.0 : metafile ? pic.PicW * 1440.0 / 2540.0 : pic.PicW * 15.0;
    if (hTw <= 0)
        hTw = !image.isNull() ? image.height() * 15.0 : metafile ? pic.PicH * 1440.0 / 2540.0 : pic.PicH * 15.0;
    wTw = wTw * std::clamp(pic.ScaleX, 1, 1000) / 100.0;
    hTw = hTw * std::clamp(pic.ScaleY, 1, 1000) / 100.0;
    if (wTw <= 0 || hTw <= 0)
        wTw = hTw = 1440;
    // Whole twips, as the size is written back.
    wTw = std::max(1.0, std::round(std::min(wTw, 31680.0)));
    hTw = std::max(1.0, std::round(std::min(hTw, 31680.0)));
    if (image.isNull()) {
        // A picture we cannot show keeps its place and its data.
        image = QImage(48, 48, QImage::Format_RGB32);
        image.fill(QColor(0xE8, 0xE8, 0xE8));
        for (int k = 0; k < 48; ++k) {
            image.setPixel(k, 0, 0xFF909090);
            image.setPixel(k, 47, 0xFF909090);
            image.setPixel(0, k, 0xFF909090);
            image.setPixel(47, k, 0xFF909090);
        }
    }
    in.Picture = image;
    in.Image.setWidth(TwipsToPx(wTw));
    in.Image.setHeight(TwipsToPx(hTw));
    in.Image.setProperty(TextProp::ImageKind, pic.Kind.isEmpty() ? QStringLiteral("unknown") : pic.Kind);
    if (!pic.TooLarge)
        in.Image.setProperty(TextProp::ImageData, pic.Data);
    if (pic.PicW > 0)
        in.Image.setProperty(TextProp::ImageSourceWidth, pic.PicW);
    if (pic.PicH > 0)
        in.Image.setProperty(TextProp::ImageSourceHeight, pic.PicH);
    EmitImage(std::move(in));
}

void Parser::ControlWord(std::string_view w, bool hasParam, int n)
{
    const bool starred = starred_;
    starred_ = false;
    Group& g = G();
    const int v = hasParam ? n : 1;

    // Destinations first: a starred one we do not know is skipped whole.
    if (g.D == Dest::Skip)
        return;
    if (g.D == Dest::ObjectSkip) {
        if (w == "result" || w == "shprslt")
            SetDest(Dest::Text);
        return;
    }
    // Characters by number count in every destination that takes text.
    if (w == "u") {
        int u = n < 0 ? n + 65536 : n;
        if (u < 0 || u > 0xFFFF)
            u = '?';
        skip_ = 0;
        Text(static_cast<char32_t>(u)); // control characters are dropped there
        skip_ = g.Uc;
        return;
    }
    if (w == "uc") { g.Uc = std::clamp(n, 0, 16); return; }
    if (w == "bin") {
        const size_t len = std::min<size_t>(hasParam && n > 0 ? size_t(n) : 0, in_.size() - pos_);
        if (g.D == Dest::Pict && !pict_.TooLarge) {
            if (size_t(pict_.Data.size()) + len > lim_.MaxPictureBytes) {
                pict_.TooLarge = true;
                pict_.Data.clear();
            } else {
                pict_.Data.append(in_.data() + pos_, static_cast<qsizetype>(len));
            }
        }
        pos_ += len;
        return;
    }
    if (g.D == Dest::FontTable) {
        if (w == "f") {
            fontNumber_ = n;
            fontName_.clear();
        } else if (starred) {
            SetDest(Dest::Skip);
        }
        return;
    }
    if (g.D == Dest::ColorTable) {
        if (w == "red") rgb_[0] = std::clamp(n, 0, 255), rgbSet_ = true;
        else if (w == "green") rgb_[1] = std::clamp(n, 0, 255), rgbSet_ = true;
        else if (w == "blue") rgb_[2] = std::clamp(n, 0, 255), rgbSet_ = true;
        return;
    }
    if (g.D == Dest::Pict) {
        if (w == "pngblip") pict_.Kind = QStringLiteral("png");
        else if (w == "jpegblip") pict_.Kind = QStringLiteral("jpeg");
        else if (w == "dibitmap") pict_.Kind = QStringLiteral("dib");
        else if (w == "wmetafile") pict_.Kind = QStringLiteral("wmf");
        else if (w == "emfblip") pict_.Kind = QStringLiteral("emf");
        else if (w == "macpict") pict_.Kind = QStringLiteral("pict");
        else if (w == "wbitmap") pict_.Kind = QStringLiteral("ddb");
        else if (w == "picw") pict_.PicW = std::clamp(n, 0, 1'000'000);
        else if (w == "pich") pict_.PicH = std::clamp(n, 0, 1'000'000);
        else if (w == "picwgoal") pict_.GoalW = std::clamp(n, 0, 1'000'000);
        else if (w == "pichgoal") pict_.GoalH = std::clamp(n, 0, 1'000'000);
        else if (w == "picscalex") pict_.ScaleX = n;
        else if (w == "picscaley") pict_.ScaleY = n;
        else if (starred) SetDest(Dest::Skip);
        return;
    }
    if (g.D == Dest::ListTable) {
        if (w == "list") {
            Lists[-1] = ListLevels{}; // filed under its id when \listid comes
        } else if (w == "listid") {
            // A list's id comes after its levels.
            ListLevels levels = std::move(Lists[-1]);
            Lists.erase(-1);
            Lists[n] = std::move(levels);
        } else if (w == "listlevel") {
            Lists[-1].Nfc.push_back(0);
        } else if (w == "levelnfc" || w == "levelnfcn") {
            if (!Lists[-1].Nfc.empty())
                Lists[-1].Nfc.back() = n;
        } else if (w == "leveltext" || w == "levelnumbers" || w == "listname" || starred) {
            SetDest(Dest::Skip);
        }
        return;
    }
    if (g.D == Dest::ListOverride) {
        if (w == "listoverride") {
            overrideList_ = 0;
        } else if (w == "listid") {
            overrideList_ = n;
        } else if (w == "ls") {
            Overrides[n] = overrideList_;
        } else if (starred) {
            SetDest(Dest::Skip);
        }
        return;
    }
    if (g.D == Dest::Pn) {
        if (pnOwner_ < 0 || size_t(pnOwner_) >= stack_.size())
            return;
        ParaState& owner = stack_[size_t(pnOwner_)].Para;
        if (w == "pnlvlblt") owner.PnKind = 23;
        else if (w == "pndec" || w == "pnlvlbody") { if (owner.PnKind < 0 || w == "pndec") owner.PnKind = 0; }
        else if (w == "pnucrm") owner.PnKind = 1;
        else if (w == "pnlcrm") owner.PnKind = 2;
        else if (w == "pnucltr") owner.PnKind = 3;
        else if (w == "pnlcltr") owner.PnKind = 4;
        else if (w == "pntxtb" || w == "pntxta") SetDest(Dest::Skip);
        return;
    }
    if (g.D == Dest::FieldInst) {
        if (w == "field") {
            // A field inside an instruction: its text stays part of the instruction.
        }
        if (starred)
            SetDest(Dest::Skip);
        return;
    }

    // Destinations opened from text.
    if (w == "fonttbl") { SetDest(Dest::FontTable); fontNumber_ = -1; return; }
    if (w == "colortbl") { SetDest(Dest::ColorTable); Colors.clear(); rgb_ = {}; rgbSet_ = false; return; }
    if (w == "listtable") { SetDest(Dest::ListTable); return; }
    if (w == "listoverridetable") { SetDest(Dest::ListOverride); return; }
    if (w == "pict") { SetDest(Dest::Pict); pict_ = Picture{}; return; }
    if (w == "shppict") return; // the picture inside is the one to show
    if (w == "pn") {
        SetDest(Dest::Pn);
        pnOwner_ = int(stack_.size()) - 2;
        if (pnOwner_ >= 0)
            stack_[size_t(pnOwner_)].Para.PnKind = 0;
        return;
    }
    if (w == "field") { BeginField(); return; }
    if (w == "fldinst") {
        if (g.Field < 0)
            BeginField();
        SetDest(Dest::FieldInst);
        return;
    }
    if (w == "fldrslt") { BeginResult(); return; }
    if (w == "object" || w == "shp") { SetDest(Dest::ObjectSkip); return; }
    if (w == "header" || w == "headerl" || w == "headerr" || w == "headerf" || w == "footer" ||
        w == "footerl" || w == "footerr" || w == "footerf") {
        if (g.Part != 0) { SetDest(Dest::Skip); return; } // no header inside a header
        Part part;
        part.Kind = w.substr(0, 6) == "header" ? HeaderFooterKind::Header : HeaderFooterKind::Footer;
        const char last = w.size() == 7 ? w.back() : ' ';
        part.Pages = last == 'l' ? HeaderFooterPages::Left
                   : last == 'r' ? HeaderFooterPages::Right
                   : last == 'f' ? HeaderFooterPages::First
                                 : HeaderFooterPages::All;
        Parts.push_back(std::move(part));
        g.Part = int(Parts.size()) - 1;
        g.OwnsPart = true;
        g.Para = ParaState{};
        return;
    }
    if (starred || IsSkipDestination(w)) {
        SetDest(Dest::Skip);
        return;
    }

    ParaState& pa = g.Para;
    CharState& ch = g.Chr;
    auto colorIndex = [&](int i) { return (i > 0 && size_t(i) < Colors.size() && Colors[size_t(i)]) ? i : 0; };
    auto clampLen = [](int x) { return std::clamp(x, -kMaxEdge, kMaxEdge); };

    // Special characters.
    if (w == "par") { EndParagraph(false); return; }
    if (w == "cell" || w == "nestcell") { EndParagraph(w == "cell"); return; }
    if (w == "row") { EndRow(); return; }
    if (w == "nestrow") return;
    if (w == "line") { Text(0x2028); return; }
    if (w == "tab") { Text('\t'); return; }
    if (w == "page") {
        if (!P().Current.Inlines.empty())
            EndParagraph(false);
        pendingPageBreak_ = true;
        return;
    }
    if (w == "sect") {
        EndParagraph(false);
        if (!sectionBreakNone_)
            pendingPageBreak_ = true;
        return;
    }
    if (w == "emdash") { Text(0x2014); return; }
    if (w == "endash") { Text(0x2013); return; }
    if (w == "bullet") { Text(0x2022); return; }
    if (w == "lquote") { Text(0x2018); return; }
    if (w == "rquote") { Text(0x2019); return; }
    if (w == "ldblquote") { Text(0x201C); return; }
    if (w == "rdblquote") { Text(0x201D); return; }
    if (w == "emspace") { Text(0x2003); return; }
    if (w == "enspace") { Text(0x2002); return; }

    // Document and section settings.
    if (w == "deff") { DefaultFont = n; return; }
    if (w == "paperw" || w == "pgwsxn") { Page.PaperWidth = n; return; }
    if (w == "paperh" || w == "pghsxn") { Page.PaperHeight = n; return; }
    if (w == "margl" || w == "marglsxn") { Page.MarginLeft = n; return; }
    if (w == "margr" || w == "margrsxn") { Page.MarginRight = n; return; }
    if (w == "margt" || w == "margtsxn") { Page.MarginTop = n; return; }
    if (w == "margb" || w == "margbsxn") { Page.MarginBottom = n; return; }
    if (w == "headery") { Page.HeaderDistance = n; return; }
    if (w == "footery") { Page.FooterDistance = n; return; }
    if (w == "landscape" || w == "lndscpsxn") { Page.Landscape = true; return; }
    if (w == "titlepg") { Page.TitlePage = true; return; }
    if (w == "facingp") { Page.FacingPages = true; return; }
    if (w == "sectd") { sectionBreakNone_ = false; return; }
    if (w == "sbknone") { sectionBreakNone_ = true; return; }
    if (w == "sbkpage" || w == "sbkcol" || w == "sbkeven" || w == "sbkodd") { sectionBreakNone_ = false; return; }

    // Character formatting.
    if (w == "plain") {
        CharState fresh;
        fresh.FieldName = ch.FieldName;
        fresh.FieldId = ch.FieldId;
        fresh.PageField = ch.PageField;
        ch = fresh;
        return;
    }
    if (w == "f") { ch.Font = n; return; }
    if (w == "fs") { ch.HalfPoints = std::clamp(hasParam ? n : 24, 2, 3276); return; }
    if (w == "b") { ch.Bold = v != 0; return; }
    if (w == "i") { ch.Italic = v != 0; return; }
    if (w == "ul" || w == "uld" || w == "uldash" || w == "uldb" || w == "ulth" || w == "ulw" || w == "ulwave") {
        ch.Underline = v != 0;
        return;
    }
    if (w == "ulnone") { ch.Underline = false; return; }
    if (w == "strike" || w == "striked") { ch.Strike = v != 0; return; }
    if (w == "caps") { ch.Caps = v != 0; return; }
    if (w == "scaps") { ch.SmallCaps = v != 0; return; }
    if (w == "v") { ch.Hidden = v != 0; return; }
    if (w == "cf") { ch.Foreground = colorIndex(n); return; }
    if (w == "chcbpat" || w == "highlight" || w == "cb") { ch.Background = colorIndex(n); return; }
    if (w == "super") { ch.VPos = 1; return; }
    if (w == "sub") { ch.VPos = 2; return; }
    if (w == "nosupersub") { ch.VPos = 0; return; }

    // Paragraph formatting.
    if (w == "pard") {
        pa = ParaState{};
        borderTarget_ = BorderTarget::None;
        return;
    }
    if (w == "ql") { pa.Align = 0; return; }
    if (w == "qc") { pa.Align = 1; return; }
    if (w == "qr") { pa.Align = 2; return; }
    if (w == "qj" || w == "qd") { pa.Align = 3; return; }
    if (w == "li" || w == "lin") { pa.Left = clampLen(n); return; }
    if (w == "ri" || w == "rin") { pa.Right = clampLen(n); return; }
    if (w == "fi") { pa.First = clampLen(n); return; }
    if (w == "sb") { pa.Before = std::clamp(n, 0, 31680); return; }
    if (w == "sa") { pa.After = std::clamp(n, 0, 31680); return; }
    if (w == "sl") { pa.Line = clampLen(n); return; }
    if (w == "slmult") { pa.LineMultiple = v != 0; return; }
    if (w == "cbpat") { pa.Shading = colorIndex(n); return; }
    if (w == "intbl") { pa.InTable = true; return; }
    if (w == "itap") { pa.InTable = n > 0; return; }
    if (w == "ls") { pa.List = n; return; }
    if (w == "ilvl") { pa.Level = std::clamp(n, 0, 8); return; }
    if (w == "pagebb") { pa.PageBreakBefore = v != 0; return; }
    if (w == "tqr") { pa.NextTab = QTextOption::RightTab; return; }
    if (w == "tqc") { pa.NextTab = QTextOption::CenterTab; return; }
    if (w == "tqdec") { pa.NextTab = QTextOption::DelimiterTab; return; }
    if (w == "tx" || w == "tb") {
        if (pa.Tabs.size() < 64) {
            QTextOption::Tab tab(std::clamp(n, 0, 31680), pa.NextTab,
                                 pa.NextTab == QTextOption::DelimiterTab ? QChar('.') : QChar());
            pa.Tabs.push_back(tab);
        }
        pa.NextTab = QTextOption::LeftTab;
        return;
    }

    // Borders: a side word picks the border the style words below describe.
    if (w == "brdrt") { borderTarget_ = BorderTarget::Para; borderSide_ = 0; return; }
    if (w == "brdrl") { borderTarget_ = BorderTarget::Para; borderSide_ = 1; return; }
    if (w == "brdrb") { borderTarget_ = BorderTarget::Para; borderSide_ = 2; return; }
    if (w == "brdrr") { borderTarget_ = BorderTarget::Para; borderSide_ = 3; return; }
    if (w == "box") { borderTarget_ = BorderTarget::Para; borderSide_ = 4; return; }
    if (w == "clbrdrt") { borderTarget_ = BorderTarget::Cell; borderSide_ = 0; return; }
    if (w == "clbrdrl") { borderTarget_ = BorderTarget::Cell; borderSide_ = 1; return; }
    if (w == "clbrdrb") { borderTarget_ = BorderTarget::Cell; borderSide_ = 2; return; }
    if (w == "clbrdrr") { borderTarget_ = BorderTarget::Cell; borderSide_ = 3; return; }
    if (w == "trbrdrt") { borderTarget_ = BorderTarget::Row; borderSide_ = 0; return; }
    if (w == "trbrdrl") { borderTarget_ = BorderTarget::Row; borderSide_ = 1; return; }
    if (w == "trbrdrb") { borderTarget_ = BorderTarget::Row; borderSide_ = 2; return; }
    if (w == "trbrdrr") { borderTarget_ = BorderTarget::Row; borderSide_ = 3; return; }
    if (w == "trbrdrh") { borderTarget_ = BorderTarget::Row; borderSide_ = 4; return; }
    if (w == "trbrdrv") { borderTarget_ = BorderTarget::Row; borderSide_ = 5; return; }
    {
        ParagraphBorder::Style style = ParagraphBorder::None;
        bool isStyle = true;
        if (w == "brdrs" || w == "brdrhair" || w == "brdrsh" || w == "brdrtriple" || w == "brdrengrave" ||
            w == "brdremboss" || w == "brdroutset" || w == "brdrinset" || w == "brdrframe")
            style = ParagraphBorder::Single;
        else if (w == "brdrdb") style = ParagraphBorder::Double;
        else if (w == "brdrth") style = ParagraphBorder::Thick;
        else if (w == "brdrdot") style = ParagraphBorder::Dotted;
        else if (w == "brdrdash" || w == "brdrdashsm" || w == "brdrdashd" || w == "brdrdashdd") style = ParagraphBorder::Dashed;
        else if (w == "brdrnone" || w == "brdrnil" || w == "brdrtbl") style = ParagraphBorder::None;
        else isStyle = false;
        const bool isWidth = w == "brdrw", isColor = w == "brdrcf", isSpace = w == "brsp";
        if (isStyle || isWidth || isColor || isSpace) {
            auto apply = [&](BorderTw& b) {
                if (isStyle) {
                    b.Style = style;
                    if (b.Width == 0 && style != ParagraphBorder::None)
                        b.Width = style == ParagraphBorder::Thick ? 30 : 15;
                } else if (isWidth) {
                    b.Width = std::clamp(n, 0, 255);
                } else if (isColor) {
                    b.Color = colorIndex(n);
                } else {
                    b.Space = std::clamp(n, 0, 1440);
                }
            };
            if (borderTarget_ == BorderTarget::Para && borderSide_ == 4) {
                for (auto& b : pa.Borders)
                    apply(b);
            } else if (BorderTw* b = CurrentBorder()) {
                apply(*b);
            }
            return;
        }
    }

    // Table rows and cells.
    if (w == "trowd") {
        row_ = RowDef{};
        borderTarget_ = BorderTarget::None;
        return;
    }
    if (w == "trgaph") { row_.Gap = std::clamp(n, 0, 1440); return; }
    if (w == "trleft") { row_.Left = clampLen(n); return; }
    if (w == "trqc") { row_.Align = 1; return; }
    if (w == "trqr") { row_.Align = 2; return; }
    if (w == "trql") { row_.Align = 0; return; }
    if (w == "trhdr") { row_.Header = true; return; }
    if (w == "clcbpat") { row_.Pending.Shading = colorIndex(n); return; }
    if (w == "clvertalt") { row_.Pending.VAlign = 0; return; }
    if (w == "clvertalc") { row_.Pending.VAlign = 1; return; }
    if (w == "clvertalb") { row_.Pending.VAlign = 2; return; }
    if (w == "clvmgf") { row_.Pending.VMergeFirst = true; return; }
    if (w == "clvmrg") { row_.Pending.VMerge = true; return; }
    if (w == "clmgf") { row_.Pending.HMergeFirst = true; return; }
    if (w == "clmrg") { row_.Pending.HMerge = true; return; }
    if (w == "cellx") {
        if (row_.Cells.size() < 64) {
            CellDef c = row_.Pending;
            c.Right = clampLen(n);
            row_.Cells.push_back(c);
        }
        row_.Pending = CellDef{};
        borderTarget_ = BorderTarget::None;
        return;
    }
}

// --------------------------------------------------------------- builder ---

QTextListFormat::Style NfcStyle(int nfc, int level)
{
    switch (nfc) {
    case 1: return QTextListFormat::ListUpperRoman;
    case 2: return QTextListFormat::ListLowerRoman;
    case 3: return QTextListFormat::ListUpperAlpha;
    case 4: return QTextListFormat::ListLowerAlpha;
    case 23: return level % 3 == 0 ? QTextListFormat::ListDisc
                  : level % 3 == 1 ? QTextListFormat::ListCircle
                                   : QTextListFormat::ListSquare;
    default: return QTextListFormat::ListDecimal;
    }
}

class Builder {
public:
    explicit Builder(Parser& p) : p_(p) {}

    void Build(QTextDocument* doc, const std::vector<Item>& items);

private:
    QColor Color(int i) const
    {
        return (i > 0 && size_t(i) < p_.Colors.size() && p_.Colors[size_t(i)]) ? *p_.Colors[size_t(i)] : QColor();
    }
    QTextCharFormat CharFormat(const CharState& c) const;
    QTextBlockFormat BlockFormat(const ParaState& s) const;
    ParagraphBorder Border(const BorderTw& b) const;
    void Paragraph(QTextCursor& c, const Para& para, bool fresh, bool inCell = false);
    void BuildTable(QTextCursor& c, const Table& t);
    int ListNfc(const ParaState& s) const;

    Parser& p_;
    QTextDocument* doc_ = nullptr;
    std::map<int, std::vector<QTextList*>> lists_;
};

QTextCharFormat Builder::CharFormat(const CharState& c) const
{
    QTextCharFormat f;
    auto font = p_.Fonts.find(c.Font < 0 ? p_.DefaultFont : c.Font);
    if (font == p_.Fonts.end())
        font = p_.Fonts.find(p_.DefaultFont);
    const QString family = font != p_.Fonts.end() ? font->second : QStringLiteral("Times New Roman");
    f.setFontFamilies(QStringList{family});
    f.setFontPointSize(c.HalfPoints / 2.0);
    f.setFontWeight(c.Bold ? QFont::Bold : QFont::Normal);
    f.setFontItalic(c.Italic);
    f.setFontUnderline(c.Underline);
    f.setFontStrikeOut(c.Strike);
    if (c.Caps)
        f.setFontCapitalization(QFont::AllUppercase);
    else if (c.SmallCaps)
        f.setFontCapitalization(QFont::SmallCaps);
    if (QColor fg = Color(c.Foreground); fg.isValid())
        f.setForeground(fg);
    if (QColor bg = Color(c.Background); bg.isValid())
        f.setBackground(bg);
    if (c.VPos == 1)
        f.setVerticalAlignment(QTextCharFormat::AlignSuperScript);
    else if (c.VPos == 2)
        f.setVerticalAlignment(QTextCharFormat::AlignSubScript);
    if (c.FieldId) {
        f.setProperty(TextProp::FieldName, c.FieldName);
        f.setProperty(TextProp::FieldId, c.FieldId);
    }
    if (c.PageField)
        f.setProperty(TextProp::PageField, c.PageField);
    return f;
}

ParagraphBorder Builder::Border(const BorderTw& b) const
{
    ParagraphBorder r;
    r.LineStyle = b.Style;
    if (b.Style == ParagraphBorder::None)
        return r;
    r.Width = TwipsToPx(b.Width);
    r.Color = Color(b.Color);
    r.Space = TwipsToPx(b.Space);
    return r;
}

int Builder::ListNfc(const ParaState& s) const
{
    if (s.List > 0) {
        auto o = p_.Overrides.find(s.List);
        if (o != p_.Overrides.end()) {
            auto l = p_.Lists.find(o->second);
            if (l != p_.Lists.end() && size_t(s.Level) < l->second.Nfc.size())
                return l->second.Nfc[size_t(s.Level)];
        }
        return 0;
    }
    return s.PnKind;
}

QTextBlockFormat Builder::BlockFormat(const ParaState& s) const
{
    QTextBlockFormat f;
    f.setAlignment(s.Align == 1 ? Qt::AlignHCenter
                 : s.Align == 2 ? Qt::AlignRight
                 : s.Align == 3 ? Qt::AlignJustify
                                : Qt::AlignLeft);
    f.setLeftMargin(TwipsToPx(s.Left));
    f.setRightMargin(TwipsToPx(s.Right));
    const int nfc = ListNfc(s);
    f.setTextIndent(nfc >= 0 && nfc != 255 ? 0.0 : TwipsToPx(s.First));
    f.setTopMargin(TwipsToPx(s.Before));
    f.setBottomMargin(TwipsToPx(s.After));
    if (s.Line != 0) {
        if (s.LineMultiple && s.Line > 0)
            f.setLineHeight(s.Line * 100.0 / 240.0, QTextBlockFormat::ProportionalHeight);
        else if (s.Line > 0)
            f.setLineHeight(TwipsToPx(s.Line), QTextBlockFormat::MinimumHeight);
        else
            f.setLineHeight(TwipsToPx(-s.Line), QTextBlockFormat::FixedHeight);
    }
    if (QColor bg = Color(s.Shading); bg.isValid())
        f.setBackground(bg);
    if (!s.Tabs.empty()) {
        QList<QTextOption::Tab> tabs;
        for (QTextOption::Tab t : s.Tabs) {
            t.position = TwipsToPx(t.position);
            tabs << t;
        }
        f.setTabPositions(tabs);
    }
    if (s.PageBreakBefore)
        f.setPageBreakPolicy(QTextFormat::PageBreak_AlwaysBefore);
    for (int side = 0; side < 4; ++side)
        if (s.Borders[size_t(side)].Style != ParagraphBorder::None)
            SetParagraphBorder(f, BorderSide(side), Border(s.Borders[size_t(side)]));
    return f;
}

void Builder::Paragraph(QTextCursor& c, const Para& para, bool fresh, bool inCell)
{
    const QTextBlockFormat bf = BlockFormat(para.State);
    const QTextCharFormat mark = CharFormat(para.Mark);
    if (fresh) {
        c.setBlockFormat(bf);
        if (inCell)
            c.mergeBlockCharFormat(mark); // keeps the cell's spans
        else
            c.setBlockCharFormat(mark);
    } else {
        c.insertBlock(bf, mark);
    }
    const int nfc = ListNfc(para.State);
    if (nfc >= 0 && nfc != 255) {
        const int key = para.State.List > 0 ? para.State.List : -1000 - para.State.PnKind;
        auto& levels = lists_[key];
        const size_t level = size_t(para.State.Level);
        if (levels.size() <= level)
            levels.resize(level + 1, nullptr);
        QTextList* list = levels[level];
        if (list) {
            list->add(c.block());
        } else {
            QTextListFormat lf;
            lf.setStyle(NfcStyle(nfc, int(level)));
            lf.setIndent(0);
            lf.setProperty(TextProp::ListLevel, int(level));
            list = c.createList(lf);
            levels[level] = list;
        }
        // A new item at this level restarts the levels below it.
        for (size_t k = level + 1; k < levels.size(); ++k)
            levels[k] = nullptr;
    }
    for (const Inline& in : para.Inlines) {
        if (in.IsImage) {
            const QString name = WPDocument::NewImageName();
            doc_->addResource(QTextDocument::ImageResource, QUrl(name), in.Picture);
            QTextImageFormat f = in.Image;
            f.setName(name);
            c.insertImage(f);
        } else {
            c.insertText(in.Text, CharFormat(in.Chr));
        }
    }
}

// The right edge of a row's cell k whose left edge is `left`: as given, or an
// inch on for a cell without one; always right of its left edge and within
// the widest paper, so that edges written back read back the same.
int RightEdge(const Row& r, size_t k, int left)
{
    const int raw = k < r.Def.Cells.size() ? r.Def.Cells[k].Right : left + 1440;
    return std::min(kMaxEdge, std::max(raw, left + 1));
}

void Builder::BuildTable(QTextCursor& c, const Table& t)
{
    // The grid's columns lie between every cell edge of every row.
    std::set<int> edges;
    for (const Row& r : t.Rows) {
        int left = r.Def.Left;
        edges.insert(left);
        for (size_t k = 0; k < r.Cells.size(); ++k) {
            left = RightEdge(r, k, left);
            edges.insert(left);
        }
    }
    std::vector<int> grid(edges.begin(), edges.end());
    if (grid.size() > 65)
        grid.resize(65);
    const int cols = std::max<int>(1, int(grid.size()) - 1);
    const int rows = int(t.Rows.size());
    auto column = [&](int edge) {
        auto it = std::lower_bound(grid.begin(), grid.end(), edge);
        return std::clamp(int(it - grid.begin()), 0, cols);
    };

    const RowDef& first = t.Rows.front().Def;
    QTextTableFormat tf;
    tf.setBorder(0);
    tf.setBorderCollapse(true);
    tf.setCellSpacing(0);
    tf.setCellPadding(0);
    tf.setMargin(0);
    tf.setPadding(0);
    // The table starts at the leftmost row's edge; rows that start further in
    // leave plain cells before their first.
    tf.setLeftMargin(TwipsToPx(std::max(0, grid.front())));
    tf.setProperty(TextProp::TableLeft, grid.front());
    tf.setAlignment(first.Align == 1 ? Qt::AlignHCenter : first.Align == 2 ? Qt::AlignRight : Qt::AlignLeft);
    QList<QTextLength> widths;
    for (int k = 0; k < cols; ++k)
        widths << QTextLength(QTextLength::FixedLength, TwipsToPx(grid[size_t(k) + 1] - grid[size_t(k)]));
    tf.setColumnWidthConstraints(widths);
    int headers = 0;
    while (headers < rows && t.Rows[size_t(headers)].Def.Header)
        ++headers;
    tf.setHeaderRowCount(headers);
    QTextTable* table = c.insertTable(rows, cols, tf);

    // Where each cell of each row lies, and which cells merge.
    struct Placed { int Row, Col, Span; const CellDef* Def; const std::vector<Para>* Paras; };
    std::vector<Placed> placed;
    std::vector<std::vector<int>> owner(size_t(rows), std::vector<int>(size_t(cols), -1));
    for (int r = 0; r < rows; ++r) {
        const Row& row = t.Rows[size_t(r)];
        int left = row.Def.Left;
        for (size_t k = 0; k < row.Cells.size(); ++k) {
            const int right = RightEdge(row, k, left);
            const int c0 = column(left), c1 = column(right);
            left = right;
            if (c0 >= cols || c1 <= c0)
                continue; // past the grid, or no width left on the paper
            static const CellDef plain{};
            const CellDef* def = k < row.Def.Cells.size() ? &row.Def.Cells[k] : &plain;
            placed.push_back({r, c0, std::min(c1, cols) - c0, def, &row.Cells[k]});
        }
    }
    // Horizontal merges join a cell to the one before; vertical ones to the one above.
    std::vector<int> rowSpan(placed.size(), 1), colSpan(placed.size());
    std::vector<bool> absorbed(placed.size(), false);
    for (size_t i = 0; i < placed.size(); ++i)
        colSpan[i] = placed[i].Span;
    for (size_t i = 1; i < placed.size(); ++i) {
        if (placed[i].Def->HMerge && placed[i - 1].Row == placed[i].Row) {
            size_t head = i - 1;
            while (absorbed[head] && head > 0)
                --head;
            colSpan[head] = placed[i].Col + placed[i].Span - placed[head].Col;
            absorbed[i] = true;
        }
    }
    for (size_t i = 0; i < placed.size(); ++i) {
        if (absorbed[i] || !placed[i].Def->VMerge)
            continue;
        for (size_t j = i; j-- > 0;) {
            if (!absorbed[j] && placed[j].Col == placed[i].Col && placed[j].Row < placed[i].Row &&
                placed[j].Row + rowSpan[j] == placed[i].Row) {
                rowSpan[j] += 1;
                absorbed[i] = true;
                break;
            }
        }
    }
    // Fills one cell: its paragraphs, then its format (which shares a
    // character with its first paragraph's mark, so it comes last).
    auto fill = [&](int row, int col, int rs, int cs, const CellDef& def, const std::vector<Para>& paras) {
        QTextTableCell cell = table->cellAt(row, col);
        {
            QTextCursor cc = cell.firstCursorPosition();
            bool fresh = true;
            for (const Para& para : paras) {
                Paragraph(cc, para, fresh, true);
                fresh = false;
            }
            if (fresh)
                cc.mergeBlockCharFormat(CharFormat(CharState{}));
        }
        const RowDef& rd = t.Rows[size_t(row)].Def;
        QTextTableCellFormat cf = cell.format().toTableCellFormat();
        cf.setLeftPadding(TwipsToPx(rd.Gap));
        cf.setRightPadding(TwipsToPx(rd.Gap));
        cf.setTopPadding(0);
        cf.setBottomPadding(0);
        if (QColor bg = Color(def.Shading); bg.isValid())
            cf.setBackground(bg);
        else
            cf.clearBackground();
        cf.setVerticalAlignment(def.VAlign == 1 ? QTextCharFormat::AlignMiddle
                                : def.VAlign == 2 ? QTextCharFormat::AlignBottom
                                                  : QTextCharFormat::AlignTop);
        for (int side = 0; side < 4; ++side) {
            BorderTw b = def.Borders[size_t(side)];
            if (b.Style == ParagraphBorder::None) {
                // Row borders stand in for a cell's own: outer ones at the
                // table's edges, inner ones between cells.
                const bool outer = side == 0 ? row == 0
                                 : side == 2 ? row + rs == rows
                                 : side == 1 ? col == 0
                                             : col + cs == cols;
                b = outer ? rd.RowBorders[size_t(side)] : rd.RowBorders[side % 2 == 0 ? 4u : 5u];
            }
            const ParagraphBorder pb = Border(b);
            const double width = pb.LineStyle == ParagraphBorder::None ? 0.0 : pb.Width;
            const QBrush brush(pb.Color.isValid() ? pb.Color : QColor(Qt::black));
            const QTextFrameFormat::BorderStyle style =
                pb.LineStyle == ParagraphBorder::None     ? QTextFrameFormat::BorderStyle_None
                : pb.LineStyle == ParagraphBorder::Double ? QTextFrameFormat::BorderStyle_Double
                : pb.LineStyle == ParagraphBorder::Dotted ? QTextFrameFormat::BorderStyle_Dotted
                : pb.LineStyle == ParagraphBorder::Dashed ? QTextFrameFormat::BorderStyle_Dashed
                                                          : QTextFrameFormat::BorderStyle_Solid;
            switch (side) {
            case 0: cf.setTopBorder(width); cf.setTopBorderBrush(brush); cf.setTopBorderStyle(style); break;
            case 1: cf.setLeftBorder(width); cf.setLeftBorderBrush(brush); cf.setLeftBorderStyle(style); break;
            case 2: cf.setBottomBorder(width); cf.setBottomBorderBrush(brush); cf.setBottomBorderStyle(style); break;
            default: cf.setRightBorder(width); cf.setRightBorderBrush(brush); cf.setRightBorderStyle(style); break;
            }
        }
        cell.setFormat(cf);
    };
    std::vector<std::vector<bool>> taken(size_t(rows), std::vector<bool>(size_t(cols), false));
    for (size_t i = 0; i < placed.size(); ++i) {
        if (absorbed[i])
            continue;
        const Placed& pc = placed[i];
        const int rs = std::min(rowSpan[i], rows - pc.Row), cs = std::min(colSpan[i], cols - pc.Col);
        bool free = true;
        for (int r = pc.Row; r < pc.Row + rs && free; ++r)
            for (int k = pc.Col; k < pc.Col + cs; ++k)
                if (taken[size_t(r)][size_t(k)])
                    free = false;
        if (!free)
            continue;
        for (int r = pc.Row; r < pc.Row + rs; ++r)
            for (int k = pc.Col; k < pc.Col + cs; ++k)
                taken[size_t(r)][size_t(k)] = true;
        if (rs > 1 || cs > 1)
            table->mergeCells(pc.Row, pc.Col, rs, cs);
        fill(pc.Row, pc.Col, rs, cs, *pc.Def, *pc.Paras);
    }
    // Places no row reaches (a row shorter than others) are plain empty cells.
    static const CellDef plainCell{};
    static const std::vector<Para> noParas;
    for (int r = 0; r < rows; ++r)
        for (int k = 0; k < cols; ++k)
            if (!taken[size_t(r)][size_t(k)])
                fill(r, k, 1, 1, plainCell, noParas);
    c = table->lastCursorPosition();
    c.movePosition(QTextCursor::NextBlock);
}

void Builder::Build(QTextDocument* doc, const std::vector<Item>& items)
{
    doc_ = doc;
    lists_.clear();
    QTextCursor c(doc);
    c.beginEditBlock();
    bool fresh = true;
    for (const Item& item : items) {
        if (const Para* para = std::get_if<Para>(&item)) {
            Paragraph(c, *para, fresh);
            fresh = false;
        } else {
            if (fresh) // the paragraph a text keeps before its first table
                c.setBlockCharFormat(CharFormat(CharState{}));
            BuildTable(c, std::get<Table>(item));
            fresh = true;
        }
    }
    if (fresh) // the paragraph a text keeps after its last table, or its only one
        c.setBlockCharFormat(CharFormat(CharState{}));
    c.endEditBlock();
}

} // namespace

void ReadRtf(std::string_view rtf, WPDocument& doc, const RtfLimits& limits)
{
    Parser parser(rtf, limits);
    parser.Run();

    doc.Clear();
    doc.Page() = parser.Page;
    Builder builder(parser);
    if (parser.Fonts.count(parser.DefaultFont)) {
        QFont base = doc.Body()->defaultFont();
        base.setFamilies({parser.Fonts[parser.DefaultFont]});
        doc.Body()->setDefaultFont(base);
    }
    builder.Build(doc.Body(), parser.Parts[0].Items);
    for (size_t k = 1; k < parser.Parts.size(); ++k) {
        HeaderFooter hf;
        hf.Kind = parser.Parts[k].Kind;
        hf.Pages = parser.Parts[k].Pages;
        hf.Text = WPDocument::NewText();
        hf.Text->setDefaultFont(doc.Body()->defaultFont());
        builder.Build(hf.Text.get(), parser.Parts[k].Items);
        doc.Watch(hf.Text.get());
        doc.HeadersFooters().push_back(std::move(hf));
    }
    doc.Body()->clearUndoRedoStacks();
    doc.Invalidate();
}

void LoadDocument(WPDocument& doc, std::string_view text)
{
    if (text.substr(0, 5) == "{\\rtf") {
        ReadRtf(text, doc);
        return;
    }
    const std::size_t limit = RtfLimits{}.MaxInputBytes;
    if (text.size() > limit)
        throw ERtfError("The document is larger than " + std::to_string(limit >> 20) + " MB and cannot be read.");
    doc.Clear();
    if (text.empty())
        return;
    QString plain = ToQString(text);
    plain.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    plain.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    // Control characters other than tabs and line ends are no text.
    plain.removeIf([](QChar c) { return c.unicode() < 0x20 && c != QLatin1Char('\t') && c != QLatin1Char('\n'); });
    QTextDocument* body = doc.Body();
    QTextCursor cursor(body);
    QTextCharFormat format;
    format.setFontFamilies({body->defaultFont().family()});
    format.setFontPointSize(body->defaultFont().pointSizeF());
    cursor.setBlockCharFormat(format);
    cursor.insertText(plain, format);
    body->clearUndoRedoStacks();
}

void ReplaceFirstHeader(WPDocument& doc, std::string_view rtf)
{
    WPDocument source;
    LoadDocument(source, rtf);
    auto text = std::unique_ptr<QTextDocument>(source.Body()->clone());
    text->setDocumentMargin(0);
    text->setUseDesignMetrics(true);
    doc.SetFirstHeader(std::move(text));
}

} // namespace ui
