/*
 * Builds the editor's formatting dialogs in code. Each but the symbol dialog fills its controls
 * from the values it's given, and after OK the caller reads the result through Format, Style,
 * Tabs, Symbol or Apply; nothing here changes the document itself. Lengths are pixels in the
 * formats and millimetres or points in the controls, converted on the way in and out. Choices come
 * from constant tables whose index is also the row in the list or combo box, so a table's order is
 * the order shown.
 */
#include "EditorDialogs.h"

#include "UiText.h"
#include "WPDocument.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QListWidget>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

// An inch is 1440 twips or 25.4 mm, so a millimetre is about 56.7 twips.
constexpr double TwipsPerMm = 1440.0 / 25.4;
constexpr double MaxMm = 500;

// Range and decimals are set before the value, because the spin box fits a value to them as it's
// set: with the default limit of 99.99, a value of 150 would be cut. One decimal means 12.34 is
// held as 12.3. A negative `least` allows a first line that starts left of the others.
QDoubleSpinBox* MmEdit(QWidget* parent, const char* name, double value, double least = 0)
{
    auto* edit = new QDoubleSpinBox(parent);
    edit->setObjectName(QString::fromLatin1(name));
    edit->setRange(least, MaxMm);
    edit->setDecimals(1);
    edit->setSingleStep(1);
    edit->setSuffix(QStringLiteral(" mm"));
    edit->setValue(value);
    return edit;
}

QDialogButtonBox* OkCancel(QDialog* dialog)
{
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
    buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("butOK"));
    buttons->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("butCancel"));
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    return buttons;
}

struct TAlignment {
    const char* Caption;
    Qt::Alignment Value;
};
// Left must come first: the combo box stays on its first entry when no alignment matches.
constexpr TAlignment Alignments[] = {
    {"Left", Qt::AlignLeft}, {"Centred", Qt::AlignHCenter}, {"Right", Qt::AlignRight}, {"Justified", Qt::AlignJustify}};

struct TListStyle {
    const char* Caption;
    QTextListFormat::Style Value;
};
// None has to stay first: TBulletsDialog selects row 0 when the style it's given isn't listed. The
// captions hold characters outside Latin-1, so they're read with fromUtf8.
constexpr TListStyle ListStyles[] = {
    {"None", QTextListFormat::Style(0)},
    {"\u2022 Bullets", QTextListFormat::ListDisc},
    {"\u25e6 Circles", QTextListFormat::ListCircle},
    {"\u25aa Squares", QTextListFormat::ListSquare},
    {"1, 2, 3", QTextListFormat::ListDecimal},
    {"a, b, c", QTextListFormat::ListLowerAlpha},
    {"A, B, C", QTextListFormat::ListUpperAlpha},
    {"i, ii, iii", QTextListFormat::ListLowerRoman},
    {"I, II, III", QTextListFormat::ListUpperRoman},
};

struct TTabKind {
    const char* Caption;
    QTextOption::TabType Value;
};
constexpr TTabKind TabKinds[] = {{"Left", QTextOption::LeftTab},
                                 {"Centre", QTextOption::CenterTab},
                                 {"Right", QTextOption::RightTab},
                                 {"Decimal", QTextOption::DelimiterTab}};

} // namespace

double PxToMm(double px)
{
    return ui::PxToTwips(px) / TwipsPerMm;
}

double MmToPx(double mm)
{
    return ui::TwipsToPx(mm * TwipsPerMm);
}

// ---- paragraph ------------------------------------------------------------------------

