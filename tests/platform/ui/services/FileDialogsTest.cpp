/*
 * Tests the file dialog service by scripting the real Qt dialogs and by checking the fake that
 * stands in for it. A test first queues a handler for each dialog it expects, and an answer for
 * each question, and then calls the service, which returns once the dialogs have been dealt with.
 * The cases follow a request from its filter and default extension to the file name returned,
 * including the question asked before an existing file is replaced. Temporary folders keep these
 * files apart from the user's own.
 */
#include "FileDialogs.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "UiTestSupport.h"

namespace {

// A filter is a run of "description|patterns" pairs. The patterns shown come from the second half:
// *.BMP replaces the *.bmp of the description, and *.jpeg appears although the description leaves
// it out. A description without brackets gets them added, and *.* becomes *.
TEST(FileDialogs, FiltersAreTranslatedSoTheirPatternsMatch) {
    struct TCase {
        QString Filter;
        QStringList Expected;
    };
    const TCase cases[] = {
        {"PDF files (*.pdf)|*.pdf", {"PDF files (*.pdf)"}},
        {"Comma Separated Values File (*.csv, *.txt)|*.csv;*.txt", {"Comma Separated Values File (*.csv *.txt)"}},
        {"Graphic files (*.bmp, *.wmf, *.jpg)|*.BMP;*.WMF;*.JPG", {"Graphic files (*.BMP *.WMF *.JPG)"}},
        {"Word Documents (*.doc; *.rtf)|*.doc;*.rtf|Excel Files (*.xls)|*.xls|"
         "Image Files (*.jpg; *.bmp; *.gif)|*.jpg; *.bmp; *.gif; *.jpeg|Any file (*.*)|*.*",
         {"Word Documents (*.doc *.rtf)", "Excel Files (*.xls)", "Image Files (*.jpg *.bmp *.gif *.jpeg)",
          "Any file (*)"}},
        {"Tessaline Documents|*.zxd", {"Tessaline Documents (*.zxd)"}},
        // Nothing usable: no filter at all, a description without patterns, a dangling one.
        {"", {}},
        {"Empty|", {}},
        {"CSV files (*.csv)|*.csv|dangling", {"CSV files (*.csv)"}},
    };
    for (const TCase& c : cases) EXPECT_EQ(ui::TranslateFilter(c.Filter), c.Expected) << c.Filter.toStdString();

    // A leading "*." or "." is removed, and the case of the letters is kept.
    EXPECT_EQ(ui::DefaultSuffix("pdf"), "pdf");
    EXPECT_EQ(ui::DefaultSuffix("ZXD"), "ZXD");
    EXPECT_EQ(ui::DefaultSuffix("*.pdf"), "pdf");
    EXPECT_EQ(ui::DefaultSuffix(".csv"), "csv");
    EXPECT_EQ(ui::DefaultSuffix(""), "");
}

// Returns void because ASSERT_TRUE needs that. A failed open leaves only this helper, and the
// calling test goes on. The content does not matter, only that the file exists.
void WriteFile(const QString& path) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("x");
}

// Types `name` into the dialog and confirms it.
void Choose(QFileDialog& dialog, const QString& name) {
    dialog.selectFile(name);
    // QFileDialog declares accept() as protected, while QDialog has it public. The call is
    // virtual, so the file dialog's own version still runs with its checks.
    static_cast<QDialog&>(dialog).accept();
}

TEST(FileDialogs, TheSaveDialogShowsTitleFolderFiltersAndAddsTheDefaultExtension) {
    QTemporaryDir dir;
    TScriptedUi ui;
    // The handler has to be queued before SaveFile is called, because that call does not return
    // until the dialog is closed.
    ui.Runner.Expect<QFileDialog>([&](QFileDialog& dialog) {
        EXPECT_EQ(dialog.windowTitle(), "Select the Export File");
        EXPECT_EQ(dialog.acceptMode(), QFileDialog::AcceptSave);
        // Qt's own widget dialog is needed here. A native one would not respond to the handler's
        // calls.
        EXPECT_TRUE(dialog.testOption(QFileDialog::DontUseNativeDialog));
        // Canonical paths are compared because a temporary folder may be reached through a
        // symbolic link.
        EXPECT_EQ(QDir(dialog.directory()).canonicalPath(), QDir(dir.path()).canonicalPath());
        EXPECT_EQ(dialog.nameFilters(), QStringList({"Tessaline Documents (*.zxd)"}));
        EXPECT_EQ(dialog.defaultSuffix(), "ZXD");
        Choose(dialog, "Documents");
    });
    const auto chosen = ui.Services.FileDialogs().SaveFile({.Title = "Select the Export File",
                                                               .Filter = "Tessaline Documents (*.zxd)|*.zxd",
                                                               .DefaultExt = "ZXD",
                                                               .InitialDir = dir.path(),
                                                               .OverwritePrompt = true});
    ASSERT_TRUE(chosen.has_value());
    // The extension is added with the case given in DefaultExt, not with that of the filter.
    EXPECT_EQ(QFileInfo(*chosen).fileName(), "Documents.ZXD");

    // A cancelled dialog gives no value, which the caller can tell apart from a chosen name.
    ui.Runner.Expect<QFileDialog>([](QFileDialog& dialog) { dialog.reject(); });
    EXPECT_EQ(ui.Services.FileDialogs().SaveFile({.Title = "Select the Export File"}), std::nullopt);
}

