// The first run's company data: the business's name and ABN as the company
// data dialog takes them, the checks they must pass and the dialog's seam.
#pragma once

#include <QString>

#include <optional>

// The ABN edit's mask: eleven digits grouped 2-3-3-3, each optional (a
// blank the user types is kept; the company check asks for the missing
// digits), literals kept in the text, a blank for each position not typed.
inline constexpr const char* AbnInputMask = "99 999 999 999;1; ";
// The length of a whole ABN as the edit shows it, blanks included.
inline constexpr int AbnLength = 14;
// The widest name Companies.CompaniesName holds.
inline constexpr int CompanyNameLength = 100;

struct TCompanyData {
    // As typed; the ABN as the edit shows it, blanks included.
    QString Name = QStringLiteral("My Company");
    QString ABN = QStringLiteral("12 345 678 900");
};

enum class TCompanyField { Name, ABN };

struct TCompanyDataError {
    QString Message;
    // The edit that takes the focus when the dialog shows again.
    TCompanyField Focus;
};

// The first check the data fails, in the order the dialog asks them: a blank
// name, a blank ABN, an ABN not 14 characters long once its outer blanks are
// trimmed (a blank left between digits keeps the length and passes), a name
// the database cannot store.
std::optional<TCompanyDataError> CheckCompanyData(const TCompanyData& data);

// The company data dialog: shows `data` with the focus on `focus` and, when
// the user confirms, puts what he typed back into `data`. False when he
// cancelled or closed it.
class TCompanyDataPrompt {
public:
    virtual ~TCompanyDataPrompt() = default;
    virtual bool Execute(TCompanyData& data, TCompanyField focus) = 0;
};
