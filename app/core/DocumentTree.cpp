/*
 * Turns one category's database rows into a tree of nodes and offers that tree to Qt views.
 * FillOrdered gathers the templates in a scratch table, ReadOrdered copies them out sorted, and
 * BuildDocumentTree groups the copy into nodes, looking up libraries and company documents along
 * the way. The model then owns the root, and its indexes carry plain pointers to the nodes, so an
 * index is good only while its node lives. The scratch table must be filled before it is read, and
 * a build uses both qryTemp and qryTemp2, so neither may be in use by the caller.
 */
#include "DocumentTree.h"

#include "AppContext.h"
#include "DM1.h"
#include "UiText.h"

#include <optional>

namespace {

// The last entry doubles as the answer for unknown numbers, so "FCH" must stay last. Only that
// entry has a caption that differs from its overview page name.
const std::array<TDocumentCategory, 7> Categories{{
    {2, "REC", "Recruiting Staff", "Recruiting Staff"},
    {3, "STS", "Starting Staff", "Starting Staff"},
    {4, "INF", "Staff Information", "Staff Information"},
    {5, "PER", "Staff Performance", "Staff Performance"},
    {6, "MOT", "Motivational Tools", "Motivational Tools"},
    {7, "REP", "Business Reports", "Business Reports"},
    {8, "FCH", "My Flowcharts", "Flow Charts"},
}};

// A row of the scratch table, in its order.
struct TOrderedRow {
    // ReadOrdered fills these fields by position, so their order must match its initializer.
    QString SubCategoryName;
    QString TemplateName;
    std::int32_t SubCategoryId = 0;
    // Empty when the left join found no template for the subcategory.
    std::optional<std::int32_t> Number;
};

// Keeps NULL apart from every real number, so that a missing template number never matches a
// document.
std::optional<std::int32_t> OptionalInteger(const db::TField& field)
{
    if (field.IsNull())
        return std::nullopt;
    return field.AsInteger();
}

// The templates of the category into ORDERED: those of the first and then
// those of the second subcategory; with an industry package the package's
// templates take the place of the shipped ones of the same numbers.
void FillOrdered(TDMGeneral& dm, const TSqlParams& params, bool industry)
{
    // The rows of the category built before would otherwise show up in this one.
    dm.ExecSQLText(dm.qryTemp, "DELETE FROM MEMORY ORDERED;");
    if (industry) {
        // Shipped templates by first subcategory, without the numbers the package brings itself.
        // If the package has number 12, the shipped 12 is left out here and the package's 12 comes
        // in with the next statement.
        dm.ExecSQLText(dm.qryTemp,
                       "INSERT INTO MEMORY ORDERED SELECT  SubCategoriesName, MasterDocsName, SubCategoriesID, "
                       "MasterDocsNumber FROM  SubCategories LEFT JOIN MasterDocs ON "
                       "SubCategoriesID=MasterDocsSubcategoryID WHERE SubCategoriesCat=:Cat AND MasterDocsNumber NOT "
                       "IN (SELECT IndMasterDocsNumber FROM IndustryMasterDocs WHERE IndMasterDocsABN=:ABN)",
                       params);
        // The test on the package's ABN also drops the unmatched rows of the left join, so a
        // subcategory without package templates adds nothing here.
        dm.ExecSQLText(dm.qryTemp,
                       "INSERT INTO MEMORY ORDERED SELECT  SubCategoriesName, IndMasterDocsName, SubCategoriesID, "
                       "IndMasterDocsNumber AS MasterDocsNumber FROM  SubCategories LEFT JOIN IndustryMasterDocs ON "
                       "SubCategoriesID=IndMasterDocsSubcategoryID WHERE SubCategoriesCat=:Cat AND "
                       "IndMasterDocsABN=:ABN",
                       params);
        // The same template may already be in the table through its first subcategory; it then
        // appears under both. The test for a name keeps out the blank rows the left join gives for
        // subcategories that are nobody's second one.
        dm.ExecSQLText(dm.qryTemp,
                       "INSERT INTO MEMORY ORDERED SELECT  SubCategoriesName, MasterDocsName, SubCategoriesID, "
                       "MasterDocsNumber FROM  SubCategories LEFT JOIN MasterDocs ON "
                       "SubCategoriesID=MasterDocsSubcategoryID2 WHERE SubCategoriesCat=:Cat AND MasterDocsName IS "
                       "NOT NULL AND MasterDocsNumber NOT IN (SELECT IndMasterDocsNumber FROM IndustryMasterDocs "
                       "WHERE IndMasterDocsABN=:ABN)",
                       params);
        dm.ExecSQLText(dm.qryTemp,
                       "INSERT INTO MEMORY ORDERED SELECT  SubCategoriesName, IndMasterDocsName, SubCategoriesID, "
                       "IndMasterDocsNumber AS MasterDocsNumber FROM  SubCategories LEFT JOIN IndustryMasterDocs ON "
                       "SubCategoriesID=IndMasterDocsSubcategoryID2 WHERE SubCategoriesCat=:Cat AND "
                       "IndMasterDocsName IS NOT NULL AND IndMasterDocsABN=:ABN",
                       params);
        return;
    }
    // These statements have no :ABN, so only the category goes along. It must therefore be the
    // first of the parameters.
    const TSqlParams category{params.front()};
    // With no test on the template, a subcategory without any still yields one row, its name and
    // number NULL; BuildDocumentTree relies on that to show the subcategory.
    dm.ExecSQLText(dm.qryTemp,
                   "INSERT INTO MEMORY ORDERED SELECT  SubCategoriesName, MasterDocsName, SubCategoriesID, "
                   "MasterDocsNumber FROM  SubCategories LEFT JOIN MasterDocs ON "
                   "SubCategoriesID=MasterDocsSubcategoryID WHERE SubCategoriesCat=:Cat",
                   category);
    // Here the test for a name is needed, or each subcategory that is nobody's second one would
    // get an extra blank row.
    dm.ExecSQLText(dm.qryTemp,
                   "INSERT INTO MEMORY ORDERED SELECT  SubCategoriesName, MasterDocsName, SubCategoriesID, "
                   "MasterDocsNumber FROM  SubCategories LEFT JOIN MasterDocs ON "
                   "SubCategoriesID=MasterDocsSubcategoryID2 WHERE SubCategoriesCat=:Cat AND MasterDocsName IS NOT "
                   "NULL ",
                   category);
}

std::vector<TOrderedRow> ReadOrdered(TDMGeneral& dm)
{
    std::vector<TOrderedRow> rows;
    // The sort brings together the rows the separate inserts scattered: first and second
    // subcategory templates, shipped and package ones, end up side by side by number.
    // BuildDocumentTree needs the rows of a subcategory to be adjacent.
    dm.ReopenQuery(dm.qryTemp, "SELECT * FROM MEMORY ORDERED ORDER BY SubcategoriesID, MasterDocsNumber");
    for (; !dm.qryTemp.Eof(); dm.qryTemp.Next())
        rows.push_back({ui::ToQString(dm.qryTemp.FieldByName("SubCategoriesName").AsString()),
                        ui::ToQString(dm.qryTemp.FieldByName("MasterDocsName").AsString()),
                        dm.qryTemp.FieldByName("SubCategoriesID").AsInteger(),
                        OptionalInteger(dm.qryTemp.FieldByName("MasterDocsNumber"))});
    dm.qryTemp.Close();
    return rows;
}

// The business's libraries of the subcategory under a folder node of their own.
void AddLibraries(TDMGeneral& dm, TDocumentNode& subCategory, std::int32_t subCategoryId, const TSqlParam& abn)
{
    // The sort by number puts the documents of one library next to each other, which the grouping
    // below depends on.
    dm.ReopenQuery(dm.qryTemp2,
                   "SELECT LibDocNumber, LibDocName, LibDocLibName FROM Libraries WHERE LibSubCategoryID=:SubCategory "
                   "AND LibABN=:ABN ORDER BY LibDocNumber",
                   {TSqlParam::Integer("SubCategory", subCategoryId), abn});
    // The folder is made only once there is a row for it, so no empty folder appears.
    if (!dm.qryTemp2.Eof()) {
        TDocumentNode* folder = subCategory.Add(subCategory.Text + QStringLiteral(" Library"), tiLibraryFolder);
        TDocumentNode* library = nullptr;
        std::optional<std::int32_t> previous;
        for (; !dm.qryTemp2.Eof(); dm.qryTemp2.Next()) {
            // A change of number opens the next library, named after its first row. Numbers 4, 4,
            // 7 give two libraries, the first with two documents. NULL numbers equal each other
            // here, so they share one library.
            const std::optional<std::int32_t> number = OptionalInteger(dm.qryTemp2.FieldByName("LibDocNumber"));
            // The first row always opens a library, whatever its number.
            if (!library || number != previous)
                library = folder->Add(ui::ToQString(dm.qryTemp2.FieldByName("LibDocLibName").AsString()), tiLibrary);
            previous = number;
            library->Add(ui::ToQString(dm.qryTemp2.FieldByName("LibDocName").AsString()), tiTemplate);
        }
    }
    dm.qryTemp2.Close();
}

// Documents hang on the template's number, not its name, so a template shown under two
// subcategories shows the same documents under both.
void AddCompanyDocuments(TDMGeneral& dm, TDocumentNode& templ, std::int32_t number, const TSqlParam& abn)
{
    dm.ReopenQuery(dm.qryTemp2, "SELECT UserDocsName FROM UserDocs WHERE UserDocsNumber=:Number AND UserDocsABN=:ABN",
                   {TSqlParam::Integer("Number", number), abn});
    for (; !dm.qryTemp2.Eof(); dm.qryTemp2.Next())
        templ.Add(ui::ToQString(dm.qryTemp2.FieldByName("UserDocsName").AsString()), tiCompanyDocument);
    dm.qryTemp2.Close();
}

} // namespace