TEST(FileDialogs, AnExistingFileIsConfirmedAndNoReturnsToTheDialog) {
    QTemporaryDir dir;
    WriteFile(dir.filePath("Letter.pdf"));
    TScriptedUi ui;
    auto& messages = ui.Put<ui::TFakeMessageService>();
    const ui::TFileDialogRequest request{"Save Form as PDF", "PDF files (*.pdf)|*.pdf", "pdf", dir.path(),
                                         "Letter", true};

    // Two dialogs are queued for one SaveFile call. "Letter" becomes Letter.pdf, which exists, the
    // answer No opens the dialog again, and "Other" is then accepted.
    ui.Runner.Expect<QFileDialog>([](QFileDialog& dialog) { Choose(dialog, "Letter"); });
    ui.Runner.Expect<QFileDialog>([](QFileDialog& dialog) { Choose(dialog, "Other"); });
    messages.Answer(ui::mrNo);
    auto chosen = ui.Services.FileDialogs().SaveFile(request);
    ASSERT_TRUE(chosen.has_value());
    EXPECT_EQ(QFileInfo(*chosen).fileName(), "Other.pdf");
    // Only the first choice led to a question, since no Other.pdf exists.
    ASSERT_EQ(messages.Shown.size(), 1u);
    EXPECT_EQ(messages.Shown[0], (ui::TMessage{"Confirm Save As", "Letter.pdf already exists.\nDo you want to replace it?",
                                               ui::TMessageIcon::Warning, ui::TMessageButtons::YesNo}));

    ui.Runner.Expect<QFileDialog>([](QFileDialog& dialog) { Choose(dialog, "Letter.pdf"); });
    messages.Answer(ui::mrYes);
    chosen = ui.Services.FileDialogs().SaveFile(request);
    ASSERT_TRUE(chosen.has_value());
    EXPECT_EQ(QFileInfo(*chosen).fileName(), "Letter.pdf");

    // Without the prompt an existing file is taken as it is.
    ui::TFileDialogRequest silent = request;
    silent.OverwritePrompt = false;
    ui.Runner.Expect<QFileDialog>([](QFileDialog& dialog) { Choose(dialog, "Letter.pdf"); });
    EXPECT_TRUE(ui.Services.FileDialogs().SaveFile(silent).has_value());
    // One question from the No and one from the Yes. The call without the prompt added none.
    EXPECT_EQ(messages.Shown.size(), 2u);
    // Checks that each queued dialog was really opened, as a handler left over would otherwise go
    // unnoticed.
    EXPECT_EQ(ui.Runner.Remaining(), 0u);
}

// A name of its own with a dot in it ("no.)", "v1.2") is no extension: the
// saved file still ends in the dialog's, and an existing file of that final
// name is confirmed first.
TEST(FileDialogs, ASavedFileEndsInItsDefaultExtensionWhateverDotsItsNameHolds) {
    QTemporaryDir dir;
    TScriptedUi ui;
    auto& messages = ui.Put<ui::TFakeMessageService>();
    struct TCase {
        QString Typed, DefaultExt, Saved;
    };
    // The extension is added unless the name already ends in it, ignoring case: "docs.zxd" stays
    // as typed for ZXD, while "notes.txt" becomes "notes.txt.csv". The "2025" after the last dot
    // of a date is not taken for an extension either.
    const TCase cases[] = {
        {"Current Staff Report (by payroll no.)", "csv", "Current Staff Report (by payroll no.).csv"},
        {"LOO Ann Lee v1.2", "pdf", "LOO Ann Lee v1.2.pdf"},
        {"Backup 1.03.2025", "ZXB", "Backup 1.03.2025.ZXB"},
        {"Documents", "ZXD", "Documents.ZXD"},
        {"docs.zxd", "ZXD", "docs.zxd"},
        {"Report.CSV", "csv", "Report.CSV"},
        {"notes.txt", "csv", "notes.txt.csv"},
        {"Report", "*.pdf", "Report.pdf"},
    };
    for (const TCase& c : cases) {
        ui.Runner.Expect<QFileDialog>([&](QFileDialog& dialog) { Choose(dialog, c.Typed); });
        const auto chosen = ui.Services.FileDialogs().SaveFile(
            {.Title = "Save", .DefaultExt = c.DefaultExt, .InitialDir = dir.path(), .OverwritePrompt = true});
        ASSERT_TRUE(chosen.has_value()) << c.Typed.toStdString();
        EXPECT_EQ(QFileInfo(*chosen).fileName(), c.Saved) << c.Typed.toStdString();
    }
    // None of the final names exists in the folder, so no question may have been asked.
    EXPECT_TRUE(messages.Shown.empty());

    // The typed name without its extension matches no file. The question appears only if the check
    // uses the completed name.
    WriteFile(dir.filePath("Staff (no.).csv"));
    ui.Runner.Expect<QFileDialog>([](QFileDialog& dialog) { Choose(dialog, "Staff (no.)"); });
    messages.Answer(ui::mrYes);
    const auto chosen = ui.Services.FileDialogs().SaveFile(
        {.Title = "Save", .DefaultExt = "csv", .InitialDir = dir.path(), .OverwritePrompt = true});
    ASSERT_TRUE(chosen.has_value());
    EXPECT_EQ(QFileInfo(*chosen).fileName(), "Staff (no.).csv");
    ASSERT_EQ(messages.Shown.size(), 1u);
    EXPECT_EQ(messages.Shown[0].Text, "Staff (no.).csv already exists.\nDo you want to replace it?");
}

