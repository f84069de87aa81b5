// SQL on the document library and the company documents: MasterDocs
// (templates), UserDocs (company documents), InfoDocs (overview and
// Assistance Centre pages) and SubCategories.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

class TDMGeneral;
class TQUVQuery;

// Templates that more than one window opens, by number.
inline constexpr std::int32_t StaffPositionDescription = 123;
inline constexpr std::int32_t ManagementPositionDescription = 124;
inline constexpr std::int32_t StaffActionForm = 127;
inline constexpr std::int32_t SalaryReviewOffer = 251;
// The templates a wizard fills with fields of its own, besides the business
// fields every printed document takes.
inline constexpr std::int32_t WagesLetterOfOffer = 121;
inline constexpr std::int32_t SalariedLetterOfOffer = 122;
inline constexpr std::int32_t CertificateOfService = 332;
inline constexpr std::array<std::int32_t, 3> WizardMergedTemplates{WagesLetterOfOffer, SalariedLetterOfOffer,
                                                                   CertificateOfService};

// The open query's first row's value of the field, or none without rows;
// closes the query.
std::optional<std::string> FirstText(TQUVQuery& query, const char* field);

// ---- for the data module's routines ------------------------------------------------

// The stored text of the template of that name.
std::optional<std::string> ReadTemplateText(TDMGeneral& dm, const std::string& name);
// The stored text of the current business's document of that name.
std::optional<std::string> ReadCompanyDocumentText(TDMGeneral& dm, const std::string& name);
// The names of the templates of that number, then of the current
// business's documents made from it, each in the order the engine returns them.
std::vector<std::string> DocumentNamesByNumber(TDMGeneral& dm, std::int32_t number);
// The same for the templates of two numbers together (their business copies after them).
std::vector<std::string> DocumentNamesByNumbers(TDMGeneral& dm, std::int32_t first, std::int32_t second);
// The names of the templates of that number alone.
std::vector<std::string> TemplateNamesByNumber(TDMGeneral& dm, std::int32_t number);
// The workplace policies, ordered by number: the policy templates
// (subcategory 11) but the policy shell (130) and the policy index (131),
// and the current business's policies made from the shell or from those templates.
std::vector<std::string> PolicyNames(TDMGeneral& dm);
// The stored text of the template of that number; none when there is none.
std::optional<std::string> ReadTemplateTextByNumber(TDMGeneral& dm, std::int32_t number);
// Templates (type "M") of that name; all library rows of that name.
std::int32_t CountMasterForms(TDMGeneral& dm, const std::string& name);
std::int32_t CountTemplatesNamed(TDMGeneral& dm, const std::string& name);
// Opens qryUserDocs: the current business's documents with their templates.
void OpenCompanyDocumentList(TDMGeneral& dm);

// ---- writing an update into the main database (inside its transaction) -------------------

// The numbers of the templates there are.
std::set<std::int32_t> TemplateNumbers(TDMGeneral& dm);
bool SubCategoryExists(TDMGeneral& dm, std::int32_t id);
// Subcategory 30, "My Business Flowcharts" of category "FCH".
void InsertFlowchartSubCategory(TDMGeneral& dm);
// Whether a template with that id or that name is there.
bool TemplateExists(TDMGeneral& dm, std::int32_t id, const std::string& name);
struct TNewTemplate {
    std::int32_t Id;
    std::int32_t SubCategory;
    std::string Name;
    std::string Text;
};
// A template of type "M" numbered as its id, saved as PDF allowed.
void InsertTemplate(TDMGeneral& dm, const TNewTemplate& row);
// The text of every template of that number (none: nothing changes).
void ReplaceTemplateText(TDMGeneral& dm, std::int32_t number, const std::string& text);
bool InfoDocExists(TDMGeneral& dm, std::int32_t id);
// The overview page "Flow Charts", id 17.
void InsertFlowchartOverview(TDMGeneral& dm, const std::string& text);
void ReplaceInfoDocText(TDMGeneral& dm, std::int32_t id, const std::string& text);
