// The export and import dialog and the import of a foreign document, in the
// started program: two documents exported and imported into another
// business with their names renamed where taken, a file that is no export
// refused with the main database open, and a converted file stored under
// its template with the header of the document shown.
#include "ShellTestSupport.h"

#include "DM1.h"
#include "RtfReader.h"
#include "RtfWriter.h"
#include "UiText.h"
#include "WordFileTestSupport.h"
#include "frmExportDocs.h"
#include "frmImportDoc.h"

#include <QBuffer>
#include <QComboBox>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTableView>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTimer>
#include <QToolButton>
#include <QUrl>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

// The business the documents are imported into. Its number has to differ from the one the program
// starts with, or the tests could not tell the two sets of documents apart.
constexpr const char* OtherAbn = "33 333 333 333";

class DocumentExchangeWindowsTest : public TProgramFixture {
protected:
    // The first run has to be completed before the program can be started with its database. A
    // fatal failure here makes gtest skip the test's body, so DM is set whenever a test runs.
    void SetUp() override
    {
        FirstRun();
        ASSERT_TRUE(Start());
        DM = App->DMGeneral();
    }

    // Writes the row with SQL, past the program's own handling of taken names, so a test can give
    // two businesses a document of the same name. The document's text is made from its name.
    void AddCompanyDocument(const std::string& abn, const std::string& name, int number)
    {
        DM->ExecSQLText(DM->qryTemp,
                        "INSERT INTO UserDocs (UserDocsABN, UserDocsNumber, UserDocsName, UserDocsText) VALUES "
                        "(:ABN, :Number, :Name, :Text)",
                        {TSqlParam::Text("ABN", abn), TSqlParam::Integer("Number", number),
                         TSqlParam::Text("Name", name), TSqlParam::Memo("Text", RtfText(name))});
    }

    // Sorted by name, so the results can be compared with fixed lists whatever order the rows were
    // stored in. qryTemp is shared with the other helpers and is closed again before returning.
    std::vector<std::string> Names(const std::string& abn)
    {
        DM->ReopenQuery(DM->qryTemp, "SELECT UserDocsName FROM UserDocs WHERE UserDocsABN=:ABN ORDER BY UserDocsName",
                        {TSqlParam::Text("ABN", abn)});
        std::vector<std::string> names;
        for (; !DM->qryTemp.Eof(); DM->qryTemp.Next())
            names.push_back(DM->qryTemp.FieldByName("UserDocsName").AsString());
        DM->qryTemp.Close();
        return names;
    }

    // Makes another business current, as the company selection does.
    void SwitchBusiness()
    {
        DM->ExecSQLText(DM->qryTemp, "INSERT INTO Companies (CompaniesABN, CompaniesName, CompaniesSelected) VALUES "
                                     "(:ABN, 'Other Pty Ltd', 0)",
                        {TSqlParam::Text("ABN", OtherAbn)});
        // The context names the new business before the document tables are opened again; the
        // query opened earlier would go on showing the former business's documents.
        App->Context().BusinessABN = OtherAbn;
        App->Context().BusinessName = "Other Pty Ltd";
        DM->qryUserDocs.Close();
        DM->OpenDocumentTables();
    }

    // An unknown name fails the test without stopping it, as ADD_FAILURE is not fatal, and 0 is
    // returned in its place. The index holds only for the category shown at the moment, because
    // Rows() follows the filter.
    int RowOf(const TExportDocs& dialog, const std::string& name)
    {
        for (std::size_t i = 0; i < dialog.Rows().size(); ++i)
            if (dialog.Rows()[i].Name == name)
                return int(i);
        ADD_FAILURE() << name;
        return 0;
    }

    // Borrowed from App and not owned here; it is valid once SetUp has started the program.
    TDMGeneral* DM = nullptr;
};

