#include "RtfReader.h"

#include "RtfCodePage.h"
#include "RtfReaderModel.h"
#include "UiText.h"
#include "WPDocument.h"

#include <QBuffer>
#include <QImageReader>
#include <QTextCursor>

#include <algorithm>
#include <array>
#include <cstdint>
#include <set>

namespace ui {
namespace rtf {
namespace {

enum class Dest {
    Text, Skip, ObjectSkip, FontTable, ColorTable, Pict, FieldInst,
    ListTable, List, LevelText, ListOverride, Pn, PnBefore, PnAfter, ListText
};

// Destinations whose characters are text, so that the characters standing
// in for a \u character are dropped there.
bool TakesText(Dest d)
{
    return d == Dest::Text || d == Dest::FontTable || d == Dest::FieldInst || d == Dest::LevelText ||
           d == Dest::ListText || d == Dest::PnBefore || d == Dest::PnAfter;
}

struct Group {
    Dest D = Dest::Text;
    bool OwnsDest = false; // this group opened its destination
    CharState Chr;
    ParaState Para;
    int Uc = 1;
    int Part = 0;          // 0 body, else a header, footer or note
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

struct FieldCtx {
    QString Inst;
    QString Name;
    int Id = 0;
    int PageField = 0;
    bool Emitted = false;
    bool Merge = false;
    bool Parsed = false;
};

// Border targets the border words apply to.
enum class BorderTarget { None, Para, Cell, Row };

// How a paragraph mark ends what it ends.
enum class End { Paragraph, Cell, NestedCell };

class Parser {
public:
    Parser(std::string_view in, const RtfLimits& limits) : in_(in), lim_(limits) {}

    void Run();

    Parsed Doc;

private:
    Group& G() { return stack_.back(); }
    Part& P() { return Doc.Parts[static_cast<size_t>(G().Part)]; }
    void Push();
    void Pop();
    void ControlWord(std::string_view word, bool hasParam, int param);
    void ControlSymbol(char c);
    void Text(char32_t c);
    void Char(char32_t c);
    void Byte(std::uint8_t b);
    void Feed(std::uint8_t b);
    const RtfCodePage* CurrentPage();
    bool NothingFollows();
    void EmitText(const QString& s);
    void EmitImage(Inline&& image);
    void EndParagraph(End end);
    void EndRow(int depth);
    TableLevel& Level(Part& part, int depth);
    void CloseLevels(Part& part, int depth);
    Row MakeRow(int depth, std::vector<Cell>&& cells) const;
    void FinishPart(Part& part, const Group& last);
    void FinishNotes();
    void FinishPicture();
    void FinishField();
    void FinishFont();
    void FinishLevelText();
    void BeginField();
    void BeginResult();
    void CountParagraph();
    int PropDepth() { return std::clamp(G().Para.Depth(), 1, kMaxTableDepth); }
    RowDef& RowAt() { return rowDefs_[size_t(PropDepth())]; }
    BorderTw* CurrentBorder();
    void SetDest(Dest d) { G().D = d; G().OwnsDest = true; }
    static bool IsSkipDestination(std::string_view w);

