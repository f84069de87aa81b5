/*
 * Holds a word-processing document as one body text plus header and footer texts, and keeps merge
 * fields inside them as character-format properties. A field is a run of characters sharing a name
 * and an id; CollectFields rebuilds the list by scanning the fragments, and Fill rewrites a run at
 * the positions found there. Those positions hold only until the next edit, so the list is
 * gathered afresh for each operation. Texts are passed to Watch so that their edits advance a
 * shared revision counter. The helpers at the top convert twips to layout pixels, store paragraph
 * borders as format properties and keep page sizes usable.
 */
#include "WPDocument.h"

#include <QAbstractTextDocumentLayout>
#include <QAtomicInteger>
#include <QPageSize>
#include <QTextBlock>
#include <QTextCursor>

#include <algorithm>

// The resolution Qt's text layout measures format lengths in (exported by
// QtGui; the layout scales lengths by a device's resolution over this one).
Q_GUI_EXPORT int qt_defaultDpiY();

namespace ui {

// A twip is 1/1440 inch, so at a layout resolution of 96 dpi 720 twips give 48 pixels.
double TwipsToPx(double twips)
{
    return twips * qt_defaultDpiY() / 1440.0;
}

int PxToTwips(double px)
{
    return static_cast<int>(std::lround(px * 1440.0 / qt_defaultDpiY()));
}

QString StoredFieldText(const QString& value)
{
    QString s = value;
    // The pair has to go first: handled singly, "\r\n" would turn into two line breaks. Line
    // separators, unlike newlines, keep the value inside one text block, and CollectFields ends a
    // field at the end of its block.
    s.replace(QLatin1String("\r\n"), QString(QChar::LineSeparator));
    s.replace(QLatin1Char('\r'), QChar::LineSeparator);
    s.replace(QLatin1Char('\n'), QChar::LineSeparator);
    return s;
}

// ------------------------------------------------------------- borders ---

ParagraphBorder GetParagraphBorder(const QTextBlockFormat& format, BorderSide side)
{
    // Each side owns four consecutive property ids: width, colour, style, space. Side 2, for
    // instance, starts at BorderBase + 8.
    const int base = TextProp::BorderBase + static_cast<int>(side) * 4;
    ParagraphBorder b;
    // The width property tells whether the side has a border at all; without it the default border
    // is returned.
    if (!format.hasProperty(base))
        return b;
    b.Width = format.doubleProperty(base);
    b.Color = format.colorProperty(base + 1);
    b.LineStyle = static_cast<ParagraphBorder::Style>(format.intProperty(base + 2));
    b.Space = format.doubleProperty(base + 3);
    return b;
}

void SetParagraphBorder(QTextBlockFormat& format, BorderSide side, const ParagraphBorder& border)
{
    const int base = TextProp::BorderBase + static_cast<int>(side) * 4;
    // All four properties go, so a removed border reads back as one that was never set.
    if (border.LineStyle == ParagraphBorder::None) {
        for (int k = 0; k < 4; ++k)
            format.clearProperty(base + k);
        return;
    }
    format.setProperty(base, border.Width);
    // An invalid colour is stored as an absent property; clearing it keeps an earlier colour from
    // showing through.
    if (border.Color.isValid())
        format.setProperty(base + 1, border.Color);
    else
        format.clearProperty(base + 1);
    format.setProperty(base + 2, static_cast<int>(border.LineStyle));
    format.setProperty(base + 3, border.Space);
}

// ---------------------------------------------------------------- page ---

void PageSettings::SetLandscape(bool on)
{
    Landscape = on;
    // The sides are swapped only when they disagree with the flag, so setting the same orientation
    // twice changes nothing.
    if ((on && PaperWidth < PaperHeight) || (!on && PaperWidth > PaperHeight))
        std::swap(PaperWidth, PaperHeight);
}

// Forces the settings into a range that leaves at least 720 twips of text each way. The paper is
// clamped and turned first because the margin and distance limits are derived from its final size.
void PageSettings::Normalise()
{
    constexpr int kMinPaper = 1440, kMaxPaper = 31680, kMinText = 720;
    PaperWidth = std::clamp(PaperWidth, kMinPaper, kMaxPaper);
    PaperHeight = std::clamp(PaperHeight, kMinPaper, kMaxPaper);
    if (Landscape && PaperWidth < PaperHeight)
        std::swap(PaperWidth, PaperHeight);
    for (int* m : {&MarginLeft, &MarginRight, &MarginTop, &MarginBottom})
        *m = std::clamp(*m, 0, kMaxPaper);
    // Margins that are too wide shrink in proportion. With paper 12240 and margins 9000 and 6000,
    // room is 11520, the left becomes 9000 * 11520 / 15000 = 6912 and the right takes the
    // remaining 4608. Giving the right margin the remainder makes the sum exact despite integer
    // division. The divisor cannot be zero here, since the sum exceeds room, which is at least
    // 720.
    if (MarginLeft + MarginRight > PaperWidth - kMinText) {
        const int room = PaperWidth - kMinText;
        MarginLeft = MarginLeft * room / (MarginLeft + MarginRight);
        MarginRight = room - MarginLeft;
    }
    if (MarginTop + MarginBottom > PaperHeight - kMinText) {
        const int room = PaperHeight - kMinText;
        MarginTop = MarginTop * room / (MarginTop + MarginBottom);
        MarginBottom = room - MarginTop;
    }
    HeaderDistance = std::clamp(HeaderDistance, 0, PaperHeight / 2);
    FooterDistance = std::clamp(FooterDistance, 0, PaperHeight / 2);
}

QPageLayout PageSettings::PageLayout() const
{
    // QPageSize is upright; the orientation turns it.
    const double w = std::min(PaperWidth, PaperHeight) / 20.0, h = std::max(PaperWidth, PaperHeight) / 20.0;
    const QPageSize size(QSizeF(w, h), QPageSize::Point, QString(), QPageSize::FuzzyMatch);
    // The orientation follows the actual sizes, not the Landscape flag. The layout's margins are
    // zero, so callers must take the page margins from the settings.
    const bool across = PaperWidth > PaperHeight;
    return QPageLayout(size, across ? QPageLayout::Landscape : QPageLayout::Portrait, QMarginsF(0, 0, 0, 0),
                       QPageLayout::Point);
}

// ------------------------------------------------------------ document ---

namespace {
QAtomicInteger<quint64> imageCounter;
// A zero-width space stands in for an empty field, because a character format needs a character to
// sit on.
constexpr QChar kFieldMarker(0x200B);
} // namespace

// Ids start at 1, since 0 is what a format without the property returns and CollectFields reads it
// as no field.
int NewFieldId()
{
    static QAtomicInt counter(0);
    return counter.fetchAndAddRelaxed(1) + 1;
}

QString WPDocument::NewImageName()
{
    return QStringLiteral("wpimage:%1").arg(imageCounter.fetchAndAddRelaxed(1) + 1);
}

std::unique_ptr<QTextDocument> WPDocument::NewText()
{
    auto text = std::make_unique<QTextDocument>();
    text->setDocumentMargin(0);
    text->setUseDesignMetrics(true);
    QFont font(QStringLiteral("Times New Roman"));
    font.setPointSizeF(12);
    text->setDefaultFont(font);
    text->setUndoRedoEnabled(true);
    return text;
}

WPDocument::WPDocument() : body_(NewText())
{
    Watch(body_.get());
}

WPDocument::~WPDocument() = default;

void WPDocument::Watch(QTextDocument* text)
{
    // The text is also the context object, so the connection ends when the text is destroyed. The
    // lambda captures this, so the WPDocument must stay at its address while the text lives.
    QObject::connect(text, &QTextDocument::contentsChanged, text, [this] { Invalidate(); });
}

void WPDocument::Invalidate()
{
    ++revision_;
}

// The body object itself survives, so pointers to it stay valid, while header and footer texts are
// destroyed. Dropping the undo stacks keeps undo from reaching back past the clearing.
void WPDocument::Clear()
{
    Invalidate();
    parts_.clear();
    body_->clear();
    body_->setDefaultFont(NewText()->defaultFont());
    body_->clearUndoRedoStacks();
    page_ = PageSettings{};
}

// Takes ownership and destroys the previous body, so cursors' targets and FieldInfo::Part pointers
// into it must not be used afterwards. The text must not be null. The swap raises no change
// signal, hence the explicit Invalidate.
void WPDocument::SetBody(std::unique_ptr<QTextDocument> text)
{
    body_ = std::move(text);
    Watch(body_.get());
    Invalidate();
}

// Matches both kind and pages exactly, with no fallback to another page set. The document keeps
// ownership of the result.
QTextDocument* WPDocument::Find(HeaderFooterKind kind, HeaderFooterPages pages) const
{
    for (const HeaderFooter& hf : parts_)
        if (hf.Kind == kind && hf.Pages == pages)
            return hf.Text.get();
    return nullptr;
}

QTextDocument* WPDocument::FirstHeader() const
{
    for (const HeaderFooter& hf : parts_)
        if (hf.Kind == HeaderFooterKind::Header)
            return hf.Text.get();
    return nullptr;
}

void WPDocument::SetFirstHeader(std::unique_ptr<QTextDocument> text)
{
    // Must come before the move, which leaves the parameter empty.
    Watch(text.get());
    for (HeaderFooter& hf : parts_) {
        if (hf.Kind == HeaderFooterKind::Header) {
            hf.Text = std::move(text);
            Invalidate();
            return;
        }
    }
    HeaderFooter hf;
    hf.Text = std::move(text);
    parts_.insert(parts_.begin(), std::move(hf));
    Invalidate();
}

bool IsFieldMarker(const QTextCharFormat& format)
{
    return format.boolProperty(TextProp::FieldMarker);
}

namespace {

// A fragment's text without the field marker it may be.
QString Visible(const QTextFragment& frag)
{
    QString s = frag.text();
    if (IsFieldMarker(frag.charFormat()))
        s.remove(kFieldMarker);
    return s;
}

} // namespace

// The position is relative to the block, and the test is for overlap of half-open ranges. For a
// field at 10 to 15, an empty range at 12 counts as inside, but one at 10 or 15 does not, so text
// may be inserted at either edge.
bool InMergeField(const QTextBlock& block, int position, int length)
{
    const int begin = block.position() + position;
    const int end = begin + length;
    for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment frag = it.fragment();
        if (frag.position() < end && frag.position() + frag.length() > begin &&
            frag.charFormat().hasProperty(TextProp::FieldName))
            return true;
    }
    return false;
}