TEST_F(DocumentExchangeWindowsTest, TwoDocumentsExportedAndImportedIntoAnotherBusinessWithClashingNamesRenamed)
{
    const std::string mine = App->Context().BusinessABN;
    // Both names are needed for the renaming later: with "LOO: Jane" and "LOO: Jane1" taken, the
    // next free name is "LOO: Jane2".
    AddCompanyDocument(mine, "LOO: Jane", 121);
    AddCompanyDocument(mine, "LOO: Jane1", 121);
    AddCompanyDocument(mine, "AF:  Bob", 111);
    AddCompanyDocument(mine, "SR: Review", 251);
    const QString file = QString::fromStdString(Dir.Path("home/docs.zxd"));

    // The answer is queued before the dialog opens. The first click on Export, with nothing
    // marked, must leave it unused, which the empty Asked list shows.
    Fakes.FileDialogs.Answer(file);
    // Only registers the callback; it runs when actExportExecute opens the dialog, so its checks
    // happen inside that call.
    Fakes.Modal.Expect<TExportDocs>([&](TExportDocs& dialog) {
        EXPECT_EQ(dialog.windowTitle(), "Export Tessaline Docs");
        EXPECT_EQ(dialog.butExecute->text(), "Export");
        EXPECT_EQ(dialog.cmbCat->currentText(), "[ALL]");
        ASSERT_EQ(dialog.qryDocs->rowCount(), 4);
        EXPECT_EQ(dialog.qryDocs->horizontalHeaderItem(1)->text(), "Sub Category");
        // Nothing marked: nothing happens.
        dialog.butExecute->click();
        EXPECT_TRUE(Fakes.FileDialogs.Asked.empty());
        // Qt emits activated only for a choice made by the user, so the test calls the handler
        // itself after setting the box.
        dialog.cmbCat->setCurrentText(QStringLiteral("Staff Performance"));
        dialog.cmbCatChange();
        ASSERT_EQ(dialog.Rows().size(), 1u);
        EXPECT_EQ(dialog.Rows()[0].Name, "SR: Review");
        // Back to [ALL], because the two documents to be marked are not in the Staff Performance
        // list and RowOf would not find them.
        dialog.cmbCat->setCurrentIndex(0);
        dialog.cmbCatChange();
        dialog.SetMarked(RowOf(dialog, "LOO: Jane"), true);
        dialog.SetMarked(RowOf(dialog, "AF:  Bob"), true);
        EXPECT_TRUE(SaveScreenshot(dialog.grab().toImage(), "export-documents"));
        dialog.butExecute->click();
        // A finished export clears the marks, so another click would not write the same documents
        // again.
        EXPECT_TRUE(dialog.MarkedIds().empty());
        dialog.suiButton1->click();
    });
    actExportExecute(App->Context(), *DM, Services);
    EXPECT_EQ(MessageTexts(), std::vector<std::string>{"Exporting process finished."});
    EXPECT_EQ(Fakes.FileDialogs.Asked.at(0).Request.Title, "Select the Export File");
    EXPECT_TRUE(Fakes.FileDialogs.Asked.at(0).Request.OverwritePrompt);

    // Only after the export, so the file holds documents of the first business and the import goes
    // into the second.
    SwitchBusiness();
    // Creates the clash in the receiving business itself. "LOO: Jane" arrives as "LOO: Jane2",
    // since "LOO: Jane1" is taken by the exporter, and "AF:  Bob" arrives as "AF:  Bob1".
    AddCompanyDocument(OtherAbn, "LOO: Jane", 121);
    // A file that is not an export is refused and the main database stays open.
    const std::string text = Dir.Path("home/notes.zxd");
    // The temporary stream is closed at the end of the statement, so the text is on disk before
    // the dialog opens it.
    std::ofstream(text) << "Not a database.";
    // Answers are used in the order given: the first Open gets the text file, the second the real
    // export.
    Fakes.FileDialogs.Answer(QString::fromStdString(text));
    Fakes.FileDialogs.Answer(file);
    Fakes.Modal.Expect<TExportDocs>([&](TExportDocs& dialog) {
        EXPECT_EQ(dialog.windowTitle(), "Import Tessaline Documents");
        EXPECT_EQ(dialog.butExecute->text(), "Open");
        EXPECT_FALSE(dialog.dbgExport->isEnabled());
        EXPECT_FALSE(dialog.butSelAll->isEnabled());
        dialog.butExecute->click();
        // One button has two tasks, and its caption tells which comes next. After a refused file
        // it has to stay at "Open", as there is nothing to import.
        EXPECT_EQ(dialog.butExecute->text(), "Open");
        EXPECT_TRUE(DM->DB.Connected());
        EXPECT_TRUE(DM->qryUserDocs.Active());
        EXPECT_EQ(Fakes.Messages.Shown.back().Icon, ui::TMessageIcon::Stop);

        dialog.butExecute->click();
        EXPECT_EQ(dialog.butExecute->text(), "Import");
        EXPECT_TRUE(dialog.dbgExport->isEnabled());
        ASSERT_EQ(dialog.qryDocs->rowCount(), 2);
        EXPECT_TRUE(SaveScreenshot(dialog.grab().toImage(), "import-documents"));
        dialog.butExecute->click(); // nothing marked
        // Until now nothing was marked, so the click before this one only brought the request to
        // select files.
        dialog.butSelAll->click();
        // Answering No stores nothing and keeps the marks: the next click asks the same question
        // again without anything being marked anew.
        Fakes.Messages.Answer(ui::mrNo);
        dialog.butExecute->click();
        EXPECT_EQ(Names(OtherAbn), std::vector<std::string>{"LOO: Jane"});
        Fakes.Messages.Answer(ui::mrYes);
        dialog.butExecute->click();
        // After the import the dialog is back in its first state, with the list disabled until
        // another file is opened.
        EXPECT_EQ(dialog.butExecute->text(), "Open");
        EXPECT_FALSE(dialog.dbgExport->isEnabled());
        dialog.suiButton1->click();
    });
    // The callback is how the caller learns that its document tree is out of date; the import has
    // to call it once documents were added.
    bool treeRebuilt = false;
    actImportExecute(App->Context(), *DM, Services, [&] { treeRebuilt = true; });
    EXPECT_TRUE(treeRebuilt);
    const std::vector<std::string> messages = MessageTexts();
    // Seven in all: the end of the export, the refusal of the text file, and the five compared
    // below. The comparison skips the first two, hence begin() + 2.
    ASSERT_EQ(messages.size(), 7u);
    EXPECT_EQ(std::vector<std::string>(messages.begin() + 2, messages.end()),
              (std::vector<std::string>{"File opened. Select the documents to add to the database and press Import",
                                        "Please select the files to import.",
                                        "Import selected files into current database?",
                                        "Import selected files into current database?",
                                        "Importing process finished."}));
    EXPECT_EQ(Fakes.FileDialogs.Asked.at(1).Request.Title, "Selecte the Tessaline Documents file");
    // Names of every business are taken: the exporter still holds both, and "LOO: Jane1" too.
    EXPECT_EQ(Names(OtherAbn), (std::vector<std::string>{"AF:  Bob1", "LOO: Jane", "LOO: Jane2"}));
    // The import only adds rows to the current business; the four documents of the first one are
    // still there under their names.
    EXPECT_EQ(Names(mine).size(), 4u);
    EXPECT_TRUE(DM->DB.TableExists("Staff"));
}

