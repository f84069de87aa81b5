// The document categories of the main window and the document tree of one
// category: its subcategories, their templates (an industry package's
// template in place of the shipped one of the same number), the current
// business's documents under their template and the package libraries of
// each subcategory. The tree is a model, so it is read without a window.
#pragma once

#include <QAbstractItemModel>
#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class TDMGeneral;

struct TDocumentCategory {
    // The item's position on the navigation bar's first page.
    std::int32_t Number;
    // SubCategoriesCat of its subcategories.
    const char* Code;
    // Of its navigation bar item, action and menu item; the tree's root.
    const char* Caption;
    // InfoDocsName of its overview and flowchart page.
    const char* OverviewPage;
};

// Categories 2 to 8, in the navigation bar's order.
const std::array<TDocumentCategory, 7>& DocumentCategories();
// The category of the number; any number but 2 to 7 is "My Flowcharts".
const TDocumentCategory& DocumentCategory(std::int32_t number);
// Its code: any number other than 2 to 7 gives "FCH".
std::string CategoryCode(std::int32_t number);

// The picture of a tree node in the small image list.
enum TTreeImage : int {
    tiSubcategory = 0,
    tiTemplate = 1,
    tiCompanyDocument = 2,
    tiCategory = 3,
    tiLibrary = 4,
    tiLibraryFolder = 5,
};

// Node levels: 0 the category, 1 a subcategory, 2 a template or a library
// folder, 3 a company document or a library, 4 a library document.
struct TDocumentNode {
    QString Text;
    int Image = tiTemplate;
    TDocumentNode* Parent = nullptr;
    std::vector<std::unique_ptr<TDocumentNode>> Children;

    TDocumentNode* Add(const QString& text, int image);
    int Level() const;
    int Row() const;
};

// Reports the rows placed so far of the rows there are.
using TTreeProgress = std::function<void(int done, int total)>;

// Builds the tree of the category from the database through the scratch
// table "MEMORY"."ORDERED"; the root's text is the category's caption.
std::unique_ptr<TDocumentNode> BuildDocumentTree(TDMGeneral& dm, std::int32_t category,
                                                 const TTreeProgress& progress = {});

// The tree as an item model of one column: the node's text (display), its
// picture and its level.
class TDocumentTreeModel final : public QAbstractItemModel {
public:
    enum Role { ImageRole = Qt::UserRole + 1, LevelRole };

    explicit TDocumentTreeModel(QObject* parent = nullptr);
    ~TDocumentTreeModel() override;

    // Puts the tree in place of the one held (nullptr: empty).
    void Reset(std::unique_ptr<TDocumentNode> root);
    const TDocumentNode* Root() const { return root_.get(); }
    const TDocumentNode* Node(const QModelIndex& index) const;
    QModelIndex IndexOf(const TDocumentNode* node) const;
    // Takes the node and what lies under it out of the tree.
    void RemoveNode(const QModelIndex& index);
    // Adds a last child to the node; its index (invalid without a node).
    QModelIndex AddNode(const QModelIndex& parent, const QString& text, int image);
    // The texts of the tree, one line a node indented two blanks a level
    // (for reading a tree at a glance, in tests and logs).
    QStringList Outline() const;

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

private:
    std::unique_ptr<TDocumentNode> root_;
};
