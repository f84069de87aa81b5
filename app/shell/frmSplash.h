// The splash window: borderless, always on top, centred, shown while the
// program's windows are made; it closes after six seconds (Timer1) or on a
// click, and frees itself when it closes.
#pragma once

#include <QWidget>

class QLabel;
class QTimer;
class TAppContext;

class TSplash final : public QWidget {
    Q_OBJECT
public:
    explicit TSplash(TAppContext& context, QWidget* parent = nullptr);

    // The background picture, the version line and the partner line (hidden
    // without a partner).
    QLabel* Image1;
    QLabel* lblVersion;
    QLabel* lblPartner;
    QTimer* Timer1;

protected:
    void mousePressEvent(QMouseEvent* event) override;
};
