// The page setup dialog: paper, orientation, margins and, for documents that
// have them, the header and footer distances, all in millimetres.
#pragma once

#include <QDialog>
#include <QPageLayout>
#include <QPageSize>

#include <optional>
#include <vector>

class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QRadioButton;

namespace ui {

class TUiServices;

struct TPageSetup {
    QPageLayout Layout = QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(20, 20, 20, 20),
                                     QPageLayout::Millimeter);
    // Distance of the header from the paper's top edge and of the footer
    // from its bottom edge; the dialog offers them only when set.
    std::optional<double> HeaderMargin{};
    std::optional<double> FooterMargin{};
};

class TPageSetupDialog final : public QDialog {
    Q_OBJECT
public:
    // `papers` is the paper list offered (the printer's); the setup's own
    // paper is added when missing.
    TPageSetupDialog(TUiServices& services, const TPageSetup& setup, std::vector<QPageSize> papers,
                     QWidget* parent = nullptr);

    // The values shown, as a setup.
    TPageSetup Setup() const;

    void accept() override;

    QComboBox* cmbPaper;
    QRadioButton* radPortrait;
    QRadioButton* radLandscape;
    QDoubleSpinBox* edtTop;
    QDoubleSpinBox* edtBottom;
    QDoubleSpinBox* edtLeft;
    QDoubleSpinBox* edtRight;
    QLabel* lblHeader;
    QDoubleSpinBox* edtHeader;
    QLabel* lblFooter;
    QDoubleSpinBox* edtFooter;

private:
    TUiServices& services_;
    std::vector<QPageSize> papers_;
};

// The paper sizes offered when the printer names none of its own.
std::vector<QPageSize> StandardPapers();

} // namespace ui
