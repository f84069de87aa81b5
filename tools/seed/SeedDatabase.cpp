#include "SeedDatabase.h"

#include "SeedContent.h"

#include "AppSchema.h"
#include "DateTime.h"
#include "QUVDatabase.h"
#include "QUVExcept.h"
#include "QUVMain.h"
#include "QUVQuery.h"
#include "UiText.h"

#include <QString>

#include <charconv>
#include <filesystem>
#include <memory>
#include <optional>

namespace seed {

namespace {

// The database component's name while the seed is built: a name of its own,
// so that it never meets a database of the caller's engine context.
const char* const SeedDatabaseName = "TessalineSeed";

// The cell's text in the engine's Windows-1252; the content files are UTF-8.
std::string AnsiText(const std::string& cell)
{
    return ui::ToAnsiOrRaise(QString::fromUtf8(cell.data(), static_cast<qsizetype>(cell.size())));
}

template <typename T>
T ParseNumber(const std::string& cell)
{
    T value{};
    const auto [end, error] = std::from_chars(cell.data(), cell.data() + cell.size(), value);
    if (error != std::errc() || end != cell.data() + cell.size())
        throw ESeedError("'" + cell + "' is not a number");
    return value;
}

// A date written yyyy-mm-dd.
double ParseDate(const std::string& cell)
{
    if (cell.size() != 10 || cell[4] != '-' || cell[7] != '-')
        throw ESeedError("'" + cell + "' is not a date written yyyy-mm-dd");
    const auto part = [&](std::size_t at, std::size_t length) {
        return ParseNumber<int>(cell.substr(at, length));
    };
    return rtl::EncodeDate(part(0, 4), part(5, 2), part(8, 2));
}

// Sets the parameter from the cell as the column's type wants it. A
// formatted memo's cell names the content file that holds its text.
void Bind(db::TParam& param, db::TFieldType type, const std::string& cell)
{
    if (cell.empty()) {
        param.Clear();
        param.Bound = true;
        return;
    }
    switch (type) {
    case db::ftSmallint:
    case db::ftInteger:
    case db::ftWord:
    case db::ftAutoInc:
        param.SetAsInteger(ParseNumber<std::int32_t>(cell));
        break;
    case db::ftFloat:
        param.SetAsFloat(ParseNumber<double>(cell));
        break;
    case db::ftBoolean:
        if (cell != "True" && cell != "False")
            throw ESeedError("'" + cell + "' is neither True nor False");
        param.SetAsBoolean(cell == "True");
        break;
    case db::ftDate:
        param.SetAsDate(ParseDate(cell));
        break;
    case db::ftFmtMemo:
        param.SetAsMemo(ReadContent(cell));
        break;
    case db::ftMemo:
        param.SetAsMemo(AnsiText(cell));
        break;
    case db::ftString:
    case db::ftFixedChar:
        param.SetAsString(AnsiText(cell));
        break;
    default:
        throw ESeedError("the column's type is not one the seed writes");
    }
}

// The seed's database file, open through a component of its own; the
// engine context is the caller's or, when there is none, one for the build.
class SeedWriter {
public:
    explicit SeedWriter(const std::string& file)
    {
        if (!HasEngineContext())
            context_.emplace();
        database_ = std::make_unique<TQUVDatabase>();
        database_->SetDatabaseName(SeedDatabaseName);
        database_->SetDatabaseFileName(file);
        database_->Password = DatabasePassword;
        // As the program opens it: shared, for up to 500 connections.
        database_->MaxConnections = 500;
        database_->MultiUser = true;
        database_->SilentMode = true;
        database_->CreateDatabase();
        database_->Open();
    }
    // The components close the file before the context (if it is ours) goes.
    ~SeedWriter() = default;
    SeedWriter(const SeedWriter&) = delete;
    SeedWriter& operator=(const SeedWriter&) = delete;

    // Runs SQL text (any number of statements) for its effect.
    void Execute(const std::string& sql)
    {
        std::unique_ptr<TQUVQuery> query = NewQuery(sql);
        query->ExecSQL();
    }

