// The main window's document tree and single-document reads, without a
// window: the tree of each category from the delivered library plus two
// businesses' documents, an industry package's templates and libraries, the
// document a node stands for, and the overview and Assistance Centre pages.
#include "AppTestSupport.h"

#include "AppSchema.h"
#include "DocumentLookup.h"
#include "DocumentTree.h"
#include "UiText.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Both businesses keep their rows in the same tables, told apart by this value. A test plays the
// other business by assigning TheirABN to Context.BusinessABN, without a restart.
const char* const MyABN = "11 111 111 111";
const char* const TheirABN = "22 222 222 222";

// Rows that must exist when the program starts go in through a probe on the database file; the
// package's rows go in later through the running data module. Tests then read the tree as indented
// lines, through Tree and Branch, or node by node through the model's indexes. Expected lists show
// the nesting as leading spaces, two for a level.
class DocumentTreeTest : public TCoreFixture {
protected:
    // The order matters: the rows are written and the probe is closed before Start, because Start
    // picks the current business from what the file then holds.
    void SetUp() override
    {
        Seed();
        TDatabaseProbe probe(DatabaseFile());
        probe.Exec("DROP TABLE Install");
        // The first element fixes the pair type, so the second can be bare braces.
        // CompaniesSelected becomes 1 for "Mine" and 0 for "Theirs", and the check after Start
        // expects the selected one to be current.
        for (const auto& [abn, name] : {std::pair{MyABN, "Mine"}, {TheirABN, "Theirs"}})
            probe.Exec("INSERT INTO Companies (CompaniesABN, CompaniesName, CompaniesSelected) VALUES (:ABN, :Name, "
                       ":Selected)",
                       {TSqlParam::Text("ABN", abn), TSqlParam::Text("Name", name),
                        TSqlParam::Integer("Selected", std::string(name) == "Mine")});
        // A subcategory without a template.
        probe.Exec("INSERT INTO SubCategories VALUES (31, 'Empty Shelf', 'MOT')");
        AddCompanyDocument(probe, MyABN, 111, "AF: Mine", "mine");
        AddCompanyDocument(probe, TheirABN, 111, "AF: Theirs", "theirs");
        // Both businesses have a document of this name, and theirs is stored first. A lookup by
        // name alone could return the text "theirs", which the checks on "AF: Shared" would show.
        AddCompanyDocument(probe, TheirABN, 111, "AF: Shared", "theirs");
        AddCompanyDocument(probe, MyABN, 111, "AF: Shared", "mine");
        AddCompanyDocument(probe, MyABN, 251, "SR: Offer", "offer");
        probe.Database.Close();
        Start();
        // A fatal failure in SetUp keeps the test body from running, so no test goes on with the
        // wrong business.
        ASSERT_EQ(Context.BusinessABN, MyABN);
        CreateOrderedTable(*DM);
    }

    // The number ties a document to its template: 111 puts it under "111 Application Form". The
    // text is stored as RtfText(text), so a test compares what it reads with RtfText of the same
    // words.
    static void AddCompanyDocument(TDatabaseProbe& probe, const char* abn, int number, const std::string& name,
                                   const std::string& text)
    {
        probe.Exec("INSERT INTO UserDocs (UserDocsABN, UserDocsNumber, UserDocsName, UserDocsText) VALUES (:ABN, "
                   ":Number, :Name, :Text)",
                   {TSqlParam::Text("ABN", abn), TSqlParam::Integer("Number", number), TSqlParam::Text("Name", name),
                    TSqlParam::Memo("Text", RtfText(text))});
    }

