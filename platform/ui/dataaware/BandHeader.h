// A grid's column header with a row of coloured bands above the titles: each
// band names a run of neighbouring columns and follows their widths, moves and
// the horizontal scrolling. A band's caption is centred on the part of the
// band in view, so it stays readable while the band is partly scrolled away
// or covered by frozen columns on the left. The titles wrap at their blanks
// onto up to three lines, so that a column needs no more width than its
// contents or the narrowest wrapping of its title.
#pragma once

#include <QColor>
#include <QHash>
#include <QHeaderView>
#include <QSize>
#include <QString>

#include <vector>

namespace ui {

struct TColumnBand {
    QString Caption;
    QColor Colour;
    int First = 0; // the band's first column
    int Count = 0; // the columns it spans
};

class TBandHeader final : public QHeaderView {
    Q_OBJECT
public:
    explicit TBandHeader(QWidget* parent = nullptr);

    void SetBands(std::vector<TColumnBand> bands);
    const std::vector<TColumnBand>& Bands() const { return bands_; }
    // The band's rectangle in the header's viewport, over its columns as
    // they are sized and scrolled now; empty when all of them are hidden.
    QRect BandRect(int band) const;
    // The viewport's left part that something else covers (frozen columns);
    // captions are centred right of it.
    void SetCoveredLeft(int width);
    int BandHeight() const;

    QSize sizeHint() const override;

    // The most lines a title wraps onto.
    static constexpr int MaxTitleLines = 3;

signals:
    // The user dragged (or double-clicked) the column's border.
    void SectionResizedByUser(int logicalIndex);

protected:
    // The title's size wrapped onto MaxTitleLines lines at most, as narrow
    // as that allows; measured once a title for the font and style.
    QSize sectionSizeFromContents(int logicalIndex) const override;
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    QSize TitleSize(int logicalIndex, const QString& title) const;

    std::vector<TColumnBand> bands_;
    // Sizes measured, by title and sort indicator.
    mutable QHash<QString, QSize> measured_;
    int coveredLeft_ = 0;
    bool pressedInBand_ = false;
    // A mouse button is down on the titles: a column resized now is the user's doing.
    bool byUser_ = false;
};

} // namespace ui