const std::array<TDocumentCategory, 7>& DocumentCategories()
{
    return Categories;
}

// Falling back to the last entry means there is always an entry to refer to, and callers need no
// check.
const TDocumentCategory& DocumentCategory(std::int32_t number)
{
    for (const TDocumentCategory& category : Categories)
        if (category.Number == number)
            return category;
    return Categories.back();
}

std::string CategoryCode(std::int32_t number)
{
    return DocumentCategory(number).Code;
}

// Children are held by pointer, so the returned address stays good when the vector grows. The
// builder's current subcategory and the model's indexes both depend on this.
TDocumentNode* TDocumentNode::Add(const QString& text, int image)
{
    auto node = std::make_unique<TDocumentNode>();
    node->Text = text;
    node->Image = image;
    node->Parent = this;
    Children.push_back(std::move(node));
    return Children.back().get();
}

// Counted from the parent links on each call, so nothing has to be kept up to date. A library
// document passes library, folder, subcategory and category, which gives 4.
int TDocumentNode::Level() const
{
    int level = 0;
    for (const TDocumentNode* node = Parent; node; node = node->Parent)
        ++level;
    return level;
}

// Searched for among the siblings rather than stored, so it stays right after a sibling is
// removed; the cost grows with the number of siblings. The root counts as row 0.
int TDocumentNode::Row() const
{
    if (!Parent)
        return 0;
    for (std::size_t i = 0; i < Parent->Children.size(); ++i)
        if (Parent->Children[i].get() == this)
            return static_cast<int>(i);
    return 0;
}