QString TextWithoutMarkers(const QTextDocument* text)
{
    // Characters of the plain text stand at their positions in the document.
    QString s = text->toPlainText();
    // Positions are gathered only from fragments flagged as markers, so a zero-width space in
    // ordinary text is kept.
    std::vector<int> markers;
    for (QTextBlock block = text->begin(); block.isValid(); block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it)
            if (IsFieldMarker(it.fragment().charFormat())) {
                const QString t = it.fragment().text();
                for (qsizetype k = 0; k < t.size(); ++k)
                    if (t.at(k) == kFieldMarker)
                        markers.push_back(it.fragment().position() + int(k));
            }
    // Removal runs from the last position to the first, so the positions still to come stay
    // correct.
    for (auto it = markers.rbegin(); it != markers.rend(); ++it)
        if (*it < s.size() && s.at(*it) == kFieldMarker)
            s.remove(*it, 1);
    return s;
}

QString WPDocument::PlainText() const
{
    QString s = TextWithoutMarkers(body_.get());
    // Embedded objects such as images appear in the text as this placeholder character.
    s.remove(QChar::ObjectReplacementCharacter);
    return s;
}

namespace {

// Every field of one text, in order: runs of one field id.
void CollectFields(QTextDocument* part, std::vector<FieldInfo>& out)
{
    FieldInfo* open = nullptr;
    for (QTextBlock block = part->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment frag = it.fragment();
            const QTextCharFormat f = frag.charFormat();
            const int id = f.intProperty(TextProp::FieldId);
            if (!f.hasProperty(TextProp::FieldName) || id == 0) {
                open = nullptr;
                continue;
            }
            // One field can span several fragments when its formatting varies. "Smi" at 10 and a
            // bold "th" at 13 with the same id become one entry at position 10, length 5, text
            // "Smith".
            if (open && open->Id == id && open->Position + open->Length == frag.position()) {
                open->Length += frag.length();
                open->Text += Visible(frag);
                continue;
            }
            // The length counts the marker though the text leaves it out: an empty field has text
            // "" and length 1. The push may move the vector's elements, so the open pointer is
            // taken again right after.
            out.push_back(FieldInfo{f.stringProperty(TextProp::FieldName), Visible(frag), part, frag.position(),
                                    frag.length(), id});
            open = &out.back();
        }
        open = nullptr;
    }
    // The list may already hold fields of other texts, so only this part's entries are converted.
    // Line breaks are reported as '\r', whichever form the value had when stored.
    for (FieldInfo& fi : out)
        if (fi.Part == part)
            fi.Text.replace(QChar::LineSeparator, QLatin1Char('\r'));
}

