#include "DocTestSupport.h"
#include "PageRenderer.h"
#include "RtfReader.h"
#include "RtfWriter.h"
#include "WPDocument.h"

#include <gtest/gtest.h>

#include <QTextBlock>
#include <QTextTable>

namespace {

// A letter with fields in the body, in a table cell and in the header; one
// name twice, names that share a beginning, and a field the merge does not know.
const char* kLetter =
    "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Arial;}}"
    "{\\header\\pard\\qc {\\field{\\*\\fldinst MERGEFIELD abn}{\\fldrslt ABN}}\\par}"
    "\\pard {\\b {\\field{\\*\\fldinst MERGEFIELD BUSINESSNAME}{\\fldrslt Business}}}\\par"
    "\\pard Date: {\\field{\\*\\fldinst MERGEFIELD EdtTodayDate}{\\fldrslt today}} / "
    "{\\field{\\*\\fldinst MERGEFIELD Edt}{\\fldrslt x}}\\par"
    "\\trowd\\cellx3000\\cellx6000\\pard\\intbl Registered:\\cell\\pard\\intbl "
    "{\\field{\\*\\fldinst MERGEFIELD ABN}{\\fldrslt ABN}}\\cell\\row"
    "\\pard Dear {\\field{\\*\\fldinst MERGEFIELD EdtDear}{\\fldrslt name}}, "
    "signed for {\\field{\\*\\fldinst MERGEFIELD BusinessName}{\\fldrslt Business}}."
    " {\\field{\\*\\fldinst MERGEFIELD Unknown}{\\fldrslt keep me}}\\par}";

class MergeFields : public ::testing::Test {
protected:
    void SetUp() override
    {
        doctest::EnsureApp();
        ui::LoadDocument(doc, kLetter);
    }
    QStringList Names() const
    {
        QStringList names;
        for (const ui::FieldInfo& f : doc.Fields())
            names << f.Name + "=" + f.Text;
        return names;
    }
    ui::WPDocument doc;
};

TEST_F(MergeFields, AreListedInOrderBodyFirstAndFoundWithoutRegardToCase)
{
    EXPECT_EQ(Names(), (QStringList{"BUSINESSNAME=Business", "EdtTodayDate=today", "Edt=x", "ABN=ABN", "EdtDear=name",
                                    "BusinessName=Business", "Unknown=keep me", "abn=ABN"}));
    const auto found = doc.FindField("businessNAME");
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->Name, "BUSINESSNAME"); // as the document spells it
    EXPECT_EQ(found->Part, doc.Body());
    EXPECT_FALSE(doc.FindField("Business").has_value()); // names match whole
    EXPECT_FALSE(doc.FindField("").has_value());
    // A field in a table cell is found in the body; one only in the header there.
    EXPECT_EQ(doc.FindField("abn")->Text, "ABN");
    EXPECT_NE(doc.FindField("abn")->Position, 0);
}

TEST_F(MergeFields, ReplaceFillsTheFirstFieldOfTheNameAndKeepsItAField)
{
    // "Edt" never fills "EdtTodayDate"; a field named "edt" is filled whatever its case.
    ASSERT_TRUE(doc.ReplaceField("EDT", "1/02/2027"));
    EXPECT_EQ(doc.FindField("Edt")->Text, "1/02/2027");
    EXPECT_EQ(doc.FindField("EdtTodayDate")->Text, "today");

    // Only the first of two fields of one name; the other keeps its text.
    ASSERT_TRUE(doc.ReplaceField("businessname", "Acme Pty Ltd"));
    EXPECT_EQ(Names().mid(0, 1), QStringList{"BUSINESSNAME=Acme Pty Ltd"});
    EXPECT_EQ(Names()[5], "BusinessName=Business");
    // The field keeps the character format it had.
    const auto f = doc.FindField("BUSINESSNAME");
    QTextCursor c(f->Part);
    c.setPosition(f->Position + 1);
    EXPECT_EQ(c.charFormat().fontWeight(), QFont::Bold);

    // The field stays in place under its name: a later merge fills it again,
    // also after it was emptied.
    ASSERT_TRUE(doc.ReplaceField("BUSINESSNAME", ""));
    EXPECT_EQ(doc.FindField("BUSINESSNAME")->Text, "");
    ASSERT_TRUE(doc.ReplaceField("BUSINESSNAME", "Second"));
    EXPECT_EQ(doc.FindField("BUSINESSNAME")->Text, "Second");
    EXPECT_EQ(doc.Fields().size(), 8u);

    // Lines of a memo stay inside the field's paragraph.
    const int blocks = doc.Body()->blockCount();
    ASSERT_TRUE(doc.ReplaceField("EdtDear", "Tools\r\tCar"));
    EXPECT_EQ(doc.FindField("EdtDear")->Text, "Tools\r\tCar");
    EXPECT_EQ(doc.Body()->blockCount(), blocks);

    EXPECT_FALSE(doc.ReplaceField("NoSuchField", "x"));
    EXPECT_EQ(doc.Fields().size(), 8u);
}