    std::string_view in_;
    const RtfLimits& lim_;
    size_t pos_ = 0;
    size_t textFrom_ = 0; // known to be followed by text (see NothingFollows)
    std::vector<Group> stack_;
    size_t groups_ = 0;
    size_t paragraphs_ = 0;
    size_t cells_ = 0;
    int skip_ = 0; // fallback characters still to drop after \u
    bool starred_ = false;
    // Code pages: the document's, the one of the font being defined, and the
    // bytes of a character that takes more than one.
    int docPage_ = 1252;
    int cachedNumber_ = 0;
    const RtfCodePage* cachedPage_ = nullptr;
    std::vector<std::uint8_t> seq_;
    int seqLength_ = 0;
    const RtfCodePage* seqPage_ = nullptr;
    // The font table entry being read.
    QString fontName_;
    int fontNumber_ = -1;
    int fontCharset_ = -1;
    int fontCpg_ = 0;
    std::array<int, 3> rgb_{};
    bool rgbSet_ = false;
    Picture pict_;
    std::vector<FieldCtx> fields_;
    std::array<RowDef, kMaxTableDepth + 1> rowDefs_{}; // by table depth
    BorderTarget borderTarget_ = BorderTarget::None;
    int borderSide_ = 0;
    // Lists: the one being defined, its id, the level text being read, and
    // the override being read.
    ListDef listBuild_;
    std::optional<int> listBuildId_;
    std::vector<char16_t> levelText_;
    int overrideList_ = 0;
    int lfoLevel_ = -1;
    std::map<int, int> overrideStarts_;
    int pnOwner_ = -1;
    int noteCount_ = 0;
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
    c.FieldMarker = false;
    return c;
}

constexpr int kMaxWordLength = 32;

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
        if (closing.D == Dest::FontTable)
            FinishFont();
        else if (closing.D == Dest::Pict)
            FinishPicture();
        else if (closing.D == Dest::LevelText)
            FinishLevelText();
        else if (closing.D == Dest::List && listBuildId_ && !Doc.Lists.count(*listBuildId_))
            Doc.Lists[*listBuildId_] = std::move(listBuild_);
    }
    if (closing.OwnsField)
        FinishField();
    if (closing.OwnsPart)
        FinishPart(Doc.Parts[static_cast<size_t>(closing.Part)], closing);
    const bool pn = closing.D == Dest::Pn;
    stack_.pop_back();
    if (pn && (stack_.empty() || stack_.back().D != Dest::Pn))
        pnOwner_ = -1;
}

bool Parser::NothingFollows()
{
    // Blanks, control characters and closing braces carry nothing. Each byte
    // is looked at once however many stray braces there are.
    if (pos_ <= textFrom_ && textFrom_ < in_.size())
        return false;
    for (size_t k = pos_; k < in_.size(); ++k) {
        const auto b = static_cast<std::uint8_t>(in_[k]);
        if (b > 0x20 && b != '}') {
            textFrom_ = k;
            return false;
        }
    }
    return true;
}

void Parser::Run()
{
    if (in_.size() > lim_.MaxInputBytes)
        throw ERtfError("The document is larger than " + std::to_string(lim_.MaxInputBytes >> 20) +
                        " MB and cannot be read.");
    Doc.Colors.clear();
    while (pos_ < in_.size()) {
        const char c = in_[pos_];
        if (c == '{') {
            ++pos_;
            seq_.clear();
            Push();
            starred_ = false;
            continue;
        }
        if (c == '}') {
            ++pos_;
            seq_.clear();
            if (stack_.size() == 1) {
                // The outermost group closes before the end of the file: what
                // follows is read on in its state, as other readers do.
                if (NothingFollows())
                    break;
                continue;
            }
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
                seq_.clear();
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
            seq_.clear();
            ControlWord("tab", false, 0);
            continue;
        }
        const auto byte = static_cast<std::uint8_t>(c);
        if (byte < 0x20)
            continue;
        if (byte >= 0x80 || !seq_.empty())
            Byte(byte);
        else
            Text(byte);
    }
    // Whatever is left open ends here: a cut-off document loads what it has.
    while (stack_.size() > 1)
        Pop();
    if (!stack_.empty()) {
        const Group last = stack_.back();
        Pop();
        FinishPart(Doc.Parts[0], last);
    }
    if (!Doc.Parts[0].Closed)
        FinishPart(Doc.Parts[0], Group{});
    FinishNotes();
    Doc.Page.Normalise();
}

bool Parser::IsSkipDestination(std::string_view w)
{
    static const std::set<std::string_view> skip = {
        "stylesheet", "info",     "nonesttables", "nonshppict", "annotation", "template", "revtbl",
        "filetbl",    "objdata",  "atnid",        "atnauthor",  "xe",         "tc",       "txe",
        "rxe",        "datafield", "fldtype",     "background", "pgdsctbl",   "rsidtbl",  "userprops",
        "docvar",     "bkmkstart", "bkmkend",     "themedata",  "colorschememapping", "latentstyles",
        "datastore",  "generator", "xmlnstbl",    "mmathPr",    "listpicture"};
    return skip.count(w) != 0;
}

BorderTw* Parser::CurrentBorder()
{
    switch (borderTarget_) {
    case BorderTarget::Para:
        return &G().Para.Borders[static_cast<size_t>(borderSide_)];
    case BorderTarget::Cell:
        return &RowAt().Pending.Borders[static_cast<size_t>(borderSide_)];
    case BorderTarget::Row:
        return &RowAt().RowBorders[static_cast<size_t>(borderSide_)];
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
        if (G().D == Dest::LevelText) {
            // Level texts hold numbers as bytes: their length and where the
            // level numbers stand.
            if (skip_ > 0)
                --skip_;
            else if (levelText_.size() < 256)
                levelText_.push_back(char16_t(v));
            return;
        }
        Byte(static_cast<std::uint8_t>(v));
        return;
    }
    if ((c == '\\' || c == '{' || c == '}') && !seq_.empty()) {
        Byte(static_cast<std::uint8_t>(c)); // the second byte of a character
        return;
    }
    seq_.clear();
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

const RtfCodePage* Parser::CurrentPage()
{
    int number = docPage_;
    if (G().D == Dest::FontTable) {
        const int own = fontCpg_ > 0 ? fontCpg_ : CodePageOfCharset(fontCharset_);
        if (own > 0)
            number = own;
    } else {
        const int font = G().Chr.Font < 0 ? Doc.DefaultFont : G().Chr.Font;
        const auto it = Doc.Fonts.find(font);
        if (it != Doc.Fonts.end() && it->second.CodePage > 0)
            number = it->second.CodePage;
    }
    if (number != cachedNumber_ || !cachedPage_) {
        cachedNumber_ = number;
        cachedPage_ = RtfCodePage::Find(number);
        if (!cachedPage_) // a page no converter reads: as the writer's own
            cachedPage_ = RtfCodePage::Find(1252);
    }
    return cachedPage_;
}

void Parser::Byte(std::uint8_t b)
{
    if (seq_.empty() && skip_ > 0 && TakesText(G().D)) {
        --skip_; // a fallback byte after \u
        return;
    }
    Feed(b);
}

void Parser::Feed(std::uint8_t b)
{
    const RtfCodePage* page = CurrentPage();
    if (!page) {
        const char c = char(b);
        const QString s = ToQString(std::string_view(&c, 1));
        Char(s.isEmpty() ? U'?' : static_cast<char32_t>(s.at(0).unicode()));
        return;
    }
    if (!seq_.empty() && seqPage_ == page) {
        seq_.push_back(b);
        if (int(seq_.size()) < seqLength_)
            return;
        const QString s = page->Decode(seq_.data(), int(seq_.size()));
        seq_.clear();
        if (!s.isEmpty()) {
            for (QChar q : s)
                Char(q.unicode());
            return;
        }
        // A byte that makes no character with the ones before it begins one
        // of its own (an ASCII letter after a stray lead byte stays a letter).
    }
    seq_.clear();
    const int length = page->SequenceLength(b);
    if (length <= 0)
        return;
    if (length > 1) {
        seq_.push_back(b);
        seqLength_ = length;
        seqPage_ = page;
        return;
    }
    for (QChar q : page->Decode(&b, 1))
        Char(q.unicode());
}

void Parser::Text(char32_t c)
{
    if (skip_ > 0 && TakesText(G().D)) {
        --skip_; // a fallback character after \u
        return;
    }
    Char(c);
}

void Parser::Char(char32_t c)
{
    Group& g = G();
    switch (g.D) {
    case Dest::Text:
        if (c < 0x20 && c != '\t')
            return;
        EmitText(QString(QChar(static_cast<char16_t>(c))));
        return;
    case Dest::FontTable:
        if (c == ';')
            FinishFont();
        else if (fontName_.size() < 256 && c >= 0x20)
            fontName_.append(QChar(static_cast<char16_t>(c)));
        return;
    case Dest::ColorTable:
        if (c == ';') {
            if (rgbSet_)
                Doc.Colors.push_back(QColor(rgb_[0], rgb_[1], rgb_[2]));
            else
                Doc.Colors.push_back(std::nullopt);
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
    case Dest::LevelText:
        if (levelText_.size() < 256)
            levelText_.push_back(static_cast<char16_t>(c));
        return;
    case Dest::ListText: {
        QString& text = P().Current.ListText;
        if (c >= 0x20 && text.size() < 64)
            text.append(QChar(static_cast<char16_t>(c)));
        return;
    }
    case Dest::PnBefore:
    case Dest::PnAfter: {
        if (pnOwner_ < 0 || size_t(pnOwner_) >= stack_.size() || c < 0x20)
            return;
        ParaState& owner = stack_[size_t(pnOwner_)].Para;
        QString& text = g.D == Dest::PnBefore ? owner.PnPrefix : owner.PnSuffix;
        if (text.size() < 32)
            text.append(QChar(static_cast<char16_t>(c)));
        return;
    }
    default:
        return;
    }
}

void Parser::FinishFont()
{
    if (fontNumber_ >= 0 && !fontName_.trimmed().isEmpty() && !Doc.Fonts.count(fontNumber_))
        Doc.Fonts[fontNumber_] =
            FontDef{fontName_.trimmed(), fontCpg_ > 0 ? fontCpg_ : CodePageOfCharset(fontCharset_)};
    fontName_.clear();
}

// A level text: its length, then characters where bytes 0 to 8 stand for the
// numbers of levels 1 to 9. What stands right before and after the level's own
// number goes around it; the numbers of other levels cannot be shown.
void Parser::FinishLevelText()
{
    std::vector<char16_t> units = std::move(levelText_);
    levelText_.clear();
    if (listBuild_.Levels.empty() || units.empty())
        return;
    LevelDef& level = listBuild_.Levels.back();
    const int own = int(listBuild_.Levels.size()) - 1;
    const size_t length = std::min<size_t>(units[0], units.size() - 1);
    const std::vector<char16_t> text(units.begin() + 1, units.begin() + 1 + std::ptrdiff_t(length));
    auto isLevelNumber = [](char16_t u) { return u < 9; };
    auto it = std::find(text.begin(), text.end(), char16_t(own));
    level.HasText = true;
    level.Prefix.clear();
    level.Suffix.clear();
    if (it == text.end()) { // no number of its own: all of it before
        for (char16_t u : text)
            if (!isLevelNumber(u))
                level.Prefix += QChar(u);
        return;
    }
    if (std::none_of(text.begin(), it, isLevelNumber))
        for (auto p = text.begin(); p != it; ++p)
            level.Prefix += QChar(*p);
    for (auto p = it + 1; p != text.end() && !isLevelNumber(*p); ++p)
        level.Suffix += QChar(*p);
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

TableLevel& Parser::Level(Part& part, int depth)
{
    while (int(part.Levels.size()) < depth)
        part.Levels.emplace_back();
    return part.Levels[size_t(depth - 1)];
}

Row Parser::MakeRow(int depth, std::vector<Cell>&& cells) const
{
    // Edges of cells the row does not have are of no use to it (and a row
    // may name many more than it has).
    const RowDef& def = rowDefs_[size_t(depth)];
    Row r;
    r.Def.Left = def.Left;
    r.Def.Gap = def.Gap;
    r.Def.Align = def.Align;
    r.Def.Header = def.Header;
    r.Def.RowBorders = def.RowBorders;
    r.Def.Cells.assign(def.Cells.begin(), def.Cells.begin() + std::ptrdiff_t(std::min(def.Cells.size(), cells.size())));
    r.Cells = std::move(cells);
    return r;
}

// Ends the tables deeper than `depth`: each goes into the cell around it, or
// into the text for a table at depth 1.
void Parser::CloseLevels(Part& part, int depth)
{
    while (int(part.Levels.size()) > depth) {
        const int d = int(part.Levels.size());
        TableLevel level = std::move(part.Levels.back());
        part.Levels.pop_back();
        if (!level.CellItems.empty())
            level.RowCells.push_back(Cell{std::move(level.CellItems)});
        if (!level.RowCells.empty())
            level.Pending.Rows.push_back(MakeRow(d, std::move(level.RowCells)));
        if (level.Pending.Rows.empty())
            continue;
        Item table = std::make_unique<Table>(std::move(level.Pending));
        (d == 1 ? part.Items : part.Levels.back().CellItems).push_back(std::move(table));
    }
}

void Parser::EndParagraph(End end)
{
    CountParagraph();
    Part& part = P();
    Para p = std::move(part.Current);
    part.Current = Para{};
    p.State = G().Para;
    p.Mark = MarkOf(G().Chr);
    if (pendingPageBreak_ && end == End::Paragraph && !p.State.InTable) {
        p.BreakBefore = true; // an empty paragraph after a break starts the page
        pendingPageBreak_ = false;
    }
    p.State.PageBreakBefore = p.State.PageBreakBefore || p.BreakBefore;
    const int depth = std::min(p.State.Depth(), kMaxTableDepth);
    const int target = end == End::Cell         ? 1
                     : end == End::NestedCell ? std::clamp(depth, 2, kMaxTableDepth)
                                              : depth;
    CloseLevels(part, target);
    if (target == 0) {
        part.Items.emplace_back(std::move(p));
        return;
    }
    TableLevel& level = Level(part, target);
    level.CellItems.emplace_back(std::move(p));
    if (end == End::Paragraph)
        return;
    if (++cells_ > lim_.MaxTableCells)
        throw ERtfError("The document's tables have more cells than can be read.");
    level.RowCells.push_back(Cell{std::move(level.CellItems)});
    level.CellItems.clear();
}

void Parser::EndRow(int depth)
{
    Part& part = P();
    CloseLevels(part, depth);
    if (int(part.Levels.size()) < depth)
        return;
    TableLevel& level = part.Levels[size_t(depth - 1)];
    if (!level.CellItems.empty()) {
        level.RowCells.push_back(Cell{std::move(level.CellItems)});
        level.CellItems.clear();
    }
    if (level.RowCells.empty())
        return;
    level.Pending.Rows.push_back(MakeRow(depth, std::move(level.RowCells)));
    level.RowCells.clear();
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
        const int depth = std::min(p.State.Depth(), kMaxTableDepth);
        CloseLevels(part, depth);
        if (depth == 0)
            part.Items.emplace_back(std::move(p));
        else
            Level(part, depth).CellItems.emplace_back(std::move(p));
    }
    part.Current = Para{};
    CloseLevels(part, 0);
    part.Closed = true;
}

// Footnotes and endnotes keep their text at the end of the body, in the order
// of their marks, each starting with its mark.
void Parser::FinishNotes()
{
    std::vector<Part> kept;
    for (size_t k = 0; k < Doc.Parts.size(); ++k) {
        Part& part = Doc.Parts[k];
        if (!part.Note) {
            kept.push_back(std::move(part));
            continue;
        }
        for (Item& item : part.Items)
            kept.front().Items.push_back(std::move(item));
    }
    Doc.Parts = std::move(kept);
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
    g.Chr.FieldMarker = true;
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
            FinishFont();
            fontNumber_ = n;
            fontCharset_ = -1;
            fontCpg_ = 0;
        } else if (w == "fcharset") {
            fontCharset_ = n;
        } else if (w == "cpg") {
            fontCpg_ = n;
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
            SetDest(Dest::List);
            listBuild_ = ListDef{};
            listBuildId_.reset();
        } else if (starred) {
            SetDest(Dest::Skip);
        }
        return;
    }
    if (g.D == Dest::List) {
        if (w == "listid") {
            listBuildId_ = n;
        } else if (w == "listlevel") {
            if (listBuild_.Levels.size() < 9)
                listBuild_.Levels.emplace_back();
        } else if (w == "levelnfc" || w == "levelnfcn") {
            if (!listBuild_.Levels.empty())
                listBuild_.Levels.back().Nfc = n;
        } else if (w == "levelstartat") {
            if (!listBuild_.Levels.empty())
                listBuild_.Levels.back().Start = std::clamp(n, 0, 32767);
        } else if (w == "leveltext") {
            SetDest(Dest::LevelText);
            levelText_.clear();
        } else if (w == "levelnumbers" || w == "listname" || starred) {
            SetDest(Dest::Skip);
        }
        return;
    }
    if (g.D == Dest::LevelText) {
        if (starred)
            SetDest(Dest::Skip);
        return;
    }
    if (g.D == Dest::ListOverride) {
        if (w == "listoverride") {
            overrideList_ = 0;
            lfoLevel_ = -1;
            overrideStarts_.clear();
        } else if (w == "listid") {
            overrideList_ = n;
        } else if (w == "lfolevel") {
            ++lfoLevel_;
        } else if (w == "levelstartat") {
            if (lfoLevel_ >= 0 && lfoLevel_ < 9)
                overrideStarts_[lfoLevel_] = std::clamp(n, 0, 32767);
        } else if (w == "ls") {
            Doc.Overrides[n] = ListOverride{overrideList_, overrideStarts_};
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
        else if (w == "pnstart") owner.PnStart = std::clamp(n, 0, 32767);
        else if (w == "pntxtb") SetDest(Dest::PnBefore);
        else if (w == "pntxta") SetDest(Dest::PnAfter);
        return;
    }
    if (g.D == Dest::PnBefore || g.D == Dest::PnAfter || g.D == Dest::ListText) {
        // The number or bullet shown: only its characters and its font matter.
        if (w == "f") g.Chr.Font = n;
        else if (w == "bullet") Text(0x2022);
        else if (w == "endash") Text(0x2013);
        else if (w == "emdash") Text(0x2014);
        else if (starred) SetDest(Dest::Skip);
        return;
    }
    if (g.D == Dest::FieldInst) {
        if (starred)
            SetDest(Dest::Skip);
        return;
    }

    // Destinations opened from text.
    if (w == "fonttbl") { SetDest(Dest::FontTable); fontNumber_ = -1; return; }
    if (w == "colortbl") { SetDest(Dest::ColorTable); Doc.Colors.clear(); rgb_ = {}; rgbSet_ = false; return; }
    if (w == "listtable") { SetDest(Dest::ListTable); return; }
    if (w == "listoverridetable") { SetDest(Dest::ListOverride); return; }
    if (w == "listtext" || w == "pntext") {
        SetDest(Dest::ListText);
        P().Current.ListText.clear();
        return;
    }
    if (w == "pict") { SetDest(Dest::Pict); pict_ = Picture{}; return; }
    if (w == "shppict") return; // the picture inside is the one to show
    if (w == "nesttableprops") return; // the row of a table inside a cell: read as any row
    if (w == "pn") {
        SetDest(Dest::Pn);
        pnOwner_ = int(stack_.size()) - 2;
        if (pnOwner_ >= 0) {
            ParaState& owner = stack_[size_t(pnOwner_)].Para;
            owner.PnKind = 0;
            owner.PnStart = 1;
            owner.PnPrefix.clear();
            owner.PnSuffix.clear();
        }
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
        Doc.Parts.push_back(std::move(part));
        g.Part = int(Doc.Parts.size()) - 1;
        g.OwnsPart = true;
        g.Para = ParaState{};
        return;
    }
    if (w == "footnote") {
        if (P().Note) { SetDest(Dest::Skip); return; } // no note inside a note
        Part part;
        part.Note = true;
        part.NoteNumber = noteCount_;
        Doc.Parts.push_back(std::move(part));
        g.Part = int(Doc.Parts.size()) - 1;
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
    auto colorIndex = [&](int i) {
        return (i > 0 && size_t(i) < Doc.Colors.size() && Doc.Colors[size_t(i)]) ? i : 0;
    };
    auto clampLen = [](int x) { return std::clamp(x, -kMaxEdge, kMaxEdge); };

    // Special characters.
    if (w == "par") { EndParagraph(End::Paragraph); return; }
    if (w == "cell") { EndParagraph(End::Cell); return; }
    if (w == "nestcell") { EndParagraph(End::NestedCell); return; }
    if (w == "row") { EndRow(1); return; }
    if (w == "nestrow") { EndRow(std::clamp(pa.Depth(), 2, kMaxTableDepth)); return; }
    if (w == "line") { Text(0x2028); return; }
    if (w == "tab") { Text('\t'); return; }
    if (w == "page") {
        if (!P().Current.Inlines.empty())
            EndParagraph(End::Paragraph);
        pendingPageBreak_ = true;
        return;
    }
    if (w == "sect") {
        EndParagraph(End::Paragraph);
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
    if (w == "chpgn" && g.D == Dest::Text) {
        // The page number, in a header or footer the number of the page it prints on.
        const int keep = ch.PageField;
        if (ch.FieldId == 0)
            ch.PageField = 1;
        EmitText(QStringLiteral("1"));
        ch.PageField = keep;
        return;
    }
    if (w == "chftn" && g.D == Dest::Text) {
        // A note's mark: its number in the text, the same number in the note.
        Part& part = P();
        if (!part.Note)
            ++noteCount_;
        else if (part.NoteNumber == 0)
            part.NoteNumber = ++noteCount_;
        EmitText(QString::number(part.Note ? part.NoteNumber : noteCount_));
        return;
    }

    // Document and section settings.
    if (w == "ansi") { docPage_ = 1252; return; }
    if (w == "mac") { docPage_ = 10000; return; }
    if (w == "pc") { docPage_ = 437; return; }
    if (w == "pca") { docPage_ = 850; return; }
    if (w == "ansicpg") { docPage_ = n; return; }
    if (w == "deff") { Doc.DefaultFont = n; return; }
    PageSettings& page = Doc.Page;
    if (w == "paperw" || w == "pgwsxn") { page.PaperWidth = n; return; }
    if (w == "paperh" || w == "pghsxn") { page.PaperHeight = n; return; }
    if (w == "margl" || w == "marglsxn") { page.MarginLeft = n; return; }
    if (w == "margr" || w == "margrsxn") { page.MarginRight = n; return; }
    if (w == "margt" || w == "margtsxn") { page.MarginTop = n; return; }
    if (w == "margb" || w == "margbsxn") { page.MarginBottom = n; return; }
    if (w == "headery") { page.HeaderDistance = n; return; }
    if (w == "footery") { page.FooterDistance = n; return; }
    if (w == "landscape" || w == "lndscpsxn") { page.Landscape = true; return; }
    if (w == "titlepg") { page.TitlePage = true; return; }
    if (w == "facingp") { page.FacingPages = true; return; }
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
    if (w == "itap") {
        pa.Itap = std::clamp(n, 0, kMaxTableDepth);
        pa.InTable = n > 0;
        return;
    }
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

    // Table rows and cells, of the table at the paragraph's depth.
    RowDef& row = RowAt();
    if (w == "trowd") {
        row = RowDef{};
        borderTarget_ = BorderTarget::None;
        return;
    }
    if (w == "trgaph") { row.Gap = std::clamp(n, 0, 1440); return; }
    if (w == "trleft") { row.Left = clampLen(n); return; }
    if (w == "trqc") { row.Align = 1; return; }
    if (w == "trqr") { row.Align = 2; return; }
    if (w == "trql") { row.Align = 0; return; }
    if (w == "trhdr") { row.Header = true; return; }
    if (w == "clcbpat") { row.Pending.Shading = colorIndex(n); return; }
    if (w == "clvertalt") { row.Pending.VAlign = 0; return; }
    if (w == "clvertalc") { row.Pending.VAlign = 1; return; }
    if (w == "clvertalb") { row.Pending.VAlign = 2; return; }
    if (w == "clvmgf") { row.Pending.VMergeFirst = true; return; }
    if (w == "clvmrg") { row.Pending.VMerge = true; return; }
    if (w == "clmgf") { row.Pending.HMergeFirst = true; return; }
    if (w == "clmrg") { row.Pending.HMerge = true; return; }
    if (w == "cellx") {
        // A row may name more cell edges than it has cells; past the bound
        // for all cells they can be of no use.
        if (row.Cells.size() < lim_.MaxTableCells) {
            CellDef c = row.Pending;
            c.Right = clampLen(n);
            row.Cells.push_back(c);
        }
        row.Pending = CellDef{};
        borderTarget_ = BorderTarget::None;
        return;
    }
}

} // namespace
} // namespace rtf

void ReadRtf(std::string_view rtf, WPDocument& doc, const RtfLimits& limits)
{
    rtf::Parser parser(rtf, limits);
    parser.Run();
    rtf::Build(parser.Doc, doc);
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

std::optional<std::string> DocumentProblem(std::string_view text)
{
    if (text.empty())
        return std::nullopt;
    if (text.substr(0, 5) != "{\\rtf")
        return "it is not a document in the RTF format the program keeps its documents in.";
    // The parse alone: every bound is the parser's, and building the
    // document's pages raises nothing.
    const RtfLimits limits;
    try {
        rtf::Parser parser(text, limits);
        parser.Run();
    } catch (const ERtfError& e) {
        return e.Message;
    }
    return std::nullopt;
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