bool SameName(const QString& a, const QString& b)
{
    // Field names compare without regard to the case of ASCII letters.
    if (a.size() != b.size())
        return false;
    for (qsizetype k = 0; k < a.size(); ++k) {
        char16_t x = a.at(k).unicode(), y = b.at(k).unicode();
        if (x >= 'a' && x <= 'z')
            x = char16_t(x - 32);
        if (y >= 'a' && y <= 'z')
            y = char16_t(y - 32);
        if (x != y)
            return false;
    }
    return true;
}

// What a field holding `value` stores, and whether `format` marks its place.
QString FieldText(const QString& value, QTextCharFormat& format)
{
    if (value.isEmpty()) {
        format.setProperty(TextProp::FieldMarker, true);
        return QString(kFieldMarker);
    }
    // The format may come from a field that was empty until now; a flag left on would make the new
    // text count as a marker.
    format.clearProperty(TextProp::FieldMarker);
    return StoredFieldText(value);
}

// Puts `value` in place of the field, keeping its name and its character format.
void Fill(const FieldInfo& field, const QString& value)
{
    QTextCursor c(field.Part);
    c.beginEditBlock(); // inside an edit the cursor needs no layout of the line
    // A cursor reports the format of the character before it, so it has to stand one past the
    // field's start. The format must be read before the removal takes that character away.
    c.setPosition(field.Position + 1);
    QTextCharFormat format = c.charFormat(); // of the field's first character
    c.setPosition(field.Position);
    c.setPosition(field.Position + field.Length, QTextCursor::KeepAnchor);
    c.removeSelectedText();
    format.setProperty(TextProp::FieldName, field.Name);
    format.setProperty(TextProp::FieldId, NewFieldId());
    c.insertText(FieldText(value, format), format);
    c.endEditBlock();
}

} // namespace

