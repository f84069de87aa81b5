/*
 * Lets the user pick the current business and removes the sample one. The dialog holds company
 * names in a combo box and their ABNs in a vector of the same order, so the chosen index leads to
 * the ABN. SelectCompany runs the dialog, looks the company up again by that ABN and makes it
 * current. Both routines call refresh only after the database work has succeeded.
 */
#include "frmChangeDatabase.h"

#include "AppContext.h"
#include "CompaniesSql.h"
#include "DM1.h"
#include "ModalRunner.h"
#include "UiMessages.h"
#include "UiServices.h"
#include "UiText.h"

#include <QApplication>
#include <QComboBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include <functional>

// CustomizeWindowHint drops the default title bar buttons and only the title is put back, so the
// window has no close button.
TChangeDatabase::TChangeDatabase(TDMGeneral& dm, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint), dm_(dm)
{
    setObjectName(QStringLiteral("ChangeDatabase"));
    setWindowTitle(QStringLiteral("Select the work database"));
    cmbCompanies = new QComboBox(this);
    cmbCompanies->setObjectName(QStringLiteral("cmbCompanies"));
    cmbCompanies->setMinimumWidth(320);
    butOK = new QPushButton(QStringLiteral("OK"), this);
    butOK->setObjectName(QStringLiteral("butOK"));
    butOK->setDefault(true);
    butCancel = new QPushButton(QStringLiteral("Cancel"), this);
    butCancel->setObjectName(QStringLiteral("butCancel"));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(butOK);
    buttons->addWidget(butCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(cmbCompanies);
    layout->addLayout(buttons);
    connect(butOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(butCancel, &QPushButton::clicked, this, &QDialog::reject);
    dm_.Guard([this] { FormShow(); });
}

void TChangeDatabase::FormShow()
{
    cmbCompanies->clear();
    ABNs.clear();
    // One name and one ABN are added per company, which keeps the two lists in step. The combo box
    // must stay unsorted for SelectedABN to be right.
    for (const TCompany& company : ListCompanies(dm_)) {
        cmbCompanies->addItem(ui::ToQString(company.Name));
        ABNs.push_back(company.ABN);
    }
    // With no companies the index is -1, which SelectedABN turns into an empty string and
    // SelectCompany into an early return.
    cmbCompanies->setCurrentIndex(ABNs.empty() ? -1 : 0);
}

std::string TChangeDatabase::SelectedABN() const
{
    const int index = cmbCompanies->currentIndex();
    return index < 0 ? std::string() : ABNs[static_cast<std::size_t>(index)];
}

void SelectCompany(TAppContext&, TDMGeneral& dm, ui::TUiServices& services, QWidget* mainWindow,
                   const std::function<void()>& refresh)
{
    std::string abn;
    {
        // The inner block destroys the dialog before the switch begins, so the ABN is copied out
        // to the variable above.
        TChangeDatabase dialog(dm, mainWindow);
        // Without a main window there is no business to go back to, so Cancel is greyed out.
        dialog.butCancel->setEnabled(mainWindow != nullptr);
        if (services.Modal().Run(dialog) != QDialog::Accepted)
            return;
        QCoreApplication::processEvents();
        abn = dialog.SelectedABN();
    }
    if (abn.empty())
        return;
    // Override cursors are stacked, so each one set must be restored once, on the failing path as
    // well as the normal one. Otherwise the wait cursor would stay for the whole program.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    try {
        // If the ABN is no longer found, the current business stays as it was, and refresh still
        // runs.
        if (const std::optional<TCompany> company = FindCompany(dm, abn))
            MakeBusinessCurrent(dm, *company, true);
    } catch (...) {
        QApplication::restoreOverrideCursor();
        throw;
    }
    QApplication::restoreOverrideCursor();
    if (mainWindow && refresh)
        refresh();
}

void DeleteSampleDatabase(TAppContext& context, TDMGeneral& dm, const std::function<void()>& refresh)
{
    if (!SampleBusinessExists(dm)) {
        dm.ShowInfo(QStringLiteral("The Sample Database was already deleted"));
        return;
    }
    // The sample business has the ABN "0". It cannot be removed while it is the current one.
    if (context.BusinessABN == "0") {
        dm.ShowInfo(QStringLiteral("Your current database is \"Sample Database\". Please change to another one using "
                                   "System - Change Database and try again."));
        return;
    }
    if (dm.AskYesNo(QStringLiteral("Are you sure? All sample forms and staff records will be removed"), ui::mrNo) !=
        ui::mrYes)
        return;
    DeleteSampleBusiness(dm);
    if (refresh)
        refresh();
    dm.ShowInfo(QStringLiteral("Sample Database deleted."));
}
