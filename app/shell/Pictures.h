// Data of the database shown on widgets: pictures (logos, the about
// picture) on labels, the installed packages in a grid.
#pragma once

#include "PackagesSql.h"
#include "Variant.h"

#include <vector>

class QLabel;
class QTableWidget;
class QWidget;

// Puts the picture the bytes hold on the label, scaled to fit it; false
// (the label left as it was) when they hold no picture Qt can read.
bool ShowPicture(QLabel& label, const rtl::VariantBytes& bytes);

// A read-only grid of the installed packages, its columns titled
// "Package Name", "Version" and "Type"; the name takes the room left.
QTableWidget* NewPackageGrid(const char* name, QWidget* parent);
// One row a package: name, version, type.
void FillPackageGrid(QTableWidget& grid, const std::vector<TInstalledPackage>& packages);
