#include "UpdateFiles.h"

#include "AppContext.h"
#include "AppSchema.h"
#include "BrandingSql.h"
#include "DM1.h"
#include "DocumentsSql.h"
#include "ForeignFiles.h"
#include "MachineErrors.h"
#include "QUVDatabaseCopy.h"
#include "TablesMade.h"
#include "QUVTable.h"
#include "UiText.h"
#include "WorkProgress.h"
#include "WorkTransaction.h"

#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace {

// What a file changes, read from it whole before anything is changed.
struct TUpdate {
    // Row changes, made inside the transaction.
    std::function<void()> Change;
    // The change writes Custom, which is made first when missing.
    bool Branding = false;
};

// How a file is read: the tables it reads, as the program takes their
// columns; what is kept of each row as it is read; and, once every row has
// been read, the change.
struct TReading {
    std::vector<TTableShape> Tables;
    std::function<void(const std::string& table, const TQUVTable& row)> Row;
    std::function<TUpdate()> Change;
};

const TTableShape CustomInUpdate{
    "Custom", {{"CustomLogo", adtGraphic}, {"CustomAbout", adtGraphic}, {"CustomDemo", adtBlob}}};
const TTableShape UserDocsInUpdate{"UserDocs", {{"UserDocsNumber", adtInteger}, {"UserDocsText", adtFormattedMemo}}};
const TTableShape InfoDocsInUpdate{"InfoDocs", {{"InfoDocsID", adtInteger}, {"InfoDocsText", adtFormattedMemo}}};
const TTableShape MasterDocsInUpdate{"MasterDocs",
                                  {{"MasterDocsNumber", adtInteger}, {"MasterDocsText", adtFormattedMemo}}};

// Where a refused update file is moved: its name with ".refused" added, or
// with a number before that when the name is taken, or its journal's by
// another file than the update file's journal (a move killed once it had
// linked the journal there left that).
QString RefusedName(const QString& path)
{
    struct stat journal {};
    const bool journalled = ::lstat(QFile::encodeName(path + QStringLiteral("-journal")).constData(), &journal) == 0;
    const auto taken = [&](const QString& name) {
        const QFileInfo info(name);
        struct stat st {};
        return info.exists() || info.isSymLink() ||
               (::lstat(QFile::encodeName(name + QStringLiteral("-journal")).constData(), &st) == 0 &&
                !(journalled && st.st_dev == journal.st_dev && st.st_ino == journal.st_ino));
    };
    QString name = path + QStringLiteral(".refused");
    for (int n = 2; taken(name); ++n)
        name = path + QLatin1Char('.') + QString::number(n) + QStringLiteral(".refused");
    return name;
}

// Removes an applied update file, then what the engine left beside it (a
// journal of a commit to it cut short, read through when the file was read,
// and any set aside): nothing of it stays. Whether the file is gone.
bool RemoveApplied(const QString& path)
{
    if (!QFile::remove(path) && (QFileInfo::exists(path) || QFileInfo(path).isSymLink()))
        return false;
    QUVRemoveJournalsOfRemovedFile(QFile::encodeName(path).toStdString());
    return true;
}

