/*
 * Builds the company data dialog and runs it modally for the data module. Execute fills the edits
 * from the caller's data, puts the focus on the requested field and writes back after OK alone, so
 * a cancel leaves the caller's data unchanged. The dialog is created at the first run and reused
 * afterwards.
 */
#include "CompanyDataDialog.h"

#include "DBControls.h"
#include "ModalRunner.h"
#include "UiServices.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

TCompanyDataDialog::TCompanyDataDialog(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("CompanyDataDialog"));
    setWindowTitle(QStringLiteral("Company data"));
    EdtEnterpriseName = new QLineEdit(this);
    EdtEnterpriseName->setObjectName(QStringLiteral("EdtEnterpriseName"));
    EdtEnterpriseName->setMaxLength(CompanyNameLength);
    new ui::TStorableTyping(EdtEnterpriseName);
    edtABN = new ui::TMaskEdit(this);
    edtABN->setObjectName(QStringLiteral("edtABN"));
    edtABN->SetEditMask(QString::fromLatin1(AbnInputMask));
    butOK = new QPushButton(QStringLiteral("OK"), this);
    butOK->setObjectName(QStringLiteral("butOK"));
    butOK->setDefault(true);
    butCancel = new QPushButton(QStringLiteral("Cancel"), this);
    butCancel->setObjectName(QStringLiteral("butCancel"));
    // The dialog checks nothing itself: OK closes it even with an empty name, and Execute passes
    // that on to the caller.
    connect(butOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(butCancel, &QPushButton::clicked, this, &QDialog::reject);

    auto* intro = new QLabel(QStringLiteral("Enter your business's name and ABN."), this);
    auto* fields = new QFormLayout;
    fields->addRow(QStringLiteral("Company name:"), EdtEnterpriseName);
    fields->addRow(QStringLiteral("ABN:"), edtABN);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(butOK);
    buttons->addWidget(butCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(intro);
    layout->addLayout(fields);
    layout->addLayout(buttons);
    EdtEnterpriseName->setMinimumWidth(260);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
}

QString TCompanyDataDialog::ABN() const
{
    return edtABN->displayText();
}

TCompanyDataPromptDialog::TCompanyDataPromptDialog(ui::TUiServices& services) : services_(services) {}

TCompanyDataPromptDialog::~TCompanyDataPromptDialog() = default;

bool TCompanyDataPromptDialog::Execute(TCompanyData& data, TCompanyField focus)
{
    if (!dialog_)
        dialog_ = std::make_unique<TCompanyDataDialog>();
    // The edits are refilled at each run, so earlier typing shows again when the caller passes
    // back the data it received.
    dialog_->EdtEnterpriseName->setText(data.Name);
    dialog_->edtABN->setText(data.ABN);
    // Any focus other than Name goes to the ABN. The text is selected as well, so typing replaces
    // it.
    QLineEdit* edit = focus == TCompanyField::Name ? dialog_->EdtEnterpriseName : dialog_->edtABN;
    edit->setFocus();
    edit->selectAll();
    if (services_.Modal().Run(*dialog_) != QDialog::Accepted)
        return false;
    data.Name = dialog_->EdtEnterpriseName->text();
    data.ABN = dialog_->ABN();
    return true;
}