TParagraphDialog::TParagraphDialog(const QTextBlockFormat& format, QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("dlgParagraph"));
    setWindowTitle(QStringLiteral("Paragraph"));
    cmbAlignment = new QComboBox(this);
    cmbAlignment->setObjectName(QStringLiteral("cmbAlignment"));
    for (const TAlignment& a : Alignments) {
        cmbAlignment->addItem(QString::fromLatin1(a.Caption));
        // The mask drops vertical flags, so Left combined with AlignVCenter still matches Left. A
        // value that matches no entry leaves the box on its first, Left.
        if ((format.alignment() & Qt::AlignHorizontal_Mask) == a.Value)
            cmbAlignment->setCurrentIndex(cmbAlignment->count() - 1);
    }
    edtIndentLeft = MmEdit(this, "edtIndentLeft", PxToMm(format.leftMargin()));
    edtIndentRight = MmEdit(this, "edtIndentRight", PxToMm(format.rightMargin()));
    edtIndentFirst = MmEdit(this, "edtIndentFirst", PxToMm(format.textIndent()), -MaxMm);
    edtSpaceBefore = MmEdit(this, "edtSpaceBefore", PxToMm(format.topMargin()));
    edtSpaceAfter = MmEdit(this, "edtSpaceAfter", PxToMm(format.bottomMargin()));
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Alignment:"), cmbAlignment);
    form->addRow(QStringLiteral("Indent left:"), edtIndentLeft);
    form->addRow(QStringLiteral("Indent right:"), edtIndentRight);
    form->addRow(QStringLiteral("First line:"), edtIndentFirst);
    form->addRow(QStringLiteral("Space before:"), edtSpaceBefore);
    form->addRow(QStringLiteral("Space after:"), edtSpaceAfter);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(OkCancel(this));
}

QTextBlockFormat TParagraphDialog::Format() const
{
    // Starts from an empty format, so the result carries just the alignment, indents and spacing;
    // tab stops, borders or anything else in the constructor's format aren't in it. Lengths come
    // back as shown, rounded to 0.1 mm, even if the user changed nothing.
    QTextBlockFormat f;
    f.setAlignment(Alignments[std::max(0, cmbAlignment->currentIndex())].Value);
    f.setLeftMargin(MmToPx(edtIndentLeft->value()));
    f.setRightMargin(MmToPx(edtIndentRight->value()));
    f.setTextIndent(MmToPx(edtIndentFirst->value()));
    f.setTopMargin(MmToPx(edtSpaceBefore->value()));
    f.setBottomMargin(MmToPx(edtSpaceAfter->value()));
    return f;
}

// ---- bullets and numbering ----------------------------------------------------------------

TBulletsDialog::TBulletsDialog(QTextListFormat::Style style, QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("dlgBullets"));
    setWindowTitle(QStringLiteral("Bullets and Numbering"));
    lstStyles = new QListWidget(this);
    lstStyles->setObjectName(QStringLiteral("lstStyles"));
    for (const TListStyle& s : ListStyles) {
        lstStyles->addItem(QString::fromUtf8(s.Caption));
        if (s.Value == style)
            lstStyles->setCurrentRow(lstStyles->count() - 1);
    }
    // The row is still -1 when the style isn't listed; None is shown then.
    if (lstStyles->currentRow() < 0)
        lstStyles->setCurrentRow(0);
    connect(lstStyles, &QListWidget::itemDoubleClicked, this, &QDialog::accept);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(lstStyles);
    layout->addWidget(OkCancel(this));
}

QTextListFormat::Style TBulletsDialog::Style() const
{
    const int row = lstStyles->currentRow();
    return row < 0 ? QTextListFormat::Style(0) : ListStyles[row].Value;
}

// ---- tabs -------------------------------------------------------------------------------------

TTabsDialog::TTabsDialog(const QList<QTextOption::Tab>& tabs, QWidget* parent) : QDialog(parent), tabs_(tabs)
{
    setObjectName(QStringLiteral("dlgTab"));
    setWindowTitle(QStringLiteral("Tabs"));
    lstTabs = new QListWidget(this);
    lstTabs->setObjectName(QStringLiteral("lstTabs"));
    edtPosition = MmEdit(this, "edtPosition", 0);
    cmbKind = new QComboBox(this);
    cmbKind->setObjectName(QStringLiteral("cmbKind"));
    for (const TTabKind& k : TabKinds)
        cmbKind->addItem(QString::fromLatin1(k.Caption));
    auto* butSet = new QPushButton(QStringLiteral("Set"), this);
    butSet->setObjectName(QStringLiteral("butSet"));
    auto* butClear = new QPushButton(QStringLiteral("Clear"), this);
    butClear->setObjectName(QStringLiteral("butClear"));
    auto* butClearAll = new QPushButton(QStringLiteral("Clear All"), this);
    butClearAll->setObjectName(QStringLiteral("butClearAll"));
    // The position starts at 0, which AddTab refuses, so Set has no effect until a position is
    // entered.
    connect(butSet, &QPushButton::clicked, this,
            [this] { AddTab(edtPosition->value(), TabKinds[std::max(0, cmbKind->currentIndex())].Value); });
    connect(butClear, &QPushButton::clicked, this, [this] {
        const int row = lstTabs->currentRow();
        // Row n of the list shows tabs_[n], because Refill runs after every change. The row is -1
        // with nothing selected.
        if (row >= 0 && row < tabs_.size()) {
            tabs_.removeAt(row);
            Refill();
        }
    });
    connect(butClearAll, &QPushButton::clicked, this, &TTabsDialog::ClearTabs);
    auto* edit = new QHBoxLayout;
    edit->addWidget(edtPosition);
    edit->addWidget(cmbKind);
    edit->addWidget(butSet);
    auto* clear = new QHBoxLayout;
    clear->addWidget(butClear);
    clear->addWidget(butClearAll);
    clear->addStretch();
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(edit);
    layout->addWidget(lstTabs);
    layout->addLayout(clear);
    layout->addWidget(OkCancel(this));
    Refill();
}

