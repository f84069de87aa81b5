// SQL on the package tables: Industries (one row per package installed for
// a business), Links, Libraries, IndustryMasterDocs and IndustryInfoDocs.
// The statements that make them are the schema's (AppSchema.h).
#pragma once

#include "RtlExcept.h"

#include "Variant.h"

#include <optional>
#include <string>
#include <vector>

class TDMGeneral;
class TWorkProgress;

// The data module's qryIndLogo.
inline constexpr const char* IndustryLogoQueryText = "SELECT IndustryLogo FROM Industries";

enum class TPackageKind { Industry, Any };

// Whether a package of the kind is installed for the current business
// (false while the main database has no Industries).
bool HasPackage(TDMGeneral& dm, TPackageKind kind);

// A package file the program cannot install; the message says why. Nothing
// was changed.
class EPackageError : public rtl::Exception {
public:
    using Exception::Exception;
};

// What a package file says it is (its Industry row).
struct TPackageInfo {
    std::string Name;
    std::string Version;
    // A library package ("1") brings libraries only.
    bool Library = false;
};

enum class TPackageInstall { Installed, AlreadyInstalled, Cancelled };

// Installs the package file for the current business: opened through
// DBImport with DB's password; every table and column the installation
// reads checked for a type and size the program keeps, and every row read,
// before anything changes; the same name and version already installed for
// the business changes nothing; another version is installed over it under
// its package number; a new one gets the next. The rows go in in one
// transaction, over when the call returns; the tables made for it go again
// when it fails or is cancelled (on record first: when even that fails, the
// next start drops them, TablesMade.h). Both stages count their rows on
// `progress`, whose Cancel ends with Cancelled. EPackageError, naming the
// file, for a file that is not a package the program can install (empty,
// damaged, truncated, of another password or format, not closed correctly,
// the main database itself, a table or column missing or of another type or
// size, a package name longer than its 30 characters) or whose rows cannot
// be written; a failure of the machine (a full disk, a file the user may
// not read) is said in the user's words, never blamed on the file. DBImport
// is closed again on every way out.
TPackageInstall InstallPackage(TDMGeneral& dm, const std::string& file, TPackageInfo& info,
                               TWorkProgress& progress);

// A package installed for the business, as the package lists show it.
struct TInstalledPackage {
    std::string Name;
    std::string Version;
    // "Industry Package" or "Library Package".
    std::string Type;
};
// The current business's packages, newest first; none without Industries.
std::vector<TInstalledPackage> ListPackages(TDMGeneral& dm);
// The logo of the current business's industry package, when it has one.
std::optional<rtl::VariantBytes> ReadIndustryLogo(TDMGeneral& dm);

struct TAdviceLink {
    std::string Description;
    std::string URL;
};
// The advice links the packages brought (of every business, in table order),
// or, when there are none, the eight default pages on the brand's web site.
std::vector<TAdviceLink> ReadAdviceLinks(TDMGeneral& dm);