// Lists the body's fields first, then those of each header and footer in stored order.
std::vector<FieldInfo> WPDocument::Fields() const
{
    std::vector<FieldInfo> out;
    CollectFields(body_.get(), out);
    for (const HeaderFooter& hf : parts_)
        CollectFields(hf.Text.get(), out);
    return out;
}

std::optional<FieldInfo> WPDocument::FindField(const QString& name) const
{
    for (FieldInfo& f : Fields())
        if (SameName(f.Name, name))
            return f;
    return std::nullopt;
}

// Changes only the first field of that name, with the body searched before headers and footers;
// MergeAll reaches all of them.
bool WPDocument::ReplaceField(const QString& name, const QString& value)
{
    const std::optional<FieldInfo> f = FindField(name);
    if (!f)
        return false;
    Fill(*f, value);
    return true;
}

// Calls valueFor once per field, last field first; no value leaves the field alone. The callback
// must not edit the document, since the positions were gathered beforehand. Returns the number of
// fields rewritten.
int WPDocument::MergeAll(const std::function<std::optional<QString>(const QString& name)>& valueFor)
{
    int changed = 0;
    // Filling a field moves the ones after it in the same text: fill from the
    // last. Each text takes all its changes in one edit, laid out once.
    std::vector<FieldInfo> fields = Fields();
    std::vector<QTextCursor> edits;
    for (auto it = fields.rbegin(); it != fields.rend(); ++it) {
        const std::optional<QString> value = valueFor(it->Name);
        if (!value || it->Text == *value)
            continue;
        // Fields of one text stand together in the list, so comparing with the latest cursor is
        // enough to open one edit per text. The edit blocks inside Fill nest within it.
        if (edits.empty() || edits.back().document() != it->Part) {
            edits.emplace_back(it->Part);
            edits.back().beginEditBlock();
        }
        Fill(*it, *value);
        ++changed;
    }
    for (QTextCursor& c : edits)
        c.endEditBlock();
    return changed;
}

void WPDocument::InsertField(QTextCursor& cursor, const QString& name, const QString& value)
{
    QTextCharFormat format = cursor.charFormat();
    format.setProperty(TextProp::FieldName, name);
    format.setProperty(TextProp::FieldId, NewFieldId());
    cursor.insertText(FieldText(value, format), format);
    // What is typed after the field is not part of it.
    QTextCharFormat after = format;
    after.clearProperty(TextProp::FieldName);
    after.clearProperty(TextProp::FieldId);
    after.clearProperty(TextProp::FieldMarker);
    // With nothing selected, this sets the format for the next text inserted through this cursor.
    cursor.setCharFormat(after);
}

} // namespace ui