    // An industry package for `abn` with a template of number 112 and
    // libraries under subcategory 1.
    void InstallIndustryPackage(const char* abn)
    {
        CreatePackageTables(*DM);
        DM->ExecSQLText(DM->qryTemp, "INSERT INTO Industries (IndustryABN, IndustryName, IndustryType) VALUES (:ABN, "
                                     "'Hospitality', '0')",
                        {TSqlParam::Text("ABN", abn)});
        // 112 is also the number of a delivered template in the same subcategory. The tree then
        // shows this name where "112 Internal Vacancy Notice" stood, and FindShownDocument returns
        // the false SavePDF stored here.
        DM->ExecSQLText(DM->qryTemp,
                        "INSERT INTO IndustryMasterDocs (IndMasterDocsABN, IndMasterDocsSubCategoryID, "
                        "IndMasterDocsNumber, IndMasterDocsType, IndMasterDocsName, IndMasterDocsText, "
                        "IndMasterDocsSavePDF) VALUES (:ABN, 1, 112, 'M', '112 Kitchen Vacancy Notice', :Text, :PDF)",
                        {TSqlParam::Text("ABN", abn), TSqlParam::Memo("Text", RtfText("kitchen vacancy")),
                         TSqlParam::Boolean("PDF", false)});
        // One page reached in two ways: by its name through ReadOverviewPage and by 4112 through
        // ReadAssistancePage. The package brings no other page, so the remaining numbers still
        // give the delivered ones.
        DM->ExecSQLText(DM->qryTemp,
                        "INSERT INTO IndustryInfoDocs (IndInfoDocsABN, IndInfoDocsNumber, IndInfoDocsName, "
                        "IndInfoDocsText) VALUES (:ABN, 4112, 'Recruiting Staff', :Text)",
                        {TSqlParam::Text("ABN", abn), TSqlParam::Memo("Text", RtfText("kitchen overview"))});
        // The first library is numbered 0.
        const std::vector<std::tuple<int, const char*, const char*>> libraries{
            {0, "Kitchen", "Kitchen Roster"}, {0, "Kitchen", "Kitchen Rules"}, {5, "Bar", "Bar Roster"}};
        // Rows with the same library name end up under one library node: "Kitchen" gets two
        // documents, "Bar" one. The text of a document is its own name, so a read shows which row
        // was found.
        for (const auto& [number, library, name] : libraries)
            DM->ExecSQLText(DM->qryTemp,
                            "INSERT INTO Libraries (LibABN, LibSubCategoryID, LibDocNumber, LibDocLibName, "
                            "LibDocName, LibDocText) VALUES (:ABN, 1, :Number, :Library, :Name, :Text)",
                            {TSqlParam::Text("ABN", abn), TSqlParam::Integer("Number", number),
                             TSqlParam::Text("Library", library), TSqlParam::Text("Name", name),
                             TSqlParam::Memo("Text", RtfText(name))});
    }

    // Builds the tree anew on each call, so a change of Context.BusinessABN or of the tables shows
    // in the next one. The category stands at the margin.
    QStringList Tree(int category)
    {
        TDocumentTreeModel model;
        model.Reset(BuildDocumentTree(*DM, category));
        return model.Outline();
    }

    // The lines of the tree from `first` up to the next line of the same indent.
    static QStringList Branch(const QStringList& tree, const QString& first)
    {
        // The indent is the length lost by trimming. For "  Recruitment Forms" it is 2: "    111
        // Application Form" has 4 and is taken, "  Interview Guides" has 2 and ends the branch. A
        // line that is not found gives an empty list, so the comparison fails.
        const qsizetype at = tree.indexOf(first);
        if (at < 0)
            return {};
        const qsizetype indent = first.size() - first.trimmed().size();
        QStringList branch{first};
        for (qsizetype i = at + 1; i < tree.size(); ++i) {
            // A node with an empty caption is a line of four spaces that trims to nothing. Its
            // indent is therefore 4, and it stays in a branch that starts at 2.
            if (tree[i].size() - tree[i].trimmed().size() <= indent)
                break;
            branch << tree[i];
        }
        return branch;
    }
};

// A number without a category of its own falls back to the flowcharts instead of failing: 8, 9 and
// -3 give the same row as 1. For flowcharts the caption and the name of the overview page differ,
// so one cannot stand in for the other.
TEST(DocumentCategories, CodesCaptionsAndOverviewPages)
{
    const std::vector<std::tuple<int, std::string, std::string, std::string>> table{
        {1, "FCH", "My Flowcharts", "Flow Charts"},
        {2, "REC", "Recruiting Staff", "Recruiting Staff"},
        {3, "STS", "Starting Staff", "Starting Staff"},
        {4, "INF", "Staff Information", "Staff Information"},
        {5, "PER", "Staff Performance", "Staff Performance"},
        {6, "MOT", "Motivational Tools", "Motivational Tools"},
        {7, "REP", "Business Reports", "Business Reports"},
        {8, "FCH", "My Flowcharts", "Flow Charts"},
        {9, "FCH", "My Flowcharts", "Flow Charts"},
        {-3, "FCH", "My Flowcharts", "Flow Charts"}};
    for (const auto& [number, code, caption, overview] : table) {
        EXPECT_EQ(CategoryCode(number), code) << number;
        EXPECT_EQ(DocumentCategory(number).Caption, caption) << number;
        EXPECT_EQ(DocumentCategory(number).OverviewPage, overview) << number;
    }
}

