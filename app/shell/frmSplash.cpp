/*
 * Builds a fixed-size borderless window in code, fills its optional parts from the database and
 * closes itself. The constructor lays out the children with the optional ones hidden, starts the
 * closing timer, then has FormShow reveal the parts that have data and ends with FitTitle, which
 * sizes the title to the space left. That order matters because FitTitle reads which parts are
 * hidden. The timer, a click and the application-wide event filter all end in close(), which also
 * deletes the window.
 */
#include "frmSplash.h"

#include "AppContext.h"
#include "BrandingSql.h"
#include "DM1.h"
#include "PackagesSql.h"
#include "Pictures.h"
#include "UiText.h"

#include <QApplication>
#include <QDialog>
#include <QFontMetrics>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

TSplash::TSplash(TAppContext& context, TDMGeneral* dm, QWidget* parent)
    : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint), dm_(dm)
{
    setObjectName(QStringLiteral("Splash"));
    // close() deletes the object, so it must be created with new and its pointer not used after
    // closing.
    setAttribute(Qt::WA_DeleteOnClose);
    setFixedSize(674, 190);
    Image1 = new QLabel(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setGeometry(rect());
    Image1->setAlignment(Qt::AlignCenter);
    Image1->setAutoFillBackground(true);
    QPalette palette = Image1->palette();
    palette.setColor(QPalette::Window, QColor(0, 128, 128));
    palette.setColor(QPalette::WindowText, Qt::white);
    Image1->setPalette(palette);
    QFont title = Image1->font();
    title.setPointSize(28);
    title.setBold(true);
    Image1->setFont(title);
    Image1->setText(ui::ToQString(context.AppTitle));
    Image1->setWordWrap(true);
    lblVersion = new QLabel(QStringLiteral("Version 6.2"), this);
    lblVersion->setObjectName(QStringLiteral("lblVersion"));
    lblVersion->setPalette(palette);
    lblVersion->adjustSize();
    lblVersion->move(width() - lblVersion->width() - 12, height() - lblVersion->height() - 10);
    lblNotice = new QLabel(QStringLiteral("Copyright \u00a9 Corvantis Software. All rights reserved."), this);
    lblNotice->setObjectName(QStringLiteral("lblNotice"));
    lblNotice->setPalette(palette);
    lblNotice->adjustSize();
    lblNotice->move(12, height() - lblNotice->height() - 10);
    lblPartner = new QLabel(this);
    lblPartner->setObjectName(QStringLiteral("lblPartner"));
    lblPartner->setPalette(palette);
    lblPartner->move(12, 12);
    lblPartner->hide();

    shpCover = new QFrame(this);
    shpCover->setObjectName(QStringLiteral("shpCover"));
    shpCover->setFrameShape(QFrame::Box);
    shpCover->setAutoFillBackground(true);
    shpCover->setGeometry(12, 40, 120, 100);
    shpCover->hide();
    imgLogo = new QLabel(shpCover);
    imgLogo->setObjectName(QStringLiteral("imgLogo"));
    imgLogo->setGeometry(2, 2, 116, 96);
    imgLogo->setAlignment(Qt::AlignCenter);

    panBrindlemoor = new QWidget(this);
    panBrindlemoor->setObjectName(QStringLiteral("panBrindlemoor"));
    panBrindlemoor->setGeometry(width() - 260, 30, 250, 120);
    panBrindlemoor->setPalette(palette);
    imgCustom = new QLabel(panBrindlemoor);
    imgCustom->setObjectName(QStringLiteral("imgCustom"));
    imgCustom->setGeometry(0, 0, 250, 60);
    imgCustom->setAlignment(Qt::AlignCenter);
    lblProvided = new QLabel(QStringLiteral("Provided to you by your Brindlemoor:"), panBrindlemoor);
    lblProvided->setObjectName(QStringLiteral("lblProvided"));
    lblBrindlemoorName = new QLabel(panBrindlemoor);
    lblBrindlemoorName->setObjectName(QStringLiteral("lblBrindlemoorName"));
    lblBrindlemoorPhone = new QLabel(panBrindlemoor);
    lblBrindlemoorPhone->setObjectName(QStringLiteral("lblBrindlemoorPhone"));
    int y = 62;
    for (QLabel* line : {lblProvided, lblBrindlemoorName, lblBrindlemoorPhone}) {
        line->setPalette(palette);
        line->setGeometry(0, y, 250, 18);
        // The rows start at 62, 81 and 100; the last ends at 118, inside the panel's height of
        // 120.
        y += 19;
    }
    panBrindlemoor->hide();

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(6000);
    Timer1->setSingleShot(true);
    connect(Timer1, &QTimer::timeout, this, &QWidget::close);
    Timer1->start();
    // The filter sits on the application, not on one widget, because the dialogs to watch for are
    // not children of the splash and may not exist yet.
    qApp->installEventFilter(this);
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    if (dm_)
        dm_->Guard([this] { FormShow(); });
    FitTitle();
}

// Sets the title label's margins around the shown parts, then shrinks the font in steps of 2 until
// the wrapped text fits. With both the cover and the panel shown, the left margin is 131 + 12 =
// 143 and the right one 674 - 414 + 12 = 272, which leaves 259 of the 674 pixels.
void TSplash::FitTitle()
{
    // isHidden, not isVisible: the constructor calls this before the splash is shown, when
    // isVisible would be false for each child.
    const int left = shpCover->isHidden() ? 12 : shpCover->geometry().right() + 12;
    const int right = panBrindlemoor->isHidden() ? 12 : width() - panBrindlemoor->x() + 12;
    // The partner line above and the version line below keep their own rows.
    const int top = lblPartner->isHidden() ? 12 : lblPartner->geometry().bottom() + 6;
    const int bottom = height() - lblVersion->y() + 6;
    Image1->setContentsMargins(left, top, right, bottom);
    const QRect room(0, 0, width() - left - right, height() - top - bottom);
    QFont font = Image1->font();
    // 12 points is the floor: at that size the loop ends without measuring, even if the text is
    // still too large.
    while (font.pointSize() > 12) {
        const QRect need = QFontMetrics(font).boundingRect(room, Qt::AlignCenter | Qt::TextWordWrap, Image1->text());
        if (need.width() <= room.width() && need.height() <= room.height())
            break;
        font.setPointSize(font.pointSize() - 2);
    }
    Image1->setFont(font);
}

void TSplash::FormShow()
{
    if (const std::optional<TBrandingContact> branding = ReadBrandingContact(*dm_)) {
        if (branding->Logo)
            ShowPicture(*imgCustom, *branding->Logo);
        lblBrindlemoorName->setText(ui::ToQString(branding->Name));
        lblBrindlemoorPhone->setText(ui::ToQString(branding->Phone));
        lblNotice->hide();
        panBrindlemoor->show();
        panBrindlemoor->raise();
    }
    const std::string partner = ReadPartnerName(*dm_);
    if (!partner.empty()) {
        lblPartner->setText(QStringLiteral("Partnering with ") + ui::ToQString(partner));
        // FitTitle takes this label's bottom edge as the title's upper limit, so its size must
        // match the new text.
        lblPartner->adjustSize();
        lblPartner->show();
    }
    // The cover appears only when a logo was read and ShowPicture reported success; otherwise the
    // frame stays hidden and the title keeps the room.
    if (const std::optional<rtl::VariantBytes> logo = ReadIndustryLogo(*dm_))
        if (ShowPicture(*imgLogo, *logo))
            shpCover->show();
}

void TSplash::mousePressEvent(QMouseEvent*)
{
    close();
}

bool TSplash::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Show && watched != this && qobject_cast<QDialog*>(watched) &&
        static_cast<QWidget*>(watched)->isWindow()) {
        // Removed first, so that a further dialog does not call close() again before the deletion
        // takes place.
        qApp->removeEventFilter(this);
        close();
    }
    return QWidget::eventFilter(watched, event);
}
