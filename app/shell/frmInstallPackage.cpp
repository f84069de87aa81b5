/*
 * Shows the current business and its installed packages, lets the user choose a package file and
 * installs it. Choosing a file is what enables Install, and the path travels from the chooser to
 * the installation through the read-only text of fedIP. A cancelled installation returns to the
 * dialog; an installed or already present package closes it after a message. The caller's refresh
 * function runs only after a new installation.
 */
#include "frmInstallPackage.h"

#include "AppContext.h"
#include "DM1.h"
#include "FileDialogs.h"
#include "ModalRunner.h"
#include "PackagesSql.h"
#include "ProgressDialog.h"
#include "UiMessages.h"
#include "Pictures.h"
#include "UiServices.h"
#include "UiText.h"

#include <QFile>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

TInstallPackage::TInstallPackage(TAppContext& context, TDMGeneral& dm, ui::TUiServices& services,
                                 std::function<void()> refresh, QWidget* parent)
    : QDialog(parent), context_(context), dm_(dm), services_(services), refresh_(std::move(refresh))
{
    setObjectName(QStringLiteral("InstallPackage"));
    setWindowTitle(QStringLiteral("Install Package"));
    EdtEnterpriseName = new QLineEdit(this);
    EdtEnterpriseName->setObjectName(QStringLiteral("EdtEnterpriseName"));
    EdtEnterpriseName->setReadOnly(true);
    edtABN = new QLineEdit(this);
    edtABN->setObjectName(QStringLiteral("edtABN"));
    edtABN->setReadOnly(true);
    fedIP = new QLineEdit(this);
    fedIP->setObjectName(QStringLiteral("fedIP"));
    // The path can change only through the chooser, so an enabled Install button means that a file
    // has been chosen.
    fedIP->setReadOnly(true);
    butBrowse = new QToolButton(this);
    butBrowse->setObjectName(QStringLiteral("butBrowse"));
    butBrowse->setText(QStringLiteral("..."));
    auto* file = new QHBoxLayout;
    file->addWidget(fedIP, 1);
    file->addWidget(butBrowse);
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Business Name"), EdtEnterpriseName);
    form->addRow(QStringLiteral("ABN"), edtABN);
    form->addRow(QStringLiteral("Package"), file);
    SMDBGrid1 = NewPackageGrid("SMDBGrid1", this);
    butInstall = new QPushButton(QStringLiteral("Install"), this);
    butInstall->setObjectName(QStringLiteral("butInstall"));
    butInstall->setEnabled(false);
    butCancel = new QPushButton(QStringLiteral("Cancel"), this);
    butCancel->setObjectName(QStringLiteral("butCancel"));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(butInstall);
    buttons->addWidget(butCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(new QLabel(QStringLiteral("Installed packages"), this));
    layout->addWidget(SMDBGrid1, 1);
    layout->addLayout(buttons);
    resize(520, 360);
    connect(butBrowse, &QToolButton::clicked, this, &TInstallPackage::fedIPChoose);
    connect(butInstall, &QPushButton::clicked, this, [this] { dm_.Guard([this] { butInstallClick(); }); });
    connect(butCancel, &QPushButton::clicked, this, &QDialog::reject);
    EdtEnterpriseName->setText(ui::ToQString(context_.BusinessName));
    edtABN->setText(ui::ToQString(context_.BusinessABN));
    // The grid is filled once, here at the end of the constructor, when the widgets FormShow needs
    // exist. Showing the window again does not refill it.
    dm_.Guard([this] { FormShow(); });
}

void TInstallPackage::FormShow()
{
    FillPackageGrid(*SMDBGrid1, ListPackages(dm_));
}

void TInstallPackage::fedIPChoose()
{
    ui::TFileDialogRequest request;
    request.Title = QStringLiteral("Select the Industry Package to install");
    request.Filter = QStringLiteral("Tessaline Industry Packages (*.ndp)|*.ndp");
    request.DefaultExt = QStringLiteral("ndp");
    // Cancelling the file dialog keeps the path chosen before, and Install stays as it was.
    if (const std::optional<QString> chosen = services_.FileDialogs().OpenFile(request)) {
        fedIP->setText(*chosen);
        butInstall->setEnabled(true);
    }
}

void TInstallPackage::butInstallClick()
{
    if (dm_.AskYesNo(QStringLiteral("Install selected package for the current company?")) != ui::mrYes)
        return;
    // Filled in by InstallPackage and needed after it for the messages, so it is declared outside
    // the block that ends the progress window.
    TPackageInfo info;
    TPackageInstall result;
    {
        TProgressDialog progress(this, windowTitle());
        // encodeName gives the path in the byte encoding Qt uses for file names on the platform,
        // since InstallPackage takes bytes and not a QString.
        result = InstallPackage(dm_, QFile::encodeName(fedIP->text()).toStdString(), info, progress);
    }
    // The dialog stays open with its path, so the user can press Install again.
    if (result == TPackageInstall::Cancelled)
        return;
    // Nothing was added in this case, so refresh_ is not called. The message takes the name and
    // version from the package's own info.
    if (result == TPackageInstall::AlreadyInstalled) {
        dm_.ShowError(QStringLiteral("Library \"%1\" version %2 is already installed.")
                          .arg(ui::ToQString(info.Name), ui::ToQString(info.Version)));
    } else {
        // The caller may pass an empty function, and calling one would throw. It runs before the
        // message, so the caller's view is up to date by then.
        if (refresh_)
            refresh_();
        dm_.ShowInfo(info.Library ? QStringLiteral("Library package succesfully registered and installed.")
                                  : QStringLiteral("Industry package succesfully registered and installed."));
    }
    accept();
}

// The function is taken by value and moved on, so the dialog owns it and the caller need not keep
// its copy.
void ShowInstallPackage(TAppContext& context, TDMGeneral& dm, ui::TUiServices& services,
                        std::function<void()> refresh, QWidget* parent)
{
    TInstallPackage dialog(context, dm, services, std::move(refresh), parent);
    services.Modal().Run(dialog);
}
