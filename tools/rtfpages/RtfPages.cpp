// Development tool: renders every page of an RTF file to PNG files, to look
// at what the preview, the printer and PDF files will show.
// Usage: rtfpages file.rtf output-prefix [dots per inch, default 96]
#include "PageRenderer.h"
#include "RtfReader.h"
#include "WPDocument.h"

#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s file.rtf output-prefix [dpi]\n", argv[0]);
        return 2;
    }
    QGuiApplication app(argc, argv);
    QFile file(QString::fromLocal8Bit(argv[1]));
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read %s\n", argv[1]);
        return 1;
    }
    const QByteArray text = file.readAll();
    ui::WPDocument doc;
    try {
        ui::LoadDocument(doc, std::string_view(text.constData(), static_cast<size_t>(text.size())));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    const double dpi = argc > 3 ? std::atof(argv[3]) : 96.0;
    const ui::PageRenderer r(doc);
    for (int i = 0; i < r.PageCount(); ++i) {
        const QSizeF size(r.Page().PaperWidth * dpi / 1440.0, r.Page().PaperHeight * dpi / 1440.0);
        QImage image(size.toSize(), QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        r.PaintPage(i, p, QRectF(QPointF(0, 0), size));
        p.end();
        const QString name = QString::fromLocal8Bit(argv[2]) + QStringLiteral("-%1.png").arg(i + 1);
        image.save(name);
        std::printf("%s\n", name.toLocal8Bit().constData());
    }
    return 0;
}
