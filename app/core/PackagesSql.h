// SQL on the package tables: Industries (one row per package installed for
// a business), Links, Libraries, IndustryMasterDocs and IndustryInfoDocs.
// The statements that make them are the schema's (AppSchema.h).
#pragma once

class TDMGeneral;

// The data module's qryIndLogo.
inline constexpr const char* IndustryLogoQueryText = "SELECT IndustryLogo FROM Industries";

enum class TPackageKind { Industry, Any };

// Whether a package of the kind is installed for the current business
// (false while the main database has no Industries).
bool HasPackage(TDMGeneral& dm, TPackageKind kind);
