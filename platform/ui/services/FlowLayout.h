// A row of widgets that wraps onto more rows when it is narrower than they
// are together, so that a row of buttons never squeezes what stands beside
// it. Hidden widgets take no room.
#pragma once

#include <QLayout>

#include <vector>

namespace ui {

class TFlowLayout final : public QLayout {
public:
    explicit TFlowLayout(QWidget* parent = nullptr);
    ~TFlowLayout() override;

    void addItem(QLayoutItem* item) override;
    int count() const override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    Qt::Orientations expandingDirections() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    QSize minimumSize() const override;
    QSize sizeHint() const override;
    void setGeometry(const QRect& rect) override;

private:
    // Between items and rows: the layout's spacing, else the style's.
    int Gap() const;
    // Places the items within `rect` (only measures when `place` is false);
    // the height they take.
    int Arrange(const QRect& rect, bool place) const;

    std::vector<QLayoutItem*> items_;
};

} // namespace ui
