// What a page paints as text: each line of the body on its own page alone.
// Text a page paints outside its clip is unseen on paper but stands in the
// page's text all the same (a PDF's text, its search, copy and read-aloud).
#include "DocTestSupport.h"
#include "PageRenderer.h"
#include "RtfReader.h"
#include "WPDocument.h"

#include <gtest/gtest.h>

#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QRegularExpression>

#include <map>
#include <memory>
#include <string>

namespace {

// A sheet of 595 x 842 points that keeps the text painted on it, with where
// each piece stands on the sheet.
class TextSheet final : public QPaintDevice {
public:
    struct Piece {
        QString Text;
        QPointF At;
    };
    std::vector<Piece> Pieces;

    TextSheet() : engine_(std::make_unique<Engine>(*this)) {}
    ~TextSheet() override = default;
    QPaintEngine* paintEngine() const override { return engine_.get(); }

protected:
    int metric(PaintDeviceMetric metric) const override
    {
        switch (metric) {
        case PdmWidth:
            return 595;
        case PdmHeight:
            return 842;
        case PdmWidthMM:
            return 210;
        case PdmHeightMM:
            return 297;
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY:
            return 72;
        case PdmDepth:
            return 32;
        case PdmNumColors:
            return 256;
        case PdmDevicePixelRatio:
            return 1;
        case PdmDevicePixelRatioScaled:
            return int(devicePixelRatioFScale());
        }
        return 0;
    }

private:
    class Engine final : public QPaintEngine {
    public:
        explicit Engine(TextSheet& sheet) : QPaintEngine(AllFeatures), sheet_(sheet) {}
        bool begin(QPaintDevice*) override { return true; }
        bool end() override { return true; }
        void updateState(const QPaintEngineState&) override {}
        void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
        void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
        void drawTextItem(const QPointF& at, const QTextItem& item) override
        {
            sheet_.Pieces.push_back({item.text(), painter()->combinedTransform().map(at)});
        }
        Type type() const override { return User; }

    private:
        TextSheet& sheet_;
    };
    std::unique_ptr<Engine> engine_;
};

TEST(PaintedText, EachLinePaintsOnItsOwnPageOnly)
{
    doctest::EnsureApp();
    // Paragraphs of one to twelve lines, every word once, over some pages:
    // page breaks fall inside paragraphs, and one-line paragraphs start a page.
    std::string rtf = "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Arial;}}\\paperw11906\\paperh16838"
                      "\\margl1134\\margr1134\\margt1134\\margb1134";
    int word = 0;
    for (int k = 0; k < 48; ++k) {
        rtf += "\\pard\\sa120\\fs22 ";
        for (int n = 0; n < 1 + (k * 7) % 12 * 11; ++n)
            rtf += "w" + std::to_string(++word) + " ";
        rtf += "\\par";
    }
    ui::WPDocument doc;
    ui::LoadDocument(doc, rtf + "}");
    const ui::PageRenderer pages(doc);
    ASSERT_GE(pages.PageCount(), 3);

    const double top = 1134 / 20.0, bottom = 842 - 1134 / 20.0; // the body, in points
    std::map<QString, int> painted;
    for (int page = 0; page < pages.PageCount(); ++page) {
        SCOPED_TRACE(page + 1);
        TextSheet sheet;
        {
            QPainter p(&sheet);
            pages.PaintPage(page, p, QRectF(0, 0, 595, 842));
        }
        for (const TextSheet::Piece& piece : sheet.Pieces) {
            EXPECT_GE(piece.At.y(), top) << piece.Text.toStdString() << " painted above the body";
            EXPECT_LE(piece.At.y(), bottom) << piece.Text.toStdString() << " painted below the body";
            for (const QString& w : piece.Text.split(QRegularExpression("\\s+"), Qt::SkipEmptyParts))
                ++painted[w];
        }
    }
    EXPECT_EQ(int(painted.size()), word);
    for (const auto& [w, times] : painted)
        EXPECT_EQ(times, 1) << w.toStdString() << " painted " << times << " times";
}

} // namespace
