/*
 * Builds a small non-modal dialog whose one button raises PrintCancelled on the shared context and
 * closes the window; nothing here lowers the flag again.
 */
#include "frmPrinting.h"

#include "AppContext.h"

#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

TPrinting::TPrinting(TAppContext& context, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::MSWindowsFixedSizeDialogHint), context_(context)
{
    setObjectName(QStringLiteral("Printing"));
    setWindowTitle(QStringLiteral("Printing in progress..."));
    // Non-modal, so show() returns at once and the caller can go on printing.
    setModal(false);
    suiButton1 = new QPushButton(QStringLiteral("Cancel"), this);
    suiButton1->setObjectName(QStringLiteral("suiButton1"));
    connect(suiButton1, &QPushButton::clicked, this, &TPrinting::suiButton1Click);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Printing, please wait..."), this), 0, Qt::AlignHCenter);
    layout->addWidget(suiButton1, 0, Qt::AlignHCenter);
    // The layout dictates the window's size, so the user cannot resize it.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    // Centred on the screen.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

void TPrinting::suiButton1Click()
{
    // The flag is raised before the window goes.
    context_.PrintCancelled = true;
    close();
}
