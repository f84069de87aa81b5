// Data of the database shown on widgets: pictures (logos, the about
// picture) on labels, the installed packages in a grid.
#pragma once

#include "PackagesSql.h"
#include "Variant.h"

#include <vector>

class QLabel;
class QTableWidget;

// Puts the picture the bytes hold on the label, scaled to fit it; false
// (the label left as it was) when they hold no picture Qt can read.
bool ShowPicture(QLabel& label, const rtl::VariantBytes& bytes);

// One row a package: name, version, type.
void FillPackageGrid(QTableWidget& grid, const std::vector<TInstalledPackage>& packages);
