// The seed database: "DBTessaline.QUV" as the program is delivered with it,
// or a part of it for a test's fixture. Its contents are the reviewable
// files under tools/seed/content, built into this library: the schema in
// the engine's SQL, the rows as tab-separated files, and every template and
// help page as an RTF file.
#pragma once

#include "ProgramSettings.h"
#include "RtlExcept.h"

#include <cstdint>
#include <string>
#include <vector>

namespace seed {

// The program's database file and its database password: the default of
// the program's settings, so the files it was delivered with open.
inline constexpr const char* DatabaseFileName = "DBTessaline.QUV";
inline constexpr const char* DatabasePassword = DefaultDatabasePassword;

// What goes into the file. Every table of the delivered schema is made
// whatever the options say (Install aside); the options choose the rows.
struct SeedOptions {
    bool Library = true;        // subcategories, templates, overview and Assistance Centre pages
    bool SampleBusiness = true; // the Companies row of the sample business, ABN "0"
    bool SampleStaff = true;    // a few staff members of the sample business
    bool Install = true;        // the first-run marker table

    // As the program is delivered.
    static SeedOptions Shipped() { return {}; }
    // Empty tables without Install: a database after its first run with
    // nothing in it.
    static SeedOptions BareSchema() { return {false, false, false, false}; }
};

class ESeedError : public rtl::Exception {
public:
    using Exception::Exception;
};

// Writes `folder`/DBTessaline.QUV with the database password and returns
// its path. The folder must exist and must not hold the file yet. Before
// anything is written every content file is checked: it reads as RTF and a
// template carries the merge fields its number needs (TemplateNeeds). A
// failure raises ESeedError naming the content file, or the database file
// and the engine's message, and leaves no file behind.
// Uses the process's engine context when there is one, else makes one for
// the call. Needs no Qt application object.
std::string BuildSeedDatabase(const std::string& folder, const SeedOptions& options = SeedOptions::Shipped());

// A template number the program refers to and the merge fields that
// template must carry, spelled as the program fills them.
struct TemplateNeed {
    std::int32_t Number;
    std::vector<std::string> Fields;
};
// Every one of them, in number order; each needs "BUSINESSNAME" and "ABN".
const std::vector<TemplateNeed>& TemplateNeeds();

} // namespace seed