    // Appends the table's rows to the database table of the same columns,
    // every value a parameter bound as its column's type wants it.
    void Insert(const std::string& tableName, const TsvTable& table)
    {
        std::unique_ptr<TQUVQuery> shape = NewQuery("SELECT * FROM " + tableName);
        shape->Open();
        std::vector<db::TFieldType> types;
        std::string names, values;
        for (const std::string& column : table.Columns) {
            const db::TField* field = shape->FindField(column);
            if (!field)
                throw ESeedError(ContentFileText(table.File) + " names the column " + column +
                                 ", which the table " + tableName + " does not have.");
            types.push_back(field->DataType());
            names += (names.empty() ? "" : ", ") + column;
            values += (values.empty() ? ":" : ", :") + column;
        }
        shape->Close();

        std::unique_ptr<TQUVQuery> insert =
            NewQuery("INSERT INTO " + tableName + " (" + names + ") VALUES (" + values + ")");
        for (std::size_t r = 0; r < table.Rows.size(); ++r) {
            for (std::size_t c = 0; c < table.Columns.size(); ++c) {
                try {
                    Bind(insert->ParamByName(table.Columns[c]), types[c], table.Rows[r][c]);
                } catch (const std::exception& e) {
                    throw ESeedError(ContentFileText(table.File) + ", line " + std::to_string(table.Lines[r]) +
                                     ", column " + table.Columns[c] + ": " + e.what() + ".");
                }
            }
            insert->ExecSQL();
        }
    }

private:
    // True when the process already has an engine context: the engine's
    // objects then answer instead of raising that it is not initialised.
    static bool HasEngineContext()
    {
        try {
            QUVSessionList();
            return true;
        } catch (const EQUVException&) {
            return false;
        }
    }

    std::unique_ptr<TQUVQuery> NewQuery(const std::string& sql)
    {
        auto query = std::make_unique<TQUVQuery>();
        query->SetDatabaseName(SeedDatabaseName);
        query->SQL().SetText(sql);
        return query;
    }

    std::optional<TQUVEngineContext> context_;
    std::unique_ptr<TQUVDatabase> database_;
};

void Write(const std::string& file, const SeedOptions& options, const TsvTable& templates, const TsvTable& pages)
{
    SeedWriter writer(file);
    writer.Execute(DeliveredSchemaText());
    // The first run drops the marker in the same way.
    if (!options.Install)
        writer.Execute("DROP TABLE Install");
    if (options.Library) {
        writer.Insert("SubCategories", ReadTsv("subcategories.tsv"));
        writer.Insert("MasterDocs", templates);
        writer.Insert("InfoDocs", pages);
    }
    if (options.SampleBusiness)
        writer.Insert("Companies", ReadTsv("companies.tsv"));
    if (options.SampleStaff)
        writer.Insert("Staff", ReadTsv("staff.tsv"));
}

} // namespace

std::string BuildSeedDatabase(const std::string& folder, const SeedOptions& options)
{
    namespace fs = std::filesystem;
    const std::string file = (fs::path(folder) / DatabaseFileName).string();
    std::error_code error;
    if (!fs::is_directory(folder, error))
        throw ESeedError("Cannot write the seed database: the folder " + folder + " does not exist.");
    if (fs::exists(file, error))
        throw ESeedError("Cannot write the seed database: " + file + " exists already.");

    // Every content file is checked before anything is written.
    const TsvTable templates = ReadTsv("templates.tsv");
    CheckTemplates(templates);
    const TsvTable pages = ReadTsv("infodocs.tsv");
    CheckPages(pages, "InfoDocsText");

    // A failed build leaves no file behind.
    try {
        Write(file, options, templates, pages);
    } catch (const ESeedError&) {
        fs::remove(file, error);
        throw;
    } catch (const std::exception& e) {
        fs::remove(file, error);
        throw ESeedError("Writing the seed database " + file + " failed: " + e.what());
    }
    return file;
}

} // namespace seed
