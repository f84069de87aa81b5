// The editor's formatting dialogs: paragraph (alignment, indents, spacing),
// bullets and numbering, tab stops and symbols. Each shows the values of
// the paragraph at the caret and, once confirmed, gives the values to set.
#pragma once

#include <QDialog>
#include <QTextBlockFormat>
#include <QTextListFormat>

#include <vector>

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QListWidget;
class QTableWidget;

// Indents and spacing in millimetres.
class TParagraphDialog final : public QDialog {
    Q_OBJECT
public:
    explicit TParagraphDialog(const QTextBlockFormat& format, QWidget* parent = nullptr);
    // The format's alignment, indents and spacing as shown.
    QTextBlockFormat Format() const;

    QComboBox* cmbAlignment;
    QDoubleSpinBox* edtIndentLeft;
    QDoubleSpinBox* edtIndentRight;
    QDoubleSpinBox* edtIndentFirst;
    QDoubleSpinBox* edtSpaceBefore;
    QDoubleSpinBox* edtSpaceAfter;
};

class TBulletsDialog final : public QDialog {
    Q_OBJECT
public:
    // `style` 0: no list.
    explicit TBulletsDialog(QTextListFormat::Style style, QWidget* parent = nullptr);
    // The style chosen; 0: none.
    QTextListFormat::Style Style() const;

    QListWidget* lstStyles;
};

class TTabsDialog final : public QDialog {
    Q_OBJECT
public:
    explicit TTabsDialog(const QList<QTextOption::Tab>& tabs, QWidget* parent = nullptr);
    // The stops in order of position.
    QList<QTextOption::Tab> Tabs() const;
    // Adds a stop at `mm` with the kind chosen; false outside the page's reach.
    bool AddTab(double mm, QTextOption::TabType type);
    void ClearTabs();

    QListWidget* lstTabs;
    QDoubleSpinBox* edtPosition;
    QComboBox* cmbKind;

private:
    QList<QTextOption::Tab> tabs_;
    void Refill();
};

// The borders of the paragraph at the caret: which sides, the line and its width.
class TBordersDialog final : public QDialog {
    Q_OBJECT
public:
    explicit TBordersDialog(const QTextBlockFormat& format, QWidget* parent = nullptr);
    // `format` with the borders as shown: ticked sides take the line, the others none.
    void Apply(QTextBlockFormat& format) const;

    QCheckBox* chkSides[4]; // top, left, bottom, right
    QComboBox* cmbLine;
    QDoubleSpinBox* edtWidth; // points
};

class TSymbolDialog final : public QDialog {
    Q_OBJECT
public:
    explicit TSymbolDialog(QWidget* parent = nullptr);
    // The symbol chosen; null when none.
    QChar Symbol() const;
    void SelectSymbol(QChar symbol);

    QTableWidget* grdSymbols;
};

// Millimetres and the layout's pixels.
double PxToMm(double px);
double MmToPx(double mm);