// The paragraphs of a document's body.
QStringList Paragraphs(const ui::WPDocument& document)
{
    QStringList paragraphs;
    for (QTextBlock block = document.Body()->begin(); block.isValid(); block = block.next())
        paragraphs << block.text();
    // Only blank paragraphs at the end are dropped, so a conversion may add some there without
    // failing the comparison; blank ones in between stay in the list. A document without text
    // gives an empty list.
    while (!paragraphs.isEmpty() && paragraphs.back().isEmpty())
        paragraphs.removeLast();
    return paragraphs;
}

class ImportDocTest : public DocumentExchangeWindowsTest {
protected:
    // Written in binary mode, so the bytes of a Word or zip file reach the disk unchanged. The
    // name matters too: the dialog proposes it, without its extension, as the name of the
    // document.
    QString File(const char* name, const std::string& content)
    {
        const std::string path = Dir.Path(std::string("home/") + name);
        std::ofstream(path, std::ios::binary) << content;
        return QString::fromStdString(path);
    }
};

TEST_F(ImportDocTest, AConvertedFileIsStoredUnderTheTemplateWithTheShownDocumentsHeader)
{
    // Passed to the import by address, so it has to live until the call returns. Its header is the
    // one the stored document must carry.
    ui::WPDocument shown;
    ui::LoadDocument(shown, "{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}{\\header \\f0 Harbour letterhead\\par}\\f0 Shown "
                            "template\\par}");
    // Has a header of its own, so the test can tell replacing the header from merely filling an
    // empty one.
    const QString rtf = File("offer.rtf", "{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}{\\header \\f0 Their own header\\par}"
                                          "\\f0 Written elsewhere\\par}");
    // A Word file, converted by a stand-in for the converter.
    const QString doc = File("memo.doc", WordLikeBytes("Word bytes"));
    // The backslashes are reduced twice: four in the source are two in the script, and the shell's
    // printf turns those into the single one that RTF needs.
    const std::string script = WriteConverterScript(
        Dir.Path("home/converter.sh"), "printf '{\\\\rtf1\\\\ansi Memo from Word\\\\par}' > \"$OUT/document.rtf\"");
    // Carries the extension of a Word file but only the letter x as content, so it has to be
    // refused for what it holds and not for its name.
    const QString unreadable = File("broken.doc", std::string(2048, 'x'));

    // One answer for each of the three clicks on Open, in order: cancelled, the unreadable file,
    // the RTF file.
    Fakes.FileDialogs.Answer(std::nullopt);
    Fakes.FileDialogs.Answer(unreadable);
    Fakes.FileDialogs.Answer(rtf);
    Fakes.Modal.Expect<TImportDoc>([&](TImportDoc& dialog) {
        EXPECT_EQ(dialog.windowTitle(), "Import Custom Document into Tessaline Database");
        EXPECT_EQ(dialog.lblMaster->text(), "121 Letter of Offer - Wages");
        EXPECT_EQ(dialog.edtFile->text(), "Use Open button to select the document to import  ->");
        EXPECT_FALSE(dialog.butOK->isEnabled());
        dialog.butOpenFile->click(); // cancelled
        EXPECT_FALSE(dialog.butOK->isEnabled());
        dialog.butOpenFile->click(); // not a Word file
        EXPECT_FALSE(dialog.butOK->isEnabled());
        EXPECT_EQ(MessageTexts().back(),
                  "Cannot convert selected document into Tessaline format.\n\"broken.doc\" is not a Word document.");
        dialog.butOpenFile->click();
        ASSERT_TRUE(dialog.butOK->isEnabled());
        // Proposed from "offer.rtf"; the prefix "LOO:" is not shown here and appears only in the
        // stored name.
        EXPECT_EQ(dialog.edtName->text(), "offer");
        // The header comes from the document passed in as shown, although the file brought its
        // own.
        EXPECT_EQ(dialog.wpFile.FirstHeader()->toPlainText().trimmed(), "Harbour letterhead");
        EXPECT_TRUE(SaveScreenshot(dialog.grab().toImage(), "import-foreign-document"));
        // No must leave the dialog open with the name kept, so the user can change something and
        // press OK again.
        Fakes.Messages.Answer(ui::mrNo);
        dialog.butOK->click();
        EXPECT_TRUE(dialog.isVisible());
        EXPECT_EQ(dialog.edtName->text(), "offer");
        Fakes.Messages.Answer(ui::mrYes);
        dialog.butOK->click();
        EXPECT_FALSE(dialog.isVisible());
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
    });
    bool treeRebuilt = false;
    actImportDocExecute(App->Context(), *DM, Services, QStringLiteral("Letters of Offer"),
                        QStringLiteral("121 Letter of Offer - Wages"), &shown, [&] { treeRebuilt = true; });
    EXPECT_TRUE(treeRebuilt);
    // Reads the database file and not the program's open tables, so the checks see what was really
    // stored.
    TDatabaseProbe probe(DatabaseFile());
    const std::vector<std::string> rows =
        probe.Rows("SELECT UserDocsNumber, UserDocsText FROM UserDocs WHERE UserDocsName='LOO:offer' AND UserDocsABN=:ABN",
                   {TSqlParam::Text("ABN", App->Context().BusinessABN)});
    ASSERT_EQ(rows.size(), 1u);
    // The probe joins the columns of a row with '|'. The number 121 and the separator take four
    // characters, so the document's text begins at position 4.
    EXPECT_EQ(rows[0].substr(0, 4), "121|");
    ui::WPDocument stored;
    ui::LoadDocument(stored, rows[0].substr(4));
    EXPECT_EQ(stored.PlainText().trimmed(), "Written elsewhere");
    EXPECT_EQ(stored.FirstHeader()->toPlainText().trimmed(), "Harbour letterhead");

    // The Word file through the converter, under a template only the library knows: refused.
    Fakes.FileDialogs.Answer(doc);
    Fakes.Modal.Expect<TImportDoc>([&](TImportDoc& dialog) {
        // Set before the file is opened, because the conversion runs within the click on Open.
        dialog.Converter.Program = QString::fromStdString(script);
        dialog.butOpenFile->click();
        ASSERT_TRUE(dialog.butOK->isEnabled());
        EXPECT_EQ(dialog.wpFile.PlainText().trimmed(), "Memo from Word");
        Fakes.Messages.Answer(ui::mrYes);
        dialog.butOK->click();
        // The template is looked up only at OK: the file was converted and could be confirmed,
        // then the refusal leaves the dialog open, so the test has to cancel it.
        EXPECT_TRUE(dialog.isVisible());
        dialog.butCancel->click();
    });
    actImportDocExecute(App->Context(), *DM, Services, QStringLiteral("Letters of Offer"),
                        QStringLiteral("Not a template"), &shown);
    EXPECT_EQ(MessageTexts().back(), "The template \"Not a template\" cannot be found; the document was not imported.");
}