// Templates are sorted by number within their subcategory, and documents hang under the template
// of their number. "AF: Shared" has two rows but shows once, as the other business's row is left
// out along with "AF: Theirs".
TEST_F(DocumentTreeTest, RecruitingTreeListsTemplatesByNumberAndOnlyThisBusinessesDocuments)
{
    EXPECT_EQ(Tree(2), (QStringList{"Recruiting Staff",
                                    "  Recruitment Forms",
                                    "    111 Application Form",
                                    "      AF: Mine",
                                    "      AF: Shared",
                                    "    112 Internal Vacancy Notice",
                                    "  Interview Guides",
                                    "    113 Staff Interview Guide",
                                    "    115 Management Interview Guide",
                                    "  Reference Checks",
                                    "    114 Staff Reference Check",
                                    "    116 Management Reference Check",
                                    "  Position Descriptions",
                                    "    123 Staff Position Description",
                                    "    124 Management Position Description"}));
    // The statements bind the business and the category; none carries them in its text.
    for (const TSqlStatement& statement : Statements)
        EXPECT_EQ(statement.Text.find(MyABN), std::string::npos) << statement.Text;
}

// A template can name two subcategories and then gets a node under both, as 213 does here. The
// second may belong to another category than the first, which brings 231 into this tree.
TEST_F(DocumentTreeTest, TemplateStandsUnderBothOfItsSubcategories)
{
    const QStringList performance = Tree(5);
    EXPECT_EQ(Branch(performance, "  Performance Reviews"),
              (QStringList{"  Performance Reviews", "    211 Staff Performance Review",
                           "    212 Management Performance Review", "    213 Performance Action Plan"}));
    // 213 by its second subcategory, 231 (a policy of "INF") by its second too.
    EXPECT_EQ(Branch(performance, "  Performance Counselling"),
              (QStringList{"  Performance Counselling", "    213 Performance Action Plan",
                           "    223 Employee Counselling Record", "    224 Written Warning", "    226 Meeting Agenda",
                           "    227 Meeting Minutes", "    231 Performance Management Policy"}));
    EXPECT_EQ(Branch(performance, "  Salary Review Process"),
              (QStringList{"  Salary Review Process", "    251 Salary Review Offer", "      SR: Offer"}));
    // Across categories: 123 under Position Descriptions (REC) and Starting Forms (STS).
    EXPECT_TRUE(Branch(Tree(3), "  Starting Forms").contains("    123 Staff Position Description"));
}

TEST_F(DocumentTreeTest, SubcategoryWithoutTemplatesKeepsOneEmptyNode)
{
    EXPECT_EQ(Branch(Tree(6), "  Empty Shelf"), (QStringList{"  Empty Shelf", "    "}));
}

TEST_F(DocumentTreeTest, FlowchartsAndAnyOtherNumberShowTheFlowchartCategory)
{
    const QStringList flowcharts{"My Flowcharts", "  My Business Flowcharts", "    500 My Flowchart"};
    EXPECT_EQ(Tree(8), flowcharts);
    EXPECT_EQ(Tree(1), flowcharts);
    EXPECT_EQ(Tree(42), flowcharts);
}

