/*
 * Carries the branding pictures, the demonstration and the adviser's details between database rows
 * and optional values. A null field and an empty one both become "none" on reading, and
 * WriteBranding relies on this to tell what to leave alone. Writing uses the scratch query
 * qryTemp, while the two readers use qryCustom and qryTemp3.
 */
#include "BrandingSql.h"

#include "DM1.h"

namespace {

std::optional<rtl::VariantBytes> Bytes(const db::TField& field)
{
    if (field.IsNull())
        return std::nullopt;
    rtl::VariantBytes bytes = field.AsBytes();
    if (bytes.empty())
        return std::nullopt;
    return bytes;
}

TSqlParam Value(const char* name, const std::optional<rtl::VariantBytes>& bytes)
{
    // The null still carries the blob type, so the INSERT can name all three parameters whichever
    // values are present.
    return bytes ? TSqlParam::Blob(name, *bytes) : TSqlParam::Null(name, db::ftBlob);
}

} // namespace

TBranding BrandingOf(const db::TDataSet& row)
{
    return {Bytes(row.FieldByName("CustomLogo")), Bytes(row.FieldByName("CustomAbout")),
            Bytes(row.FieldByName("CustomDemo"))};
}

void WriteBranding(TDMGeneral& dm, const TBranding& branding)
{
    // Count(*) gives one row even for an empty table, so Hits can be read without testing Eof.
    dm.ReopenQuery(dm.qryTemp, "SELECT Count(*) AS Hits FROM Custom");
    const bool empty = dm.qryTemp.FieldByName("Hits").AsInteger() == 0;
    // Closed before the same query is used for the INSERT or UPDATE.
    dm.qryTemp.Close();
    if (empty) {
        dm.ExecSQLText(dm.qryTemp, "INSERT INTO Custom (CustomLogo, CustomAbout, CustomDemo) VALUES (:Logo, :About, :Demo)",
                       {Value("Logo", branding.Logo), Value("About", branding.About), Value("Demo", branding.Demo)});
        return;
    }
    // The table holds one row.
    if (branding.Logo)
        dm.ExecSQLText(dm.qryTemp, "UPDATE Custom SET CustomLogo=:Logo", {Value("Logo", branding.Logo)});
    // One statement for each column keeps an absent value out of the SQL altogether.
    if (branding.About)
        dm.ExecSQLText(dm.qryTemp, "UPDATE Custom SET CustomAbout=:About", {Value("About", branding.About)});
    if (branding.Demo)
        dm.ExecSQLText(dm.qryTemp, "UPDATE Custom SET CustomDemo=:Demo", {Value("Demo", branding.Demo)});
}

std::optional<TBrandingContact> ReadBrandingContact(TDMGeneral& dm)
{
    // Tested first because the query below names the Custom table, which is optional.
    if (!dm.HasCustomBranding())
        return std::nullopt;
    dm.ReopenQuery(dm.qryCustom, CustomQueryText);
    if (dm.qryCustom.Eof())
        return std::nullopt;
    return TBrandingContact{Bytes(dm.qryCustom.FieldByName("CustomLogo")), Bytes(dm.qryCustom.FieldByName("CustomAbout")),
                            dm.qryCustom.FieldByName("CustomBrindlemoorName").AsString(),
                            dm.qryCustom.FieldByName("CustomBrindlemoorPhone").AsString()};
}

std::string ReadPartnerName(TDMGeneral& dm)
{
    dm.ReopenQuery(dm.qryTemp3, "SELECT * FROM Subcategories WHERE SubCategoriesCat='BRA'");
    std::string name;
    if (!dm.qryTemp3.Eof())
        name = dm.qryTemp3.FieldByName("SubCategoriesName").AsString();
    dm.qryTemp3.Close();
    // Only blanks are trimmed. For "  Abc " first is 2 and the last non-blank is 4, giving 3
    // characters; an empty or all-blank name finds none and returns empty.
    const auto first = name.find_first_not_of(' ');
    if (first == std::string::npos)
        return {};
    return name.substr(first, name.find_last_not_of(' ') - first + 1);
}