TEST_F(ImportDocTest, AnRtfFileTheReaderRefusesIsToldAsAFileNotConverted)
{
    // The outer group and 300 more inside it make 301 levels, well past the 200 the reader
    // accepts.
    const QString deep = File("deep.rtf", "{\\rtf1 " + std::string(300, '{') + "deep" + std::string(300, '}') + "}");
    Fakes.FileDialogs.Answer(deep);
    Fakes.Modal.Expect<TImportDoc>([&](TImportDoc& dialog) {
        dialog.butOpenFile->click();
        EXPECT_FALSE(dialog.butOK->isEnabled());
        // The message has two parts: the general sentence about the conversion, then the file's
        // name with the reader's own reason.
        EXPECT_EQ(MessageTexts().back(), "Cannot convert selected document into Tessaline format.\n\"deep.rtf\" "
                                         "cannot be read: The document is nested more than 200 levels deep and "
                                         "cannot be read.");
        dialog.butCancel->click();
    });
    actImportDocExecute(App->Context(), *DM, Services, QStringLiteral("Letters of Offer"),
                        QStringLiteral("121 Letter of Offer - Wages"), nullptr);
    // Proves that the queued file and the expected dialog were both used, so the checks in the
    // callback did run.
    Fakes.VerifyAllUsed();
}