// The frame of every file: open, check and read it, then change the main
// database in one transaction; delete the file after the commit.
void Apply(TDMGeneral& dm, const char* name, const std::function<TReading(TDMGeneral& dm)>& read)
{
    const QString path = dm.Context().DataFile(QString::fromLatin1(name));
    const std::string file = QFile::encodeName(path).toStdString();
    if (!QFile::exists(path)) {
        // A start killed once it removed the applied file left its journals.
        QUVRemoveJournalsOfRemovedFile(file);
        return;
    }
    // Told as the start told it, the file left for a start that may write.
    if (const std::optional<std::string> why = NothingCanBeSaved(dm.DB)) {
        dm.ShowError(QStringLiteral("The update file \"%1\" was not applied: %2. The file stays where it is and is "
                                    "applied at the next start.")
                         .arg(path, ui::ToQString(*why)));
        return;
    }
    // Reading the file, a failure of the machine is one of the file's disk;
    // once the database changes, of the database's.
    std::string folder = FolderOf(file);
    // Once the file is read whole, what fails is no fault of its contents.
    bool changing = false;
    try {
        TUpdate update;
        {
            const TImportClosing closing(dm);
            TProgressCount count(dm.Progress());
            dm.OpenImportFile(file, TDMGeneral::TImportFile::Dropped);
            TReading reading = read(dm);
            CheckTableShapes(dm.DBImport, reading.Tables, TShapeMatch::Fits);
            std::vector<std::string> tables;
            for (const TTableShape& table : reading.Tables)
                tables.push_back(table.Name);
            count.Stage(QStringLiteral("Reading the update file \"%1\"...").arg(path),
                        CountRows(dm.DBImport, tables));
            for (const std::string& table : tables)
                ReadWholeTable(dm.DBImport, table, count, [&](const TQUVTable& row) { reading.Row(table, row); });
            update = reading.Change();
        }
        folder = FolderOf(dm.DB.DatabaseFileName());
        changing = true;
        // Tables are not made inside a transaction: one made here is on
        // record before it is made, and goes again when the change fails
        // (or, when even that fails, at the next start).
        std::vector<std::string> missing;
        if (update.Branding && !dm.DB.TableExists("Custom"))
            missing.push_back("Custom");
        // Under the transaction's lock of the templates: a copy of the program
        // that applies the same file at the same time waits for this one's
        // commit, then finds its rows there and adds none again.
        CommitMakingTables(dm, missing, [&] {
            if (update.Branding)
                CreateCustomTable(dm);
        }, [&] {
            QUVLockTableForTransaction(dm.DB, "MasterDocs");
            update.Change();
        });
    } catch (const EWorkCancelled&) {
        dm.ShowInfo(QStringLiteral("The update file \"%1\" was not applied; it stays in place and is applied at the "
                                   "next start.")
                        .arg(path));
        return;
    } catch (const std::exception& e) {
        // Another copy of the program applied the file and deleted it meanwhile.
        if (!QFileInfo::exists(path) && !QFileInfo(path).isSymLink())
            return;
        // Stored though the disk may not have kept it: not applied twice.
        if (const std::optional<std::string> stored =
                StoredButNotFlushed(dm, "The update file \"" + ui::ToAnsi(path).value_or(path.toStdString()) +
                                            "\" was applied", e)) {
            RemoveApplied(path);
            dm.ShowError(ui::ToQString(*stored));
            return;
        }
        // A failure of the machine (a full disk, a file the user may not
        // read), or one while the main database changes, is no fault of the
        // file: it stays for the next start.
        const std::optional<std::string> machine = MachineReason(e, folder, !changing);
        if (machine || changing) {
            std::string why = machine ? *machine : std::string(e.what());
            while (why.ends_with('.'))
                why.pop_back();
            // A commit the failure cut short left the database to repair.
            const std::string left = QUVDatabaseNeedsRepair(dm.DB)
                                          ? ". The database was left in the middle of the change: start the "
                                            "program again and accept the repair it offers;"
                                          : ". Nothing was changed;";
            dm.ShowError(QStringLiteral("The update file \"%1\" was not applied: %2%3 the file stays where it is "
                                        "and is applied at the next start.")
                             .arg(path, ui::ToQString(why), QString::fromLatin1(left)));
            return;
        }
        // Told once: moved aside, the file is not met again at every start.
        const QString why = ui::ToQString(e.what());
        const QString aside = RefusedName(path);
        // Its journals go with it: a commit to it cut short reads there as here.
        if (QUVMoveWithJournals(file, QFile::encodeName(aside).toStdString()) == 0)
            dm.ShowError(QStringLiteral("The update file \"%1\" was not applied: %2\nNothing was changed; the file "
                                        "was moved to \"%3\".")
                             .arg(path, why, aside));
        else
            dm.ShowError(QStringLiteral("The update file \"%1\" was not applied and was left in place: %2")
                             .arg(path, why));
        return;
    }
    if (!RemoveApplied(path))
        dm.ShowError(QStringLiteral("The update file \"%1\" was applied but cannot be deleted; it will be applied "
                                    "again at the next start.")
                         .arg(path));
}