TEST_F(DocumentTreeTest, NodesCarryTheirLevelsAndPictures)
{
    TDocumentTreeModel model;
    model.Reset(BuildDocumentTree(*DM, 2));
    // Each index is row 0 of the one before: category, subcategory, template, company document.
    // This works because the first template of the first subcategory, 111, is one that has
    // documents.
    const QModelIndex root = model.index(0, 0);
    const QModelIndex sub = model.index(0, 0, root);
    const QModelIndex templ = model.index(0, 0, sub);
    const QModelIndex doc = model.index(0, 0, templ);
    const std::vector<std::tuple<QModelIndex, QString, int, int>> nodes{
        {root, "Recruiting Staff", 0, tiCategory},
        {sub, "Recruitment Forms", 1, tiSubcategory},
        {templ, "111 Application Form", 2, tiTemplate},
        {doc, "AF: Mine", 3, tiCompanyDocument}};
    for (const auto& [index, text, level, image] : nodes) {
        EXPECT_EQ(model.data(index).toString(), text);
        EXPECT_EQ(model.data(index, TDocumentTreeModel::LevelRole).toInt(), level) << text.toStdString();
        EXPECT_EQ(model.data(index, TDocumentTreeModel::ImageRole).toInt(), image) << text.toStdString();
    }
    EXPECT_EQ(model.parent(doc), templ);
    EXPECT_EQ(model.parent(sub), root);
    EXPECT_FALSE(model.parent(root).isValid());
    // Removing the node makes its index stale, so the children are asked for again through templ.
    // Two documents become one, and "AF: Shared" moves up to row 0.
    model.RemoveNode(doc);
    EXPECT_EQ(model.rowCount(templ), 1);
    EXPECT_EQ(model.data(model.index(0, 0, templ)).toString(), "AF: Shared");
}

TEST_F(DocumentTreeTest, IndustryPackageReplacesItsTemplateAndAddsItsLibraries)
{
    // Kitchen comes before Bar, against the alphabet: the libraries go by their number, 0 before
    // 5. Their folder stands ahead of the templates.
    InstallIndustryPackage(MyABN);
    EXPECT_EQ(Branch(Tree(2), "  Recruitment Forms"),
              (QStringList{"  Recruitment Forms", "    Recruitment Forms Library", "      Kitchen",
                           "        Kitchen Roster", "        Kitchen Rules", "      Bar", "        Bar Roster",
                           "    111 Application Form", "      AF: Mine", "      AF: Shared",
                           "    112 Kitchen Vacancy Notice"}));
    TDocumentTreeModel model;
    model.Reset(BuildDocumentTree(*DM, 2));
    // Read from the inside out: category, first subcategory, and that one's first child, which is
    // the library folder now that the package is installed. Without the package, template 111
    // would stand there.
    const QModelIndex folder = model.index(0, 0, model.index(0, 0, model.index(0, 0)));
    const QModelIndex library = model.index(0, 0, folder);
    EXPECT_EQ(model.data(folder, TDocumentTreeModel::ImageRole).toInt(), tiLibraryFolder);
    EXPECT_EQ(model.data(library, TDocumentTreeModel::ImageRole).toInt(), tiLibrary);
    EXPECT_EQ(model.data(model.index(0, 0, library), TDocumentTreeModel::LevelRole).toInt(), 4);

    // Another business's package changes nothing here.
    Context.BusinessABN = TheirABN;
    const QStringList theirs = Tree(2);
    Context.BusinessABN = MyABN;
    EXPECT_TRUE(theirs.contains("    112 Internal Vacancy Notice"));
    EXPECT_FALSE(theirs.contains("      AF: Mine"));
    EXPECT_FALSE(theirs.contains("    Recruitment Forms Library"));
}

TEST_F(DocumentTreeTest, ProgressCountsTheRowsPlaced)
{
    // The total counts templates, not nodes: the tree of category 2 has 8 templates, and neither
    // its four subcategories nor its two company documents add to it. The count runs from 1, for
    // the first row placed, up to 8.
    std::vector<std::pair<int, int>> calls;
    BuildDocumentTree(*DM, 2, [&](int done, int total) { calls.emplace_back(done, total); });
    ASSERT_EQ(calls.size(), 8u);
    EXPECT_EQ(calls.front(), std::make_pair(1, 8));
    EXPECT_EQ(calls.back(), std::make_pair(8, 8));
}