TEST_F(ImportDocTest, WordFilesArriveThroughLibreOfficeParagraphForParagraph)
{
    // The folder comes from a macro set by the build, so the test finds its files from any working
    // directory.
    const QString folder = QStringLiteral(TESSALINE_WORD_FILES);
    QFile text(folder + "/memo.txt");
    ASSERT_TRUE(text.open(QIODevice::ReadOnly));
    // Empty parts are skipped, so a line break at the end of the text file does not count as a
    // fourth paragraph.
    const QStringList expected = QString::fromUtf8(text.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(expected.size(), 3);
    ui::WPDocument shown;
    ui::LoadDocument(shown, "{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}{\\header \\f0 Harbour letterhead\\par}\\f0 Shown\\par}");

    // Each fixture is converted once: the ".doc" is stored under a name
    // typed with an apostrophe, the ".docx" read and left.
    Fakes.FileDialogs.Answer(folder + "/memo.doc");
    Fakes.FileDialogs.Answer(folder + "/memo.docx");
    Fakes.Modal.Expect<TImportDoc>([&](TImportDoc& dialog) {
        // Converter.Program is left alone in this test, so the conversion goes through the
        // converter the dialog uses by default.
        dialog.butOpenFile->click();
        // If the file was refused, the last message is printed with the failure. The test for an
        // empty list comes first, because back() on an empty vector is undefined.
        ASSERT_TRUE(dialog.butOK->isEnabled()) << (MessageTexts().empty() ? "" : MessageTexts().back());
        EXPECT_EQ(Paragraphs(dialog.wpFile), expected);
        // A link in a Word file is a field with an instruction beside its visible text; the
        // instruction must not end up in the document's text.
        EXPECT_FALSE(dialog.wpFile.PlainText().contains(QStringLiteral("HYPERLINK")));
        EXPECT_EQ(dialog.edtName->text(), "memo");
        // The typed text replaces the proposed "memo" instead of being added to it, which holds
        // only if the field has its text selected when typing starts. The stored name below
        // confirms it.
        QTest::keyClicks(dialog.edtName, QStringLiteral("Bob's memo"));
        Fakes.Messages.Answer(ui::mrYes);
        dialog.butOK->click();
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
    });
    actImportDocExecute(App->Context(), *DM, Services, QStringLiteral("Letters of Offer"),
                        QStringLiteral("121 Letter of Offer - Wages"), &shown);
    Fakes.Modal.Expect<TImportDoc>([&](TImportDoc& dialog) {
        dialog.butOpenFile->click();
        ASSERT_TRUE(dialog.butOK->isEnabled()) << (MessageTexts().empty() ? "" : MessageTexts().back());
        EXPECT_EQ(Paragraphs(dialog.wpFile), expected);
        dialog.butCancel->click();
    });
    actImportDocExecute(App->Context(), *DM, Services, QStringLiteral("Letters of Offer"),
                        QStringLiteral("121 Letter of Offer - Wages"), &shown);

    // The pattern stops before the apostrophe, so the SQL needs no quoting for it. One row also
    // shows that the cancelled ".docx" stored nothing under such a name.
    const std::vector<std::string> rows = TDatabaseProbe(DatabaseFile())
                                              .Rows("SELECT UserDocsName, UserDocsText FROM UserDocs WHERE "
                                                    "UserDocsNumber=121 AND UserDocsName LIKE 'LOO:Bob%'");
    ASSERT_EQ(rows.size(), 1u);
    // Splits at the first '|', which ends the name; a later one belongs to the document's text and
    // is kept.
    EXPECT_EQ(rows[0].substr(0, rows[0].find('|')), "LOO:Bob's memo");
    ui::WPDocument stored;
    ui::LoadDocument(stored, rows[0].substr(rows[0].find('|') + 1));
    EXPECT_EQ(Paragraphs(stored), expected);
    EXPECT_EQ(stored.FirstHeader()->toPlainText().trimmed(), "Harbour letterhead");
}

// A PNG of about a kilobyte, as a picture a document may name.
std::string PictureBytes()
{
    // The colours stay within a byte: red reaches 39 * 6 = 234, green 29 * 8 = 232, and blue is
    // cut by the remainder. The changing pixels give the picture bytes that are not found in a
    // document by chance.
    QImage image(40, 30, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, qRgb(x * 6, y * 8, (x * y) % 256));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    // QImage writes only to a device that is open, so the buffer is opened before the save.
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes.toStdString();
}

// The bytes as an RTF picture holds them: two hex digits each.
std::string Hex(const std::string& bytes)
{
    return QByteArray::fromStdString(bytes).toHex().toStdString();
}

// A paragraph holding a picture linked (not embedded) through relationship `id`.
std::string LinkedPictureParagraph(const std::string& id)
{
    // The size is in EMU, 9525 to a pixel at 96 dpi, so 381000 by 285750 is the 40 by 30 pixels of
    // PictureBytes. The r:link attribute points to a relationship whose target lies outside the
    // package, where r:embed would name a part inside it.
    return "<w:p><w:r><w:drawing><wp:inline><wp:extent cx=\"381000\" cy=\"285750\"/><wp:docPr id=\"1\" "
           "name=\"Picture\"/><a:graphic><a:graphicData uri=\"http://schemas.openxmlformats.org/drawingml/2006/"
           "picture\"><pic:pic><pic:nvPicPr><pic:cNvPr id=\"1\" name=\"picture.png\"/><pic:cNvPicPr/></pic:nvPicPr>"
           "<pic:blipFill><a:blip r:link=\"" +
           id +
           "\"/><a:stretch><a:fillRect/></a:stretch></pic:blipFill><pic:spPr><a:xfrm><a:off x=\"0\" y=\"0\"/><a:ext "
           "cx=\"381000\" cy=\"285750\"/></a:xfrm><a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom></pic:spPr>"
           "</pic:pic></a:graphicData></a:graphic></wp:inline></w:drawing></w:r></w:p>";
}

std::string ExternalPicture(const std::string& id, const std::string& target)
{
    // TargetMode "External" marks the target as an address and not a part of the zip. Both
    // arguments go into the XML as they are, so they must not contain quotes, '<' or '&'.
    return "<Relationship Id=\"" + id +
           "\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/image\" Target=\"" + target +
           "\" TargetMode=\"External\"/>";
}

TEST_F(ImportDocTest, PicturesADocumentLinksAreNeitherCopiedIntoItNorFetched)
{
    const std::string picture = PictureBytes();
    TLoopbackServer server(picture);
    ASSERT_GE(server.Port(), 10000);
    const std::string address = "127.0.0.1:" + std::to_string(server.Port());
    const std::string local = Dir.Path("home/private.png");
    // A real picture at the linked path: had the conversion taken it over, its bytes would turn up
    // in the stored text.
    WriteFileBytes(local, picture);
    // A ".docx" linking a file of this machine and an address of the
    // server; a Word 97-2003 file linking the server's address.
    const QString docx = File(
        "linked.docx",
        DocxBytes("<w:p><w:r><w:t>Pictures linked, not held</w:t></w:r></w:p>" + LinkedPictureParagraph("rId1") +
                      LinkedPictureParagraph("rId2"),
                  ExternalPicture("rId1", QUrl::fromLocalFile(QString::fromStdString(local)).toString().toStdString()) +
                      ExternalPicture("rId2", "http://" + address + "/linked-picture.png")));
    // Every place that holds the address is replaced. Using the new address's size for the old
    // text is right only because both have the same length.
    std::string doc = FileBytes(TESSALINE_WORD_FILES "/linked-address.doc");
    for (std::size_t at; (at = doc.find("127.0.0.1:65000")) != std::string::npos;)
        doc.replace(at, address.size(), address);
    const QString linkedDoc = File("linked-address.doc", doc);
    // Counted before either import, as the base for the check that exactly one document was added.
    const std::int64_t documents = TDatabaseProbe(DatabaseFile()).Count("UserDocs");

    Fakes.FileDialogs.Answer(docx);
    Fakes.FileDialogs.Answer(linkedDoc);
    Fakes.Modal.Expect<TImportDoc>([&](TImportDoc& dialog) {
        dialog.butOpenFile->click();
        ASSERT_TRUE(dialog.butOK->isEnabled()) << (MessageTexts().empty() ? "" : MessageTexts().back());
        EXPECT_EQ(Paragraphs(dialog.wpFile).value(0), "Pictures linked, not held");
        Fakes.Messages.Answer(ui::mrYes);
        dialog.butOK->click();
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
    });
    actImportDocExecute(App->Context(), *DM, Services, QStringLiteral("Letters of Offer"),
                        QStringLiteral("121 Letter of Offer - Wages"), nullptr);
    Fakes.Modal.Expect<TImportDoc>([&](TImportDoc& dialog) {
        dialog.butOpenFile->click();
        ASSERT_TRUE(dialog.butOK->isEnabled()) << (MessageTexts().empty() ? "" : MessageTexts().back());
        EXPECT_EQ(Paragraphs(dialog.wpFile).value(0), "A picture linked to an address");
        // The document is written out as RTF, where an embedded picture appears as hex digits. The
        // line breaks are removed first, since digits spread over several lines would not match
        // one long string.
        std::string rtf = ui::WriteRtf(dialog.wpFile);
        std::erase(rtf, '\n');
        EXPECT_EQ(rtf.find(Hex(picture)), std::string::npos);
        // Cancelled, so of the two files only the ".docx" adds a row.
        dialog.butCancel->click();
    });
    actImportDocExecute(App->Context(), *DM, Services, QStringLiteral("Letters of Offer"),
                        QStringLiteral("121 Letter of Offer - Wages"), nullptr);

    // Asked after both conversions, so it covers the address in the ".docx" and the one in the
    // Word 97-2003 file.
    EXPECT_EQ(server.Requests(), 0);
    TDatabaseProbe probe(DatabaseFile());
    EXPECT_EQ(probe.Count("UserDocs"), documents + 1);
    const std::vector<std::string> rows = probe.Rows("SELECT UserDocsText FROM UserDocs WHERE UserDocsName='LOO:linked'");
    ASSERT_EQ(rows.size(), 1u);
    std::string stored = rows[0];
    std::erase(stored, '\n');
    // Makes sure the document's text was stored at all; the check for the missing picture would
    // also pass on an empty one.
    EXPECT_NE(stored.find("Pictures linked, not held"), std::string::npos);
    EXPECT_EQ(stored.find(Hex(picture)), std::string::npos);
}

TEST_F(ImportDocTest, ProtectedDamagedAndOversizedWordFilesAreRefusedNamedWithTheDatabaseUntouched)
{
    const std::string folder = TESSALINE_WORD_FILES;
    // 24 MB of spaces pack into a very small file, so only the unpacked size can give it away.
    const std::string bomb = ZipBytes({{"word/document.xml", std::string(24 << 20, ' ')}});
    // Each file is paired with the exact reason expected for it. The last one is the first half of
    // the zip: the list of a zip's parts stands at its end, so the cut removes it while the
    // beginning still looks right.
    const std::pair<QString, std::string> cases[] = {
        {File("Bob's offer.doc", FileBytes(folder + "/memo-protected.doc")),
         "\"Bob's offer.doc\" is protected by a password. Open it with its password, save it without one, then import "
         "the saved copy."},
        {File("offer.docx", FileBytes(folder + "/memo-protected.docx")),
         "\"offer.docx\" is protected by a password. Open it with its password, save it without one, then import the "
         "saved copy."},
        {File("huge.docx", bomb),
         "\"huge.docx\" would unpack to 24 MB, more than the 16 MB a Word document may take; it was not converted."},
        {File("cut.docx", bomb.substr(0, bomb.size() / 2)),
         "\"cut.docx\" is damaged or not a Word document: the list of its parts cannot be read."},
    };
    // Taken once before the loop and compared after it, so a change made by any of the four
    // refusals would show.
    const std::string before = DatabaseRows(DatabaseFile(), App->Settings().DatabasePassword);
    for (const auto& [file, message] : cases) {
        Fakes.FileDialogs.Answer(file);
        Fakes.Modal.Expect<TImportDoc>([&](TImportDoc& dialog) {
            // Set for each case, because every pass opens a new dialog. With a limit of 16 MB the
            // file of 24 MB is over it.
            dialog.Converter.MaxUnpackedSize = 16 << 20;
            // Nothing reaches the converter.
            dialog.Converter.Program = QStringLiteral("/nonexistent/soffice");
            // The refusal has to come from looking at the file: an attempt to start the converter
            // would end in another message than the one expected.
            dialog.butOpenFile->click();
            EXPECT_FALSE(dialog.butOK->isEnabled());
            EXPECT_EQ(MessageTexts().back(), std::string(CannotConvertMessage) + "\n" + message);
            dialog.butCancel->click();
        });
        actImportDocExecute(App->Context(), *DM, Services, QStringLiteral("Letters of Offer"),
                            QStringLiteral("121 Letter of Offer - Wages"), nullptr);
    }
    EXPECT_EQ(DatabaseRows(DatabaseFile(), App->Settings().DatabasePassword), before);
}

TEST_F(ImportDocTest, ConvertingShowsWithACancelThatStopsTheConverter)
{
    const std::string pids = Dir.Path("home/pids");
    // The script notes its own process number, starts a sleep of 30 seconds, notes that one too
    // and waits for it. This gives two processes to end, the shell and its child, and a conversion
    // that cannot finish before Cancel is pressed.
    const std::string script = WriteConverterScript(
        Dir.Path("home/slow.sh"), "echo $$ > " + pids + ".self; sleep 30 & echo $! > " + pids + ".child; wait");
    Fakes.FileDialogs.Answer(File("slow.doc", WordLikeBytes("word")));
    std::vector<std::string> started;
    bool cancelled = false;
    Fakes.Modal.Expect<TImportDoc>([&](TImportDoc& dialog) {
        dialog.Converter.Program = QString::fromStdString(script);
        // Once the converter runs, Cancel is clicked on what the window shows.
        QTimer watch;
        // Opening the file does not return until the conversion is over, so the window can be
        // reached only from a timer that fires while the conversion lets events run.
        QObject::connect(&watch, &QTimer::timeout, [&] {
            auto* converting = dialog.findChild<QProgressDialog*>(QStringLiteral("Converting"));
            const std::string child = FileBytes(pids + ".child");
            // Waits until the window is visible and the child's number is written; the script
            // writes its own number first, so both are there by then. After the click the flag
            // stops later ticks from clicking again.
            if (cancelled || !converting || !converting->isVisible() || child.empty())
                return;
            started = {FileBytes(pids + ".self"), child};
            EXPECT_EQ(converting->labelText(), "Converting \"slow.doc\" with LibreOffice...");
            EXPECT_TRUE(SaveScreenshot(converting->grab().toImage(), "import-document-converting"));
            QPushButton* cancel = converting->findChild<QPushButton*>();
            // A failed assertion returns only from this callback; cancelled then stays false and
            // the check after the click reports it.
            ASSERT_NE(cancel, nullptr);
            QTest::mouseClick(cancel, Qt::LeftButton);
            cancelled = true;
        });
        watch.start(20);
        dialog.butOpenFile->click();
        watch.stop();
        EXPECT_TRUE(cancelled);
        EXPECT_FALSE(dialog.butOK->isEnabled());
        // The progress window must be gone when the click returns, not just hidden, since the
        // search would still find a hidden child.
        EXPECT_EQ(dialog.findChild<QProgressDialog*>(), nullptr);
        dialog.butCancel->click();
    });
    // Counted beforehand, so the check after the import shows that cancelling brings no message:
    // the user asked for it and needs no error.
    const std::size_t messages = MessageTexts().size();
    actImportDocExecute(App->Context(), *DM, Services, QStringLiteral("Letters of Offer"),
                        QStringLiteral("121 Letter of Offer - Wages"), nullptr);
    EXPECT_EQ(MessageTexts().size(), messages);
    ASSERT_EQ(started.size(), 2u);
    // The script writes each number with echo, so the line break at its end is cut off: "1234\n"
    // becomes "1234".
    for (std::string& pid : started)
        pid = pid.substr(0, pid.find('\n'));
    // Both have to end, the child as well as the shell; stopping the shell alone could leave the
    // sleep running after the import was cancelled.
    EXPECT_TRUE(ProcessesEnd(started));
}

} // namespace