TEST_F(MergeFields, MergeAllFillsEveryFieldOfAKnownNameInBodyTablesAndHeaders)
{
    int asked = 0;
    auto business = [&](const QString& name) -> std::optional<QString> {
        ++asked;
        if (name.compare("BUSINESSNAME", Qt::CaseInsensitive) == 0)
            return QStringLiteral("Acme Pty Ltd");
        if (name.compare("ABN", Qt::CaseInsensitive) == 0)
            return QStringLiteral("ABN 12 345 678 901");
        return std::nullopt;
    };
    EXPECT_EQ(doc.MergeAll(business), 4);
    EXPECT_EQ(asked, 8);
    EXPECT_EQ(Names(), (QStringList{"BUSINESSNAME=Acme Pty Ltd", "EdtTodayDate=today", "Edt=x", "ABN=ABN 12 345 678 901",
                                    "EdtDear=name", "BusinessName=Acme Pty Ltd", "Unknown=keep me",
                                    "abn=ABN 12 345 678 901"}));
    auto* table = qobject_cast<QTextTable*>(doc.Body()->rootFrame()->childFrames().value(0));
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->cellAt(0, 1).firstCursorPosition().block().text(), "ABN 12 345 678 901");
    EXPECT_EQ(doc.FirstHeader()->toPlainText(), "ABN 12 345 678 901");

    // Fields already holding their values are left alone: nothing changes.
    const int revision = doc.Body()->revision();
    EXPECT_EQ(doc.MergeAll(business), 0);
    EXPECT_EQ(doc.Body()->revision(), revision);

    // Merged fields are still fields after saving and loading.
    ui::WPDocument back;
    ui::LoadDocument(back, ui::WriteRtf(doc));
    EXPECT_EQ(QStringList{doctest::Describe(back)}, QStringList{doctest::Describe(doc)});
    EXPECT_EQ(back.FindField("abn")->Text, "ABN 12 345 678 901");
    EXPECT_TRUE(back.ReplaceField("abn", "ABN 0"));
    EXPECT_EQ(back.FindField("ABN")->Text, "ABN 0");
}

TEST(MergeFieldsAtScale, FiveThousandFieldsInOneParagraphMergeAndPrint)
{
    // A hostile template: one paragraph of fields, in the body and the footer.
    doctest::EnsureApp();
    std::string fields;
    for (int k = 0; k < 5000; ++k)
        fields += "{\\field{\\*\\fldinst MERGEFIELD ABN}{\\fldrslt x}} "
                  "{\\field{\\*\\fldinst PAGE}{\\fldrslt 9}} ";
    ui::WPDocument doc;
    ui::LoadDocument(doc, "{\\rtf1{\\footer " + fields + "}\\pard " + fields + "\\par}");
    // Each field is filled in place, with no layout of the paragraph per field.
    EXPECT_EQ(doc.MergeAll([](const QString&) { return std::optional<QString>("ABN 1"); }), 10000);
    const ui::PageRenderer pages(doc);
    EXPECT_EQ(pages.FooterText(0).count("ABN 1"), 5000);
    EXPECT_EQ(pages.FooterText(0).count("ABN 1 1 "), 5000); // each merge field, then page 1
}

TEST_F(MergeFields, TheFirstHeaderIsReplacedByAnotherDocumentsFirstHeader)
{
    ui::WPDocument other;
    ui::LoadDocument(other, "{\\rtf1{\\footer\\pard Foot\\par}{\\header\\pard\\qr {\\b Letterhead} "
                         "{\\field{\\*\\fldinst MERGEFIELD BUSINESSNAME}{\\fldrslt B}}\\par}\\pard Body\\par}");
    ui::ReplaceFirstHeader(doc, ui::FirstHeaderRtf(other));
    ASSERT_NE(doc.FirstHeader(), nullptr);
    EXPECT_EQ(doc.FirstHeader()->toPlainText(), "Letterhead B");
    EXPECT_EQ(doc.FirstHeader()->begin().blockFormat().alignment() & Qt::AlignHorizontal_Mask, Qt::AlignRight);
    EXPECT_EQ(doc.HeadersFooters().size(), 1u);
    EXPECT_EQ(doc.Fields().back().Name, "BUSINESSNAME");
    EXPECT_EQ(doc.Fields().back().Part, doc.FirstHeader());

    // A document without a header gains one; the body is untouched.
    ui::WPDocument plain;
    ui::LoadDocument(plain, "Just text");
    ui::ReplaceFirstHeader(plain, ui::FirstHeaderRtf(other));
    EXPECT_EQ(plain.FirstHeader()->toPlainText(), "Letterhead B");
    EXPECT_EQ(plain.PlainText(), "Just text");
    EXPECT_EQ(doctest::Load(ui::WriteRtf(plain))->FirstHeader()->toPlainText(), "Letterhead B");
}

} // namespace