// The text of the first row of each wanted key, in the file's order; each
// must read as a document.
class TFirstTexts {
public:
    TFirstTexts(const TDMGeneral& dm, const TTableShape& table, std::set<std::int32_t> wanted)
        : dm_(dm), table_(table.Name), key_(table.Columns.at(0).Name), text_(table.Columns.at(1).Name),
          wanted_(std::move(wanted))
    {
    }
    void Row(const TQUVTable& row)
    {
        const db::TField& key = row.FieldByName(key_);
        if (key.IsNull())
            return;
        const std::int32_t value = key.AsInteger();
        if (wanted_.count(value) && !texts_.count(value)) {
            std::string text = row.FieldByName(text_).AsString();
            CheckDocumentText(dm_, text, table_, "row " + key_ + " " + std::to_string(value));
            texts_[value] = std::move(text);
        }
    }
    // The text of the key; raises when the file has no such row.
    std::string Required(std::int32_t key, const std::string& what) const
    {
        const auto found = texts_.find(key);
        if (found == texts_.end())
            throw EForeignFileError("it holds no " + what + ".");
        return found->second;
    }

private:
    const TDMGeneral& dm_;
    std::string table_, key_, text_;
    std::set<std::int32_t> wanted_;
    std::map<std::int32_t, std::string> texts_;
};

// The template text pass: a file row's text goes to every template of its
// number; the file's rows of numbers the database lacks, and empty texts,
// change nothing, so only the last text of each number the database holds
// is kept.
class TTemplateTexts {
public:
    explicit TTemplateTexts(TDMGeneral& dm) : dm_(dm), numbers_(TemplateNumbers(dm)) {}
    void Row(const TQUVTable& row)
    {
        const db::TField& number = row.FieldByName("MasterDocsNumber");
        if (number.IsNull() || !numbers_.count(number.AsInteger()))
            return;
        std::string text = row.FieldByName("MasterDocsText").AsString();
        CheckDocumentText(dm_, text, "MasterDocs", "row MasterDocsNumber " + std::to_string(number.AsInteger()));
        if (!text.empty())
            texts_[number.AsInteger()] = std::move(text);
    }
    std::function<void()> Change(TDMGeneral& dm) const
    {
        return [&dm, texts = texts_] {
            for (const auto& [number, text] : texts)
                ReplaceTemplateText(dm, number, text);
        };
    }

private:
    const TDMGeneral& dm_;
    std::set<std::int32_t> numbers_;
    std::map<std::int32_t, std::string> texts_;
};

// The file's first Custom row.
class TFirstBranding {
public:
    void Row(const TQUVTable& row)
    {
        if (!branding_)
            branding_ = BrandingOf(row);
    }
    // `change` first, then the branding.
    TUpdate Change(TDMGeneral& dm, std::function<void()> change) const
    {
        if (!branding_)
            throw EForeignFileError("it holds no Custom row.");
        return {[&dm, change = std::move(change), branding = *branding_] {
                    if (change)
                        change();
                    WriteBranding(dm, branding);
                },
                true};
    }

private:
    std::optional<TBranding> branding_;
};

} // namespace

void ApplyBrandingUpdate(TDMGeneral& dm)
{
    Apply(dm, "hrupdate.quv", [](TDMGeneral& d) {
        auto branding = std::make_shared<TFirstBranding>();
        return TReading{{CustomInUpdate},
                        [branding](const std::string&, const TQUVTable& row) { branding->Row(row); },
                        [&d, branding] { return branding->Change(d, {}); }};
    });
}

