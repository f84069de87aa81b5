// The rulers of a WPEditor. The horizontal one shows the text's width on the
// page (the margins grey either side), the indents of the paragraph at the
// caret (left, first line, right) and its tab stops; the vertical one shows,
// in print layout, each sheet's top and bottom margins in view. Both follow
// the editor's scrolling, layout and caret, in centimetres.
#pragma once

#include <QWidget>

#include <vector>

namespace ui {

class WPEditor;

class WPRuler final : public QWidget {
    Q_OBJECT
public:
    WPRuler(Qt::Orientation orientation, WPEditor* editor, QWidget* parent = nullptr);

    // What the ruler shows, in its own pixels along its length.
    struct Marks {
        // Horizontal: the text's left and right edges. Vertical: the sheets'
        // text areas in view, top and bottom each.
        std::vector<std::pair<double, double>> Text;
        double IndentLeft = 0, IndentFirst = 0, IndentRight = 0; // horizontal only
        std::vector<double> Tabs;                                 // horizontal only
    };
    Marks Current() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // Where the editor's viewport starts in the ruler's pixels.
    double Origin() const;

    Qt::Orientation orientation_;
    WPEditor* editor_;
};

} // namespace ui