TEST_F(DocumentTreeTest, ShownDocumentByLevelAndName)
{
    struct TCase {
        int Level;
        std::string Name;
        bool Found;
        std::optional<std::int32_t> Number;
        bool SavePDF;
    };
    // The level chooses where the name is looked up: "AF: Mine" is found as a company document but
    // not as a template, and "111 Application Form" the other way round. A subcategory's level
    // stands for no document. The library document is not found because the package is installed
    // further down.
    const std::vector<TCase> cases{
        {dlTemplate, "111 Application Form", true, 111, true},
        {dlTemplate, "121 Letter of Offer - Wages", true, 121, false},
        {dlTemplate, "AF: Mine", false, {}, false},
        {dlCompanyDocument, "AF: Mine", true, 111, true},
        {dlCompanyDocument, "SR: Offer", true, 251, true},
        {dlCompanyDocument, "AF: Theirs", false, {}, false},
        {dlCompanyDocument, "111 Application Form", false, {}, false},
        {dlLibraryDocument, "Kitchen Roster", false, {}, false},
        {1, "Recruitment Forms", false, {}, false}};
    for (const TCase& c : cases) {
        const std::optional<TShownDocument> shown = FindShownDocument(*DM, c.Level, c.Name);
        ASSERT_EQ(shown.has_value(), c.Found) << c.Name;
        if (!shown)
            continue;
        EXPECT_EQ(shown->Number, c.Number) << c.Name;
        EXPECT_EQ(shown->SavePDF, c.SavePDF) << c.Name;
    }
    EXPECT_EQ(FindShownDocument(*DM, dlCompanyDocument, "AF: Shared")->Text, RtfText("mine"));

    InstallIndustryPackage(MyABN);
    const std::optional<TShownDocument> industry = FindShownDocument(*DM, dlTemplate, "112 Kitchen Vacancy Notice");
    ASSERT_TRUE(industry);
    EXPECT_EQ(industry->Text, RtfText("kitchen vacancy"));
    EXPECT_FALSE(industry->SavePDF);
    const std::optional<TShownDocument> library = FindShownDocument(*DM, dlLibraryDocument, "Kitchen Rules");
    ASSERT_TRUE(library);
    EXPECT_EQ(library->Text, RtfText("Kitchen Rules"));
    EXPECT_TRUE(library->SavePDF);
    EXPECT_FALSE(FindShownDocument(*DM, dlCompanyDocument, "Kitchen"));
}

TEST_F(DocumentTreeTest, DeletingTouchesTheCurrentBusinessesRowOnly)
{
    EXPECT_FALSE(FindCompanyDocument(*DM, "AF: Theirs"));
    // The delete goes by the row's id. Two businesses share the name, so the id has to come from
    // FindCompanyDocument, which looks among the current business's rows and therefore does not
    // find "AF: Theirs".
    const std::optional<TCompanyDocumentRow> row = FindCompanyDocument(*DM, "AF: Shared");
    ASSERT_TRUE(row);
    DeleteCompanyDocument(*DM, row->Id);
    EXPECT_FALSE(FindCompanyDocument(*DM, "AF: Shared"));
    EXPECT_FALSE(FindShownDocument(*DM, dlCompanyDocument, "AF: Shared"));
    Context.BusinessABN = TheirABN;
    EXPECT_TRUE(FindCompanyDocument(*DM, "AF: Shared"));
}

TEST_F(DocumentTreeTest, OverviewAndAssistancePagesPreferTheBusinessesPackage)
{
    const std::optional<std::string> overview = ReadOverviewPage(*DM, "Recruiting Staff");
    ASSERT_TRUE(overview);
    EXPECT_NE(overview->find("rtf"), std::string::npos);
    EXPECT_FALSE(ReadOverviewPage(*DM, "No such page"));
    for (int number = 4112; number <= 4118; ++number)
        EXPECT_TRUE(ReadAssistancePage(*DM, number)) << number;
    EXPECT_FALSE(ReadAssistancePage(*DM, 4119));

    InstallIndustryPackage(MyABN);
    EXPECT_EQ(ReadOverviewPage(*DM, "Recruiting Staff"), RtfText("kitchen overview"));
    // The fallback works page by page: 4112 now comes from the package, while 4113, which the
    // package lacks, is still the delivered page.
    EXPECT_EQ(ReadAssistancePage(*DM, 4112), RtfText("kitchen overview"));
    EXPECT_NE(ReadAssistancePage(*DM, 4113), RtfText("kitchen overview"));
    Context.BusinessABN = TheirABN;
    EXPECT_EQ(ReadOverviewPage(*DM, "Recruiting Staff"), overview);
}

} // namespace