bool TTabsDialog::AddTab(double mm, QTextOption::TabType type)
{
    if (mm <= 0 || mm > MaxMm)
        return false;
    const double px = MmToPx(mm);
    // A stop less than half a pixel away counts as the same one: with a stop at 100 px, a new one
    // at 100.3 px changes its kind and keeps its position, while one at 100.6 px is added. This
    // keeps rounding from leaving two stops in one place.
    for (QTextOption::Tab& t : tabs_)
        if (std::abs(t.position - px) < 0.5) {
            t.type = type;
            Refill();
            return true;
        }
    tabs_.append(QTextOption::Tab(px, type));
    // Restores left-to-right order after the append; Refill must come after it, or the rows would
    // no longer match tabs_.
    std::sort(tabs_.begin(), tabs_.end(), [](const auto& a, const auto& b) { return a.position < b.position; });
    Refill();
    return true;
}

void TTabsDialog::ClearTabs()
{
    tabs_.clear();
    Refill();
}

void TTabsDialog::Refill()
{
    lstTabs->clear();
    for (const QTextOption::Tab& t : tabs_) {
        QString kind;
        for (const TTabKind& k : TabKinds)
            if (k.Value == t.type)
                kind = QString::fromLatin1(k.Caption);
        lstTabs->addItem(QStringLiteral("%1 mm  %2").arg(PxToMm(t.position), 0, 'f', 1).arg(kind));
    }
}

QList<QTextOption::Tab> TTabsDialog::Tabs() const
{
    return tabs_;
}

// ---- symbols -----------------------------------------------------------------------------------

TSymbolDialog::TSymbolDialog(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("dlgSymbol"));
    setWindowTitle(QStringLiteral("Symbol"));
    // The characters a stored document holds as they are: Windows-1252's
    // printable ones.
    QString symbols;
    // Each byte is decoded on its own. 0x7F is a control character, 0xA0 the no-break space and
    // 0xAD the soft hyphen, none of which would show usefully in a cell; bytes that don't decode
    // to one printable character are left out too.
    for (int code = 0x21; code <= 0xFF; ++code)
        if (code != 0x7F && code != 0xA0 && code != 0xAD) {
            const char byte = char(code);
            const QString text = ui::ToQString(std::string_view(&byte, 1));
            if (text.size() == 1 && text[0].isPrint())
                symbols += text;
        }
    constexpr int columns = 16;
    // Rounds the row count up: 17 symbols would give (17 + 15) / 16 = 2 rows, with symbol 16 in
    // row 1, column 0. Cells after the last symbol get no item.
    grdSymbols = new QTableWidget((int(symbols.size()) + columns - 1) / columns, columns, this);
    grdSymbols->setObjectName(QStringLiteral("grdSymbols"));
    grdSymbols->horizontalHeader()->hide();
    grdSymbols->verticalHeader()->hide();
    grdSymbols->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grdSymbols->setSelectionMode(QAbstractItemView::SingleSelection);
    for (int i = 0; i < symbols.size(); ++i) {
        auto* item = new QTableWidgetItem(symbols.at(i));
        item->setTextAlignment(Qt::AlignCenter);
        grdSymbols->setItem(i / columns, i % columns, item);
    }
    grdSymbols->horizontalHeader()->setDefaultSectionSize(28);
    grdSymbols->verticalHeader()->setDefaultSectionSize(28);
    grdSymbols->setMinimumSize(28 * columns + 24, 28 * 8);
    connect(grdSymbols, &QTableWidget::itemDoubleClicked, this, &QDialog::accept);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(grdSymbols);
    layout->addWidget(OkCancel(this));
}

