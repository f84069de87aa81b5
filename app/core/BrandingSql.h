// SQL on Custom, the optional branding table: its presence switches the
// branded splash and about windows on.
#pragma once

#include "Variant.h"

#include <optional>
#include <string>

class TDMGeneral;

namespace db {
class TDataSet;
}

// The data module's qryCustom.
inline constexpr const char* CustomQueryText =
    "SELECT CustomLogo, CustomAbout, CustomBrindlemoorName, CustomBrindlemoorPhone FROM Custom";

// The pictures and demonstration an update carries; a value the file left
// empty is none.
struct TBranding {
    std::optional<rtl::VariantBytes> Logo, About, Demo;
};

// The branding of a Custom row of a file (the current row of `row`).
TBranding BrandingOf(const db::TDataSet& row);
// Puts the values into the main database's Custom row (a row is added when
// there is none); a value that is none leaves the stored one.
void WriteBranding(TDMGeneral& dm, const TBranding& branding);

// What the branded splash and about windows show: the logo, the about
// picture and the adviser's name and phone (the first Custom row).
struct TBrandingContact {
    std::optional<rtl::VariantBytes> Logo, About;
    std::string Name, Phone;
};
// None when the database has no Custom table or no row in it. Leaves qryCustom open.
std::optional<TBrandingContact> ReadBrandingContact(TDMGeneral& dm);
// The trimmed name of the partner ("BRA" subcategory); empty when none or blank.
std::string ReadPartnerName(TDMGeneral& dm);