// Walks the sorted rows once, opening a subcategory node whenever the name changes. A category
// without rows gives the root alone.
std::unique_ptr<TDocumentNode> BuildDocumentTree(TDMGeneral& dm, std::int32_t category, const TTreeProgress& progress)
{
    const TSqlParam abn = AbnParam(dm);
    FillOrdered(dm, {TSqlParam::Text("Cat", CategoryCode(category)), abn}, dm.HasIndustryPackage());
    const std::vector<TOrderedRow> rows = ReadOrdered(dm);
    // Asked once a build, not once a subcategory.
    const bool libraries = dm.HasAnyPackage() && dm.DB.TableExists("Libraries");

    auto root = std::make_unique<TDocumentNode>();
    root->Text = QString::fromLatin1(DocumentCategory(category).Caption);
    root->Image = tiCategory;
    TDocumentNode* subCategory = nullptr;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const TOrderedRow& row = rows[i];
        // Only the subcategory opened last is compared, which is enough because the rows come
        // sorted. Rows named A, A, B open two nodes, the first with two templates.
        if (!subCategory || row.SubCategoryName != subCategory->Text) {
            subCategory = root->Add(row.SubCategoryName, tiSubcategory);
            // Done before the first template is added, so the library folder is the first child of
            // its subcategory.
            if (libraries)
                AddLibraries(dm, *subCategory, row.SubCategoryId, abn);
        }
        // A subcategory without a template keeps one node with an empty
        // name, and no number to look its documents up by.
        TDocumentNode* templ = subCategory->Add(row.TemplateName, tiTemplate);
        if (row.Number)
            AddCompanyDocuments(dm, *templ, *row.Number, abn);
        // By now the queries used for this row are closed again. The last call reports done equal
        // to total, and without rows there is no call.
        if (progress)
            progress(static_cast<int>(i + 1), static_cast<int>(rows.size()));
    }
    return root;
}