QChar TSymbolDialog::Symbol() const
{
    const QTableWidgetItem* item = grdSymbols->currentItem();
    // Empty cells at the end have no item, so choosing one gives a null QChar, as does no choice
    // at all.
    return item && !item->text().isEmpty() ? item->text().at(0) : QChar();
}

void TSymbolDialog::SelectSymbol(QChar symbol)
{
    // The match is exact, so "a" doesn't find "A"; a symbol not in the grid leaves the current
    // cell as it was.
    const auto found = grdSymbols->findItems(QString(symbol), Qt::MatchExactly);
    if (!found.isEmpty())
        grdSymbols->setCurrentItem(found.first());
}

// ---- borders -------------------------------------------------------------------------------------

namespace {

struct TBorderLine {
    const char* Caption;
    ui::ParagraphBorder::Style Style;
};
const TBorderLine BorderLines[] = {{"Single", ui::ParagraphBorder::Single}, {"Double", ui::ParagraphBorder::Double},
                                   {"Thick", ui::ParagraphBorder::Thick},   {"Dotted", ui::ParagraphBorder::Dotted},
                                   {"Dashed", ui::ParagraphBorder::Dashed}};
// A border's width in points and the layout's pixels.
constexpr double PxPerPt = 96.0 / 72.0;

} // namespace

TBordersDialog::TBordersDialog(const QTextBlockFormat& format, QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("dlgBorder"));
    setWindowTitle(QStringLiteral("Borders"));
    const char* sides[] = {"Top", "Left", "Bottom", "Right"};
    auto* sideBox = new QHBoxLayout;
    ui::ParagraphBorder shown;
    // The index doubles as the ui::BorderSide value, so the captions, chkSides and that
    // enumeration must keep one order.
    for (int i = 0; i < 4; ++i) {
        const ui::ParagraphBorder b = ui::GetParagraphBorder(format, ui::BorderSide(i));
        chkSides[i] = new QCheckBox(QString::fromLatin1(sides[i]), this);
        chkSides[i]->setChecked(b.LineStyle != ui::ParagraphBorder::None);
        // The dialog has one line and one width for four sides, so the first side with a border
        // supplies both: with Left dotted and Bottom thick, it shows dotted.
        if (b.LineStyle != ui::ParagraphBorder::None && shown.LineStyle == ui::ParagraphBorder::None)
            shown = b;
        sideBox->addWidget(chkSides[i]);
    }
    cmbLine = new QComboBox(this);
    for (const TBorderLine& line : BorderLines) {
        cmbLine->addItem(QString::fromLatin1(line.Caption));
        if (line.Style == shown.LineStyle)
            cmbLine->setCurrentIndex(cmbLine->count() - 1);
    }
    edtWidth = new QDoubleSpinBox(this);
    edtWidth->setRange(0.25, 6);
    edtWidth->setSingleStep(0.25);
    // Pixels to points: 2 px / (96 / 72) = 1.5 pt. A width of 0 shows as 0.5, and the range set
    // above holds the value between 0.25 and 6 pt.
    edtWidth->setValue(shown.Width > 0 ? shown.Width / PxPerPt : 0.5);
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Sides:"), sideBox);
    form->addRow(QStringLiteral("Line:"), cmbLine);
    form->addRow(QStringLiteral("Width (pt):"), edtWidth);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(OkCancel(this));
}

void TBordersDialog::Apply(QTextBlockFormat& format) const
{
    for (int i = 0; i < 4; ++i) {
        // Starts from the side's present border, so whatever else it holds stays; just the line
        // and width are replaced, the same for each ticked side.
        ui::ParagraphBorder b = ui::GetParagraphBorder(format, ui::BorderSide(i));
        if (chkSides[i]->isChecked()) {
            b.LineStyle = BorderLines[std::max(0, cmbLine->currentIndex())].Style;
            b.Width = edtWidth->value() * PxPerPt;
        } else {
            // An unticked side is reset to a default border, so nothing of its old one remains.
            b = ui::ParagraphBorder{};
        }
        ui::SetParagraphBorder(format, ui::BorderSide(i), b);
    }
}
