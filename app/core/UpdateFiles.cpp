#include "UpdateFiles.h"

#include "AppContext.h"
#include "BrandingSql.h"
#include "DM1.h"
#include "DocumentsSql.h"
#include "UiText.h"

#include <QFile>

#include <functional>
#include <string>
#include <vector>

namespace {

// What is wrong with an update file's contents.
class EUpdateFileError : public rtl::Exception {
public:
    using Exception::Exception;
};

// What a file changes, read from it whole before anything is changed.
struct TUpdate {
    // Row changes, made inside the transaction.
    std::function<void()> Change;
    // The change writes Custom, which is made first when missing.
    bool Branding = false;
};

// Reads the file; runs with DBImport open on it and qryTemp pointed at it.
using TReader = std::function<TUpdate(TDMGeneral& dm)>;

// qryTemp on DBImport for the life of the object, then back on DB.
class TOnImport {
public:
    explicit TOnImport(TDMGeneral& dm) : dm_(dm)
    {
        dm_.qryTemp.Close();
        dm_.qryTemp.SetDatabaseName("DBImport");
    }
    ~TOnImport()
    {
        dm_.qryTemp.Close();
        dm_.qryTemp.SetDatabaseName("DB");
        dm_.DBImport.Close();
    }
    TOnImport(const TOnImport&) = delete;
    TOnImport& operator=(const TOnImport&) = delete;

private:
    TDMGeneral& dm_;
};

std::string Required(std::optional<std::string> text, const std::string& what)
{
    if (!text)
        throw EUpdateFileError("it holds no " + what + ".");
    return std::move(*text);
}

// The frame of every file: open and read it, then change the main database
// in one transaction; delete the file after the commit.
void Apply(TDMGeneral& dm, const char* name, const TReader& read)
{
    const QString path = dm.Context().DataFile(QString::fromLatin1(name));
    if (!QFile::exists(path))
        return;
    try {
        TUpdate update;
        {
            const TOnImport onImport(dm);
            dm.OpenImportFile(QFile::encodeName(path).toStdString());
            update = read(dm);
        }
        // Tables are not made inside a transaction; one made here goes again
        // when the change fails.
        const bool created = update.Branding && CreateBrandingTable(dm);
        dm.DB.StartTransaction();
        try {
            update.Change();
            dm.DB.Commit(true);
        } catch (...) {
            if (dm.DB.InTransaction())
                dm.DB.Rollback();
            if (created)
                DropBrandingTable(dm);
            throw;
        }
    } catch (const std::exception& e) {
        dm.ShowError(QStringLiteral("The update file \"%1\" was not applied and was left in place: %2")
                         .arg(path, ui::ToQString(e.what())));
        return;
    }
    if (!QFile::remove(path))
        dm.ShowError(QStringLiteral("The update file \"%1\" was applied but cannot be deleted; it will be applied "
                                    "again at the next start.")
                         .arg(path));
}

// A template text pass: every template of the file's numbers takes its text.
std::function<void()> TemplateTexts(TDMGeneral& dm, std::vector<TTemplateText> rows)
{
    return [&dm, rows = std::move(rows)] {
        for (const TTemplateText& row : rows)
            if (!row.Text.empty())
                ReplaceTemplateText(dm, row.Number, row.Text);
    };
}

// The file's Custom row, written after `change`.
TUpdate WithBranding(TDMGeneral& dm, std::function<void()> change)
{
    const std::optional<TBranding> branding = ReadBranding(dm, dm.qryTemp);
    if (!branding)
        throw EUpdateFileError("it holds no Custom row.");
    return {[&dm, change = std::move(change), branding = *branding] {
                if (change)
                    change();
                WriteBranding(dm, branding);
            },
            true};
}

} // namespace

void ApplyBrandingUpdate(TDMGeneral& dm)
{
    Apply(dm, "hrupdate.quv", [](TDMGeneral& d) { return WithBranding(d, {}); });
}

void ApplyDocumentUpdates(TDMGeneral& dm)
{
    Apply(dm, "bfinstall.quv", [](TDMGeneral& d) {
        auto userDoc = [&](std::int32_t number) {
            return Required(ReadUserDocText(d, d.qryTemp, number), "UserDocs row numbered " + std::to_string(number));
        };
        auto infoDoc = [&](std::int32_t id) {
            return Required(ReadInfoDocText(d, d.qryTemp, id), "InfoDocs row " + std::to_string(id));
        };
        const std::string flowchart = userDoc(500);
        std::vector<std::pair<std::int32_t, std::string>> templates;
        for (std::int32_t number : {332, 116, 122, 121, 224, 251, 321})
            templates.emplace_back(number, userDoc(number));
        const std::string exitChecklist = userDoc(324);
        std::vector<std::pair<std::int32_t, std::string>> pages;
        for (std::int32_t id : {1, 4, 11, 12, 13, 14, 16})
            pages.emplace_back(id, infoDoc(id));
        const std::string flowchartPage = infoDoc(17);
        return TUpdate{[&d, flowchart, templates, exitChecklist, pages, flowchartPage] {
            if (!SubCategoryExists(d, 30))
                InsertFlowchartSubCategory(d);
            if (!TemplateExists(d, 500, "500 My Flowchart"))
                InsertTemplate(d, {500, 30, "500 My Flowchart", flowchart});
            for (const auto& [number, text] : templates)
                if (!text.empty())
                    ReplaceTemplateText(d, number, text);
            if (!TemplateExists(d, 324, "324 Staff Exit Checklist"))
                InsertTemplate(d, {324, 24, "324 Staff Exit Checklist", exitChecklist});
            for (const auto& [id, text] : pages)
                if (!text.empty())
                    ReplaceInfoDocText(d, id, text);
            if (!InfoDocExists(d, 17))
                InsertFlowchartOverview(d, flowchartPage);
        }};
    });
    Apply(dm, "bfinstall61.quv", [](TDMGeneral& d) {
        std::function<void()> texts = TemplateTexts(d, ReadTemplateTexts(d, d.qryTemp));
        const std::string page = Required(ReadInfoDocText(d, d.qryTemp, 14), "InfoDocs row 14");
        return TUpdate{[&d, texts, page] {
            texts();
            if (!page.empty())
                ReplaceInfoDocText(d, 14, page);
        }};
    });
    Apply(dm, "bfinstall62.quv",
          [](TDMGeneral& d) { return WithBranding(d, TemplateTexts(d, ReadTemplateTexts(d, d.qryTemp))); });
}
