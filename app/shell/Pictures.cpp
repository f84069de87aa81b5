/*
 * Turns database values into what widgets show: picture bytes into a pixmap on a label, and a
 * package list into grid rows. NewPackageGrid sets up the three columns that FillPackageGrid then
 * fills by number, so their order must stay the same in both.
 */
#include "Pictures.h"

#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QTableWidget>

#include "UiText.h"

bool ShowPicture(QLabel& label, const rtl::VariantBytes& bytes)
{
    QImage image;
    if (bytes.empty() ||
        !image.loadFromData(reinterpret_cast<const uchar*>(bytes.data()), static_cast<int>(bytes.size())))
        return false;
    // Scaled to the label's size at this moment, so the label needs its final size first: a 200 x
    // 100 picture in a 100 x 100 label becomes 100 x 50.
    label.setPixmap(QPixmap::fromImage(image.scaled(label.size(), Qt::KeepAspectRatio, Qt::SmoothTransformation)));
    return true;
}

QTableWidget* NewPackageGrid(const char* name, QWidget* parent)
{
    auto* grid = new QTableWidget(0, 3, parent);
    grid->setObjectName(QString::fromLatin1(name));
    grid->setHorizontalHeaderLabels({QStringLiteral("Package Name"), QStringLiteral("Version"), QStringLiteral("Type")});
    grid->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    grid->horizontalHeader()->setSectionResizeMode(2, QHeaderView::ResizeToContents);
    grid->verticalHeader()->hide();
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    return grid;
}

void FillPackageGrid(QTableWidget& grid, const std::vector<TInstalledPackage>& packages)
{
    grid.setRowCount(static_cast<int>(packages.size()));
    for (int row = 0; row < static_cast<int>(packages.size()); ++row) {
        const TInstalledPackage& package = packages[static_cast<std::size_t>(row)];
        // setItem hands the item to the grid, which deletes the one it replaces, so the grid can
        // be refilled.
        grid.setItem(row, 0, new QTableWidgetItem(ui::ToQString(package.Name)));
        grid.setItem(row, 1, new QTableWidgetItem(ui::ToQString(package.Version)));
        grid.setItem(row, 2, new QTableWidgetItem(ui::ToQString(package.Type)));
    }
}
