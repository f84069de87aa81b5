/*
 * Lets the user edit a page setup in a dialog and reads it back from the controls. The constructor
 * fills the controls from the given setup, accept() refuses margins that use up the page, and
 * Setup() builds a new setup from what is shown, so the caller's own is untouched until it takes
 * that result. The combo box and papers_ run in parallel: an index in one is the index of the same
 * paper in the other, so both must keep the same order.
 */
#include "PageSetupDialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "MessageService.h"
#include "UiServices.h"

namespace ui {

// The order here is the order in the combo box.
std::vector<QPageSize> StandardPapers() {
    return {QPageSize(QPageSize::A4),     QPageSize(QPageSize::A5),     QPageSize(QPageSize::A3),
            QPageSize(QPageSize::B5),     QPageSize(QPageSize::Letter), QPageSize(QPageSize::Legal),
            QPageSize(QPageSize::Executive)};
}

namespace {

QDoubleSpinBox* MillimetreEdit(QWidget* parent, const char* name, double value) {
    auto* edit = new QDoubleSpinBox(parent);
    edit->setObjectName(QString::fromLatin1(name));
    // Range and decimals go before the value, since the spin box fits a value to the limits in
    // force when it is set: 12.34 becomes 12.3, and 600 becomes 500.
    edit->setRange(0, 500);
    edit->setDecimals(1);
    edit->setSuffix(QStringLiteral(" mm"));
    edit->setValue(value);
    return edit;
}

} // namespace

TPageSetupDialog::TPageSetupDialog(TUiServices& services, const TPageSetup& setup, std::vector<QPageSize> papers,
                                   QWidget* parent)
    : QDialog(parent), services_(services), papers_(std::move(papers)) {
    setObjectName(QStringLiteral("dlgPage"));
    setWindowTitle(QStringLiteral("Page Setup"));

    const QPageSize current = setup.Layout.pageSize();
    bool listed = false;
    // Papers are compared by size, not by name, so a custom page with A4's measurements counts as
    // A4.
    for (const QPageSize& paper : papers_) listed = listed || paper.isEquivalentTo(current);
    // Adding the current paper also means that papers_ is never empty, which the at() calls below
    // rely on.
    if (!listed) papers_.push_back(current);

    cmbPaper = new QComboBox(this);
    cmbPaper->setObjectName(QStringLiteral("cmbPaper"));
    for (const QPageSize& paper : papers_) {
        cmbPaper->addItem(paper.name());
        if (paper.isEquivalentTo(current)) cmbPaper->setCurrentIndex(cmbPaper->count() - 1);
    }

    radPortrait = new QRadioButton(QStringLiteral("Portrait"), this);
    radPortrait->setObjectName(QStringLiteral("radPortrait"));
    radLandscape = new QRadioButton(QStringLiteral("Landscape"), this);
    radLandscape->setObjectName(QStringLiteral("radLandscape"));
    (setup.Layout.orientation() == QPageLayout::Landscape ? radLandscape : radPortrait)->setChecked(true);

    // Converted to millimetres whatever unit the layout was made in.
    const QMarginsF margins = setup.Layout.margins(QPageLayout::Millimeter);
    edtTop = MillimetreEdit(this, "edtTop", margins.top());
    edtBottom = MillimetreEdit(this, "edtBottom", margins.bottom());
    edtLeft = MillimetreEdit(this, "edtLeft", margins.left());
    edtRight = MillimetreEdit(this, "edtRight", margins.right());
    lblHeader = new QLabel(QStringLiteral("Header:"), this);
    edtHeader = MillimetreEdit(this, "edtHeader", setup.HeaderMargin.value_or(0));
    lblFooter = new QLabel(QStringLiteral("Footer:"), this);
    edtFooter = MillimetreEdit(this, "edtFooter", setup.FooterMargin.value_or(0));

    auto* paperBox = new QGroupBox(QStringLiteral("Paper"), this);
    auto* paperForm = new QFormLayout(paperBox);
    paperForm->addRow(QStringLiteral("Size:"), cmbPaper);

    auto* orientationBox = new QGroupBox(QStringLiteral("Orientation"), this);
    auto* orientationLayout = new QHBoxLayout(orientationBox);
    orientationLayout->addWidget(radPortrait);
    orientationLayout->addWidget(radLandscape);

    auto* marginBox = new QGroupBox(QStringLiteral("Margins"), this);
    auto* marginForm = new QFormLayout(marginBox);
    marginForm->addRow(QStringLiteral("Top:"), edtTop);
    marginForm->addRow(QStringLiteral("Bottom:"), edtBottom);
    marginForm->addRow(QStringLiteral("Left:"), edtLeft);
    marginForm->addRow(QStringLiteral("Right:"), edtRight);
    marginForm->addRow(lblHeader, edtHeader);
    marginForm->addRow(lblFooter, edtFooter);
    // These visibility flags also record whether the setup had the distance at all; Setup() reads
    // them back.
    lblHeader->setVisible(setup.HeaderMargin.has_value());
    edtHeader->setVisible(setup.HeaderMargin.has_value());
    lblFooter->setVisible(setup.FooterMargin.has_value());
    edtFooter->setVisible(setup.FooterMargin.has_value());

    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole)->setDefault(true);
    buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    // accept() is virtual, so the OK button reaches the margin check in this class.
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(paperBox);
    layout->addWidget(orientationBox);
    layout->addWidget(marginBox);
    layout->addWidget(buttons);
}

TPageSetup TPageSetupDialog::Setup() const {
    TPageSetup setup;
    const QPageSize paper = papers_.at(static_cast<std::size_t>(std::max(0, cmbPaper->currentIndex())));
    // QMarginsF takes left, top, right, bottom, which is not the order of the fields on screen.
    setup.Layout = QPageLayout(paper, radLandscape->isChecked() ? QPageLayout::Landscape : QPageLayout::Portrait,
                               QMarginsF(edtLeft->value(), edtTop->value(), edtRight->value(), edtBottom->value()),
                               QPageLayout::Millimeter);
    // isVisibleTo(this) ignores whether the dialog itself is on screen. Setup() is read after the
    // dialog has closed, when isVisible() would be false and both distances would be lost.
    if (edtHeader->isVisibleTo(this)) setup.HeaderMargin = edtHeader->value();
    if (edtFooter->isVisibleTo(this)) setup.FooterMargin = edtFooter->value();
    return setup;
}

void TPageSetupDialog::accept() {
    const QPageSize paper = papers_.at(static_cast<std::size_t>(std::max(0, cmbPaper->currentIndex())));
    QSizeF page = paper.size(QPageSize::Millimeter);
    // The paper's size is given upright, so landscape swaps the sides: A4 turns from 210 x 297
    // into 297 x 210.
    if (radLandscape->isChecked()) page.transpose();
    // Margins that exactly fill the page are refused too: on upright A4, 105 left and 105 right
    // make 210 and leave no width.
    if (edtLeft->value() + edtRight->value() >= page.width() || edtTop->value() + edtBottom->value() >= page.height()) {
        services_.Messages().ShowError(QStringLiteral("The margins leave no room for the text on the page."));
        return;
    }
    QDialog::accept();
}

} // namespace ui
