// The splash window: borderless, always on top, centred, shown while the
// program's windows are made; it closes after six seconds (Timer1) or on a
// click or when any dialog shows, and frees itself when it closes. With a
// data module it shows the branding's adviser, the partner line and the
// industry package's logo.
#pragma once

#include <QWidget>

class QFrame;
class QLabel;
class QTimer;
class TAppContext;
class TDMGeneral;

class TSplash final : public QWidget {
    Q_OBJECT
public:
    explicit TSplash(TAppContext& context, TDMGeneral* dm = nullptr, QWidget* parent = nullptr);

    // The background picture, the version line, the maker's notice and the
    // partner line (hidden without a partner).
    QLabel* Image1;
    QLabel* lblVersion;
    QLabel* lblNotice;
    QLabel* lblPartner;
    // The industry package's logo on its cover (hidden without one).
    QFrame* shpCover;
    QLabel* imgLogo;
    // The branding's adviser: logo, "Provided to you by ...", name and phone.
    QWidget* panBrindlemoor;
    QLabel* imgCustom;
    QLabel* lblProvided;
    QLabel* lblBrindlemoorName;
    QLabel* lblBrindlemoorPhone;
    QTimer* Timer1;

    void FormShow();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    // Any dialog shown closes the splash first: it would stay on top of it.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Keeps the title clear of the logo on the left and the adviser's panel on the right.
    void FitTitle();
    TDMGeneral* dm_;
};
