/*
 * Shows a list of advice links and opens the chosen one through the shell service. FormShow fills
 * two lists side by side, descriptions in lbAdvice and addresses in lbLinks, and the row number is
 * all that ties them together. The Go! button and a double click both end in butGoClick, which
 * looks the address up by the current row. The dialog stays open afterwards, so several links can
 * be opened in turn.
 */
#include "frmAdvice.h"

#include "DM1.h"
#include "ModalRunner.h"
#include "PackagesSql.h"
#include "ShellService.h"
#include "UiServices.h"
#include "UiText.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

TAdvice::TAdvice(TDMGeneral& dm, ui::TUiServices& services, QWidget* parent)
    : QDialog(parent), dm_(dm), services_(services)
{
    setObjectName(QStringLiteral("Advice"));
    Label1 = new QLabel(QStringLiteral("Need advice but not sure where to go?"), this);
    QFont bold = Label1->font();
    bold.setBold(true);
    bold.setPointSizeF(bold.pointSizeF() * 1.2);
    Label1->setFont(bold);
    lblCustom = new QLabel(this);
    lblCustom->setObjectName(QStringLiteral("lblCustom"));
    lblCustom->setWordWrap(true);
    Label3 = new QLabel(QStringLiteral("Please note, you will need to connect to the internet to access this information."),
                        this);
    Label3->setWordWrap(true);
    lbAdvice = new QListWidget(this);
    lbAdvice->setObjectName(QStringLiteral("lbAdvice"));
    butGo = new QPushButton(QStringLiteral("Go!"), this);
    butGo->setObjectName(QStringLiteral("butGo"));
    butClose = new QPushButton(QStringLiteral("Close"), this);
    butClose->setObjectName(QStringLiteral("butClose"));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(butGo);
    buttons->addWidget(butClose);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Label1);
    layout->addWidget(lblCustom);
    layout->addWidget(Label3);
    layout->addWidget(lbAdvice, 1);
    layout->addLayout(buttons);
    resize(460, 400);
    // Enter in the list presses Go!, the default button; the list's own
    // activation would open the page a second time.
    butGo->setDefault(true);
    connect(butGo, &QPushButton::clicked, this, &TAdvice::butGoClick);
    connect(lbAdvice, &QListWidget::itemDoubleClicked, this, &TAdvice::butGoClick);
    connect(butClose, &QPushButton::clicked, this, &QDialog::accept);
    // Comes after the widgets and connections are made, because FormShow fills the list and moves
    // the focus to it.
    dm_.Guard([this] { FormShow(); });
}

void TAdvice::FormShow()
{
    setWindowTitle(QStringLiteral("Tessaline Reference Guide"));
    lblCustom->setText(QStringLiteral("Brindlemoor helps you get connected.\nSelect a link to access advice and "
                                      "contact information for government agencies and service providers to help "
                                      "you make the most of your Tessaline software."));
    // Both lists are emptied and refilled together, one entry each per link. Sorting or filtering
    // lbAdvice alone would make a row open another entry's address.
    lbAdvice->clear();
    lbLinks.clear();
    for (const TAdviceLink& link : ReadAdviceLinks(dm_)) {
        lbAdvice->addItem(ui::ToQString(link.Description));
        lbLinks.append(ui::ToQString(link.URL));
    }
    // Selecting the first row lets Go! work at once. An empty list keeps no current row, and
    // butGoClick then does nothing.
    if (lbAdvice->count() > 0)
        lbAdvice->setCurrentRow(0);
    lbAdvice->setFocus();
}

void TAdvice::butGoClick()
{
    const int row = lbAdvice->currentRow();
    // currentRow is -1 when nothing is selected. With three links, rows 0 to 2 pass and anything
    // else returns before lbLinks is read.
    if (row < 0 || row >= lbLinks.size())
        return;
    // Blanks around a stored address are dropped before it is opened, and the refusal message
    // quotes the trimmed form too.
    const QString address = lbLinks.at(row).trimmed();
    if (!services_.Shell().OpenWebAddress(address))
        dm_.ShowError(QStringLiteral("The address \"%1\" is not a web page and was not opened.").arg(address));
}

void ShowAdvice(TDMGeneral& dm, ui::TUiServices& services, QWidget* parent)
{
    TAdvice dialog(dm, services, parent);
    services.Modal().Run(dialog);
}