TEST(FileDialogs, TheOpenAndFolderDialogsReturnTheChosenFileOrFolder) {
    QTemporaryDir dir;
    WriteFile(dir.filePath("staff.csv"));
    ASSERT_TRUE(QDir(dir.path()).mkdir("PDF files"));
    TScriptedUi ui;

    ui.Runner.Expect<QFileDialog>([](QFileDialog& dialog) {
        EXPECT_EQ(dialog.windowTitle(), "Select the CSV file");
        EXPECT_EQ(dialog.acceptMode(), QFileDialog::AcceptOpen);
        EXPECT_EQ(dialog.fileMode(), QFileDialog::ExistingFile);
        EXPECT_EQ(dialog.nameFilters(), QStringList({"Comma Separated Values File (*.csv *.txt)"}));
        // Picks the file by its bare name, which is resolved against the folder the request starts
        // in.
        Choose(dialog, "staff.csv");
    });
    const auto file =
        ui.Services.FileDialogs().OpenFile({.Title = "Select the CSV file",
                                            .Filter = "Comma Separated Values File (*.csv, *.txt)|*.csv;*.txt",
                                            .DefaultExt = "CSV",
                                            .InitialDir = dir.path()});
    ASSERT_TRUE(file.has_value());
    EXPECT_EQ(QFileInfo(*file).canonicalFilePath(), QFileInfo(dir.filePath("staff.csv")).canonicalFilePath());

    ui.Runner.Expect<QFileDialog>([](QFileDialog& dialog) {
        EXPECT_EQ(dialog.windowTitle(), "Select the default folder for your PDF files");
        EXPECT_EQ(dialog.fileMode(), QFileDialog::Directory);
        // Only folders are listed, so a file cannot be picked by mistake.
        EXPECT_TRUE(dialog.testOption(QFileDialog::ShowDirsOnly));
        Choose(dialog, "PDF files");
    });
    const auto folder =
        ui.Services.FileDialogs().SelectFolder("Select the default folder for your PDF files", dir.path());
    ASSERT_TRUE(folder.has_value());
    EXPECT_EQ(QFileInfo(*folder).canonicalFilePath(), QFileInfo(dir.filePath("PDF files")).canonicalFilePath());
}

TEST(FileDialogs, TheFakeRecordsEachDialogAndFailsWithoutAnAnswer) {
    // Answers are handed out in the order they were queued, whichever kind of dialog asks. An
    // empty answer stands for a cancelled dialog.
    ui::TFakeFileDialogs fake;
    fake.Answer(QString("/tmp/a.zxb"));
    fake.Answer(std::nullopt);
    fake.Answer(QString("/tmp"));
    EXPECT_EQ(fake.SaveFile({.Title = "Enter the name for the backup file"}), std::optional<QString>("/tmp/a.zxb"));
    EXPECT_EQ(fake.OpenFile({.Title = "Select the backup file"}), std::nullopt);
    EXPECT_EQ(fake.SelectFolder("Select the default folder for your PDF files", "/home"), std::optional<QString>("/tmp"));
    ASSERT_EQ(fake.Asked.size(), 3u);
    EXPECT_EQ(fake.Asked[0].Kind, ui::TFakeFileDialogs::TKind::Save);
    EXPECT_EQ(fake.Asked[1].Request.Title, "Select the backup file");
    // The start folder passed to SelectFolder is recorded in the same request field that the file
    // dialogs use.
    EXPECT_EQ(fake.Asked[2].Request.InitialDir, "/home");

    // Has to be in place before the next call, because it collects the failure that the call is
    // expected to report.
    TExpectScriptFailures failures;
    // All three answers are used up, so a fourth dialog throws instead of returning an empty
    // result that would look like a cancel.
    EXPECT_THROW(fake.OpenFile({.Title = "Select the CSV file"}), ui::EScriptFailure);
    EXPECT_EQ(failures.Failures.size(), 1);
}

} // namespace