// ---- the model --------------------------------------------------------------------------

TDocumentTreeModel::TDocumentTreeModel(QObject* parent) : QAbstractItemModel(parent) {}

TDocumentTreeModel::~TDocumentTreeModel() = default;

// Destroys the tree held before, and with it every node pointer handed out. The begin and end
// calls make views drop their indexes around the swap.
void TDocumentTreeModel::Reset(std::unique_ptr<TDocumentNode> root)
{
    beginResetModel();
    root_ = std::move(root);
    endResetModel();
}

// The index must be one of this model's own: the cast takes its internal pointer for a node
// without checking.
const TDocumentNode* TDocumentTreeModel::Node(const QModelIndex& index) const
{
    return index.isValid() ? static_cast<const TDocumentNode*>(index.internalPointer()) : nullptr;
}

// No node gives the invalid index, which is how parent() reports that the root has nothing above
// it.
QModelIndex TDocumentTreeModel::IndexOf(const TDocumentNode* node) const
{
    if (!node)
        return {};
    return createIndex(node->Row(), 0, const_cast<TDocumentNode*>(node));
}

// An invalid parent adds nothing, so a root can only be put in through Reset.
QModelIndex TDocumentTreeModel::AddNode(const QModelIndex& parent, const QString& text, int image)
{
    auto* node = const_cast<TDocumentNode*>(Node(parent));
    if (!node)
        return {};
    const int row = static_cast<int>(node->Children.size());
    // Qt wants the new row announced before the children change, so the row is the child count
    // before the addition.
    beginInsertRows(parent, row, row);
    TDocumentNode* added = node->Add(text, image);
    endInsertRows();
    return IndexOf(added);
}

void TDocumentTreeModel::RemoveNode(const QModelIndex& index)
{
    const TDocumentNode* node = Node(index);
    if (!node)
        return;
    // The root is no one's child and cannot be erased from a list, so the whole tree is reset
    // instead.
    if (!node->Parent) {
        Reset(nullptr);
        return;
    }
    // Parent and row are taken first because the erase below destroys the node and all under it.
    TDocumentNode* parentNode = node->Parent;
    const int row = node->Row();
    beginRemoveRows(IndexOf(parentNode), row, row);
    parentNode->Children.erase(parentNode->Children.begin() + row);
    endRemoveRows();
}

QStringList TDocumentTreeModel::Outline() const
{
    QStringList lines;
    // A std::function because the lambda has to call itself. Parents come before their children,
    // and a template at level 2 is indented four blanks.
    const std::function<void(const TDocumentNode&)> walk = [&](const TDocumentNode& node) {
        lines << QString(node.Level() * 2, QLatin1Char(' ')) + node.Text;
        for (const auto& child : node.Children)
            walk(*child);
    };
    if (root_)
        walk(*root_);
    return lines;
}

QModelIndex TDocumentTreeModel::index(int row, int column, const QModelIndex& parent) const
{
    if (column != 0 || row < 0)
        return {};
    // The root is the only top-level item, so any row but 0 is refused here.
    if (!parent.isValid())
        return root_ && row == 0 ? createIndex(0, 0, root_.get()) : QModelIndex();
    const TDocumentNode* node = Node(parent);
    // Negative rows were turned away above, so the cast cannot wrap around.
    if (static_cast<std::size_t>(row) >= node->Children.size())
        return {};
    return createIndex(row, 0, node->Children[static_cast<std::size_t>(row)].get());
}

QModelIndex TDocumentTreeModel::parent(const QModelIndex& child) const
{
    const TDocumentNode* node = Node(child);
    return node ? IndexOf(node->Parent) : QModelIndex();
}

int TDocumentTreeModel::rowCount(const QModelIndex& parent) const
{
    if (!parent.isValid())
        return root_ ? 1 : 0;
    // By Qt's convention only column 0 has children.
    if (parent.column() != 0)
        return 0;
    return static_cast<int>(Node(parent)->Children.size());
}

int TDocumentTreeModel::columnCount(const QModelIndex&) const
{
    return 1;
}

// Roles not handled here return an empty variant, which leaves the view to its defaults.
QVariant TDocumentTreeModel::data(const QModelIndex& index, int role) const
{
    const TDocumentNode* node = Node(index);
    if (!node)
        return {};
    switch (role) {
    case Qt::DisplayRole:
        return node->Text;
    case ImageRole:
        return node->Image;
    case LevelRole:
        return node->Level();
    default:
        return {};
    }
}
