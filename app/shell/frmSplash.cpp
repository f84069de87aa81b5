#include "frmSplash.h"

#include "AppContext.h"
#include "UiText.h"

#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QTimer>

TSplash::TSplash(TAppContext& context, QWidget* parent)
    : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("Splash"));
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
    lblVersion = new QLabel(QStringLiteral("Version 6.2"), this);
    lblVersion->setObjectName(QStringLiteral("lblVersion"));
    lblVersion->setPalette(palette);
    lblVersion->adjustSize();
    lblVersion->move(width() - lblVersion->width() - 12, height() - lblVersion->height() - 10);
    lblPartner = new QLabel(this);
    lblPartner->setObjectName(QStringLiteral("lblPartner"));
    lblPartner->setPalette(palette);
    lblPartner->move(12, height() - 30);
    lblPartner->hide();
    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(6000);
    Timer1->setSingleShot(true);
    connect(Timer1, &QTimer::timeout, this, &QWidget::close);
    Timer1->start();
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

void TSplash::mousePressEvent(QMouseEvent*)
{
    close();
}