void ApplyDocumentUpdates(TDMGeneral& dm)
{
    Apply(dm, "bfinstall.quv", [](TDMGeneral& d) {
        const std::vector<std::int32_t> replaced{332, 116, 122, 121, 224, 251, 321};
        const std::vector<std::int32_t> pageIds{1, 4, 11, 12, 13, 14, 16};
        std::set<std::int32_t> numbers(replaced.begin(), replaced.end());
        numbers.insert({500, 324});
        std::set<std::int32_t> ids(pageIds.begin(), pageIds.end());
        ids.insert(17);
        auto docs = std::make_shared<TFirstTexts>(d, UserDocsInUpdate, numbers);
        auto pages = std::make_shared<TFirstTexts>(d, InfoDocsInUpdate, ids);
        return TReading{
            {UserDocsInUpdate, InfoDocsInUpdate},
            [docs, pages](const std::string& table, const TQUVTable& row) {
                (table == "UserDocs" ? docs : pages)->Row(row);
            },
            [&d, docs, pages, replaced, pageIds] {
                const auto doc = [&](std::int32_t n) {
                    return docs->Required(n, "UserDocs row numbered " + std::to_string(n));
                };
                const auto page = [&](std::int32_t id) {
                    return pages->Required(id, "InfoDocs row " + std::to_string(id));
                };
                const std::string flowchart = doc(500);
                std::vector<std::pair<std::int32_t, std::string>> templates;
                for (std::int32_t number : replaced)
                    templates.emplace_back(number, doc(number));
                const std::string exitChecklist = doc(324);
                std::vector<std::pair<std::int32_t, std::string>> texts;
                for (std::int32_t id : pageIds)
                    texts.emplace_back(id, page(id));
                const std::string flowchartPage = page(17);
                return TUpdate{[&d, flowchart, templates, exitChecklist, texts, flowchartPage] {
                    if (!SubCategoryExists(d, 30))
                        InsertFlowchartSubCategory(d);
                    if (!TemplateExists(d, 500, "500 My Flowchart"))
                        InsertTemplate(d, {500, 30, "500 My Flowchart", flowchart});
                    for (const auto& [number, text] : templates)
                        if (!text.empty())
                            ReplaceTemplateText(d, number, text);
                    if (!TemplateExists(d, 324, "324 Staff Exit Checklist"))
                        InsertTemplate(d, {324, 24, "324 Staff Exit Checklist", exitChecklist});
                    for (const auto& [id, text] : texts)
                        if (!text.empty())
                            ReplaceInfoDocText(d, id, text);
                    if (!InfoDocExists(d, 17))
                        InsertFlowchartOverview(d, flowchartPage);
                }};
            }};
    });
    Apply(dm, "bfinstall61.quv", [](TDMGeneral& d) {
        auto templates = std::make_shared<TTemplateTexts>(d);
        auto page = std::make_shared<TFirstTexts>(d, InfoDocsInUpdate, std::set<std::int32_t>{14});
        return TReading{{MasterDocsInUpdate, InfoDocsInUpdate},
                        [templates, page](const std::string& table, const TQUVTable& row) {
                            if (table == "MasterDocs")
                                templates->Row(row);
                            else
                                page->Row(row);
                        },
                        [&d, templates, page] {
                            std::function<void()> texts = templates->Change(d);
                            const std::string text = page->Required(14, "InfoDocs row 14");
                            return TUpdate{[&d, texts, text] {
                                texts();
                                if (!text.empty())
                                    ReplaceInfoDocText(d, 14, text);
                            }};
                        }};
    });
    Apply(dm, "bfinstall62.quv", [](TDMGeneral& d) {
        auto templates = std::make_shared<TTemplateTexts>(d);
        auto branding = std::make_shared<TFirstBranding>();
        return TReading{{MasterDocsInUpdate, CustomInUpdate},
                        [templates, branding](const std::string& table, const TQUVTable& row) {
                            if (table == "MasterDocs")
                                templates->Row(row);
                            else
                                branding->Row(row);
                        },
                        [&d, templates, branding] { return branding->Change(d, templates->Change(d)); }};
    });
}
