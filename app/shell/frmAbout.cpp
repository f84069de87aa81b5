/*
 * Builds the about box and fills it once, while it is being constructed. The constructor creates
 * each widget with the optional ones hidden, then FormShow reads the database and reveals what it
 * finds. Three things depend on the data: the two pictures, the packages page and the choice
 * between the maker's contact text and the adviser's panel. ShowAbout creates the dialog on the
 * stack and runs it modally, so everything is read afresh at each opening.
 */
#include "frmAbout.h"

#include "AppContext.h"
#include "BrandingSql.h"
#include "DM1.h"
#include "ModalRunner.h"
#include "PackagesSql.h"
#include "ProgramSettings.h"
#include "Pictures.h"
#include "UiServices.h"
#include "UiText.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

TAbout::TAbout(TAppContext& context, TDMGeneral& dm, QWidget* parent)
    : QDialog(parent), context_(context), dm_(dm)
{
    setObjectName(QStringLiteral("About"));
    setWindowTitle(QStringLiteral("About ") + ui::ToQString(context_.AppTitle));
    imgAbout = new QLabel(this);
    imgAbout->setObjectName(QStringLiteral("imgAbout"));
    imgAbout->setFixedSize(160, 120);
    imgAbout->setAlignment(Qt::AlignCenter);
    // Hidden until FormShow has a picture for it. A hidden widget takes no room in the layout, so
    // without pictures the version and business lines start at the left edge.
    imgAbout->hide();
    imgLogo = new QLabel(this);
    imgLogo->setObjectName(QStringLiteral("imgLogo"));
    imgLogo->setFixedSize(160, 120);
    imgLogo->setAlignment(Qt::AlignCenter);
    imgLogo->hide();
    lblVersion = new QLabel(this);
    lblVersion->setObjectName(QStringLiteral("lblVersion"));
    QFont title = lblVersion->font();
    // Scales the font the label already has, so the heading follows the user's font size: 10
    // points become 16.
    title.setPointSizeF(title.pointSizeF() * 1.6);
    title.setBold(true);
    lblVersion->setFont(title);
    lblName = new QLabel(this);
    lblName->setObjectName(QStringLiteral("lblName"));
    lblABN = new QLabel(this);
    lblABN->setObjectName(QStringLiteral("lblABN"));
    auto* identity = new QVBoxLayout;
    identity->addWidget(lblVersion);
    identity->addWidget(lblName);
    identity->addWidget(lblABN);
    identity->addStretch(1);
    auto* top = new QHBoxLayout;
    top->addWidget(imgAbout);
    top->addWidget(imgLogo);
    top->addLayout(identity, 1);

    pagAbout = new QTabWidget(this);
    pagAbout->setObjectName(QStringLiteral("pagAbout"));
    tbsContact = new QWidget(pagAbout);
    tbsContact->setObjectName(QStringLiteral("tbsContact"));
    // The support address is read from the settings here, once. FormShow does not rewrite this
    // text; with branding it only hides the label.
    lblContact = new QLabel(QStringLiteral("Tessaline is made by Corvantis Software.\nSupport: ") +
                                ui::ToQString(dm_.Settings().SupportAddress) +
                                QStringLiteral("\nCopyright \u00a9 Corvantis Software. All rights reserved."),
                            tbsContact);
    lblContact->setObjectName(QStringLiteral("lblContact"));
    lblContact->setWordWrap(true);
    panBrindlemoor = new QWidget(tbsContact);
    panBrindlemoor->setObjectName(QStringLiteral("panBrindlemoor"));
    lblBrindlemoorName = new QLabel(panBrindlemoor);
    lblBrindlemoorName->setObjectName(QStringLiteral("lblBrindlemoorName"));
    lblBrindlemoorPhone = new QLabel(panBrindlemoor);
    lblBrindlemoorPhone->setObjectName(QStringLiteral("lblBrindlemoorPhone"));
    auto* adviser = new QFormLayout(panBrindlemoor);
    adviser->addRow(QStringLiteral("Brindlemoor:"), lblBrindlemoorName);
    adviser->addRow(QStringLiteral("Phone:"), lblBrindlemoorPhone);
    // The adviser's panel and lblContact share this page and stand in for each other. The panel
    // starts hidden, and FormShow swaps the two when branding exists.
    panBrindlemoor->hide();
    auto* contact = new QVBoxLayout(tbsContact);
    contact->addWidget(lblContact);
    contact->addWidget(panBrindlemoor);
    contact->addStretch(1);
    pagAbout->addTab(tbsContact, QStringLiteral("Contact"));
    tbsPacks = new QWidget(pagAbout);
    tbsPacks->setObjectName(QStringLiteral("tbsPacks"));
    grdPacks = NewPackageGrid("grdPacks", tbsPacks);
    auto* packs = new QVBoxLayout(tbsPacks);
    packs->addWidget(grdPacks);
    pagAbout->addTab(tbsPacks, QStringLiteral("Installed Packages"));

    butOK = new QPushButton(QStringLiteral("OK"), this);
    butOK->setObjectName(QStringLiteral("butOK"));
    butOK->setDefault(true);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(butOK);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(pagAbout, 1);
    layout->addLayout(buttons);
    resize(520, 360);
    connect(butOK, &QPushButton::clicked, this, &QDialog::accept);
    // Stays last: FormShow writes to the labels, the grid and the tabs, so all of them must exist
    // by now. It runs inside Guard because it reads the database.
    dm_.Guard([this] { FormShow(); });
}

void TAbout::FormShow()
{
    lblVersion->setText(QStringLiteral("Tessaline 6.2"));
    lblName->setText(ui::ToQString(context_.BusinessName));
    lblABN->setText(QStringLiteral("ABN: ") + ui::ToQString(context_.BusinessABN));
    // The label is revealed only when a logo was read and ShowPicture reports success. In the
    // other cases it stays hidden and leaves no empty frame.
    if (const std::optional<rtl::VariantBytes> logo = ReadIndustryLogo(dm_))
        if (ShowPicture(*imgLogo, *logo))
            imgLogo->show();
    // ListPackages is called only when the Industries table exists. A database without that table
    // gets no packages page at all, not an empty grid.
    if (dm_.DB.TableExists("Industries")) {
        FillPackageGrid(*grdPacks, ListPackages(dm_));
    } else {
        // removeTab takes the page out of the tabs but does not delete it, so tbsPacks and
        // grdPacks stay valid pointers until the dialog is destroyed.
        pagAbout->removeTab(pagAbout->indexOf(tbsPacks));
        tbsPacks->hide();
    }
    // Branding changes the contact page as a whole: the maker's text goes, the adviser's name and
    // phone appear and the tab is renamed. The about picture is optional within it, so a branding
    // without one still changes the page.
    if (const std::optional<TBrandingContact> branding = ReadBrandingContact(dm_)) {
        if (branding->About && ShowPicture(*imgAbout, *branding->About))
            imgAbout->show();
        lblContact->hide();
        lblBrindlemoorName->setText(ui::ToQString(branding->Name));
        lblBrindlemoorPhone->setText(ui::ToQString(branding->Phone));
        panBrindlemoor->show();
        pagAbout->setTabText(pagAbout->indexOf(tbsContact), QStringLiteral("Contact Info"));
    }
}

void ShowAbout(TAppContext& context, TDMGeneral& dm, ui::TUiServices& services, QWidget* parent)
{
    TAbout dialog(context, dm, parent);
    services.Modal().Run(dialog);
}
