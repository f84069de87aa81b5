// The data module's document routines: print by name, the name of a saved
// document and the shared document tables.
#include "DM1.h"

#include "AppContext.h"
#include "DocumentOutput.h"
#include "DocumentsSql.h"
#include "UiCoreServices.h"
#include "UiInput.h"
#include "UiMessages.h"
#include "UiText.h"

void TDMGeneral::PrintDocumentByName(const std::string& name)
{
    std::optional<std::string> text = ReadTemplateText(*this, name);
    if (!text)
        text = ReadCompanyDocumentText(*this, name);
    if (!text) {
        ShowError(QStringLiteral("ERROR: \"%1\" form not found").arg(ui::ToQString(name)));
        return;
    }
    Output().PrintDocument(*text, name);
}

std::string TDMGeneral::AskFormName(const std::string& defaultName)
{
    ui::TInputRequest request;
    request.Caption = QStringLiteral("Form Name");
    request.Prompt = QStringLiteral("Please enter form name");
    request.Text = ui::ToQString(defaultName).left(FormNameLength);
    request.OkCaption = QStringLiteral("Save");
    request.CancelCaption = QStringLiteral("Cancel");
    // The stored name gains a prefix later and must fit UserDocsName (255).
    request.MaxLength = FormNameLength;
    for (;;) {
        const std::optional<QString> answer = services_.Input().Ask(request);
        if (!answer)
            return {};
        // The dialog shows what was typed when it asks again.
        request.Text = answer->left(FormNameLength);
        const std::string name = EscapeQuotes(ui::ToAnsiOrRaise(request.Text.trimmed()));
        if (name.empty()) {
            ShowError(QStringLiteral("ERROR: Form Name is empty"));
            continue;
        }
        if (CountMasterForms(*this, name) > 0) {
            ShowError(QStringLiteral("The selected name belongs to a Master Form, cannot be used"));
            continue;
        }
        if (CountTemplatesNamed(*this, name) == 0)
            return name;
        // Only Yes replaces: a closed question is No.
        if (AskYesNo(QStringLiteral("A form named \"%1\" already exist. Do you wish to replace it?")
                         .arg(ui::ToQString(name)),
                     ui::mrNo) == ui::mrYes)
            return name;
    }
}

void TDMGeneral::OpenDocumentTables()
{
    tabMasterDocs.Open();
    tabUserDocs.Open();
    if (!qryUserDocs.Active())
        OpenCompanyDocumentList(*this);
    tabInfoDocs.DisableControls();
    try {
        tabInfoDocs.Open();
    } catch (...) {
        tabInfoDocs.EnableControls();
        throw;
    }
    tabInfoDocs.EnableControls();
}
