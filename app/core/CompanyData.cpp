/*
 * Checks the first run's company data and returns the first failure with the edit to focus, so
 * that the start-up loop can show the dialog again.
 */
#include "CompanyData.h"

#include "UiText.h"

std::optional<TCompanyDataError> CheckCompanyData(const TCompanyData& data)
{
    if (data.Name.trimmed().isEmpty())
        return TCompanyDataError{QStringLiteral("Please enter the company name"), TCompanyField::Name};
    if (data.ABN.trimmed().isEmpty())
        return TCompanyDataError{QStringLiteral("Please enter the company ABN"), TCompanyField::ABN};
    // Eleven digits and three blanks make 14; "12 345 678 90" with its last digit missing trims to
    // 13 and is refused.
    if (data.ABN.trimmed().size() != AbnLength)
        return TCompanyDataError{QStringLiteral("The ABN is incorrect, please enter all digits"), TCompanyField::ABN};
    QString message;
    const std::optional<std::string> name = ui::ToAnsi(data.Name, &message);
    if (!name)
        return TCompanyDataError{message, TCompanyField::Name};
    // Measured on the converted text, the form that is stored: 100 passes, 101 does not.
    if (name->size() > static_cast<std::size_t>(CompanyNameLength))
        return TCompanyDataError{QStringLiteral("The company name can be at most %1 characters long.").arg(CompanyNameLength),
                                 TCompanyField::Name};
    if (!ui::ToAnsi(data.ABN, &message))
        return TCompanyDataError{message, TCompanyField::ABN};
    return std::nullopt;
}
