// The data folder, the settings in it and the current business's preferences.
#include "AppTestSupport.h"

#include "DataFolder.h"
#include "Preferences.h"
#include "Program.h"
#include "ProgramSettings.h"
#include "UiText.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

namespace fs = std::filesystem;

// The tests write small files into a scratch folder, call the functions that choose and fill the
// data folder or load settings and preferences, and compare the results and the files left behind.
// The reading and writing helpers work in binary mode, so line ends are compared byte for byte.
// The fixture prepares one folder for the program and one for the user's data; the personal folder
// is left for the code under test to create.
std::string Read(const std::string& file)
{
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Replaces whatever the file held; the folder must already exist.
void Write(const std::string& file, const std::string& bytes)
{
    std::ofstream(file, std::ios::binary) << bytes;
}

class DataFolderTest : public ::testing::Test {
protected:
    DataFolderTest()
    {
        for (const char* folder : {"bin", "appdata"})
            fs::create_directories(dir.Path(folder));
    }
    QString Path(const std::string& name) const { return QString::fromStdString(dir.Path(name)); }

    TTempDir dir;
};

TEST_F(DataFolderTest, TheExecutablesFolderIsUsedWhenItHoldsTheDatabase)
{
    EXPECT_EQ(ResolveDataFolder(Path("bin"), Path("appdata")), Path("appdata"));
    Write(dir.Path("bin/DBTessaline.QUV"), "x");
    EXPECT_EQ(ResolveDataFolder(Path("bin"), Path("appdata")), Path("bin"));
    // File permissions do not hold back the superuser, so the rest would prove nothing. The skip
    // leaves the test at this point.
    if (::geteuid() == 0)
        GTEST_SKIP() << "the superuser may write a read-only file";
    // A database that can be read but not written does not count, and the user's folder is chosen
    // again.
    fs::permissions(dir.Path("bin/DBTessaline.QUV"), fs::perms::owner_read);
    EXPECT_EQ(ResolveDataFolder(Path("bin"), Path("appdata")), Path("appdata"));
}

TEST_F(DataFolderTest, ShippedDatabaseLiesInTheShareFolderBesideTheProgram)
{
    EXPECT_EQ(ShippedDatabasePath("/opt/tessaline/bin"), "/opt/tessaline/share/tessaline/DBTessaline.QUV");
}

TEST_F(DataFolderTest, AnEmptyFolderGetsACopyOfTheSeedAndAFullOneKeepsItsDatabase)
{
    Write(dir.Path("seed.quv"), "seed bytes");
    // This subfolder does not exist yet, so seeding has to create it. The result is true when a
    // copy was made and false when a database was already there.
    const QString folder = Path("appdata/Tessaline");
    EXPECT_TRUE(SeedDataFolder(folder, Path("seed.quv")));
    EXPECT_EQ(Read(dir.Path("appdata/Tessaline/DBTessaline.QUV")), "seed bytes");
    EXPECT_EQ(QDir(folder).entryList(QDir::Files), QStringList{"DBTessaline.QUV"}) << "no temporary file left";
    Write(dir.Path("appdata/Tessaline/DBTessaline.QUV"), "the user's data");
    EXPECT_FALSE(SeedDataFolder(folder, Path("seed.quv")));
    EXPECT_EQ(Read(dir.Path("appdata/Tessaline/DBTessaline.QUV")), "the user's data");
}

TEST_F(DataFolderTest, AMissingSeedIsNamedAndLeavesNoDatabase)
{
    try {
        SeedDataFolder(Path("appdata/Tessaline"), Path("nowhere.quv"));
        FAIL() << "seeded from nothing";
    } catch (const EDataFolderError& e) {
        EXPECT_NE(e.Message.find(dir.Path("nowhere.quv")), std::string::npos) << e.Message;
    }
    EXPECT_FALSE(fs::exists(dir.Path("appdata/Tessaline/DBTessaline.QUV")));
}

TEST_F(DataFolderTest, SettingsHaveTheirDefaultsAndTheFileOverridesThem)
{
    const TProgramSettings defaults = LoadProgramSettings(Path("appdata"));
    EXPECT_EQ(defaults.DatabasePassword, "qUILTmarbleorchid");
    EXPECT_EQ(defaults.MasterResetPassword, "KQLumbo74");
    EXPECT_NE(defaults.SupportAddress.find("SupportAddress in tessaline.ini"), std::string::npos);
    // Blanks around the equals sign are not part of the value, and a key the file does not mention
    // keeps its default.
    Write(dir.Path("appdata/tessaline.ini"),
          "; local settings\r\n[Settings]\r\nSupportAddress = help@shop.example\r\nMasterResetPassword=\r\n");
    const TProgramSettings read = LoadProgramSettings(Path("appdata"));
    EXPECT_EQ(read.SupportAddress, "help@shop.example");
    EXPECT_EQ(read.MasterResetPassword, "");
    EXPECT_EQ(read.DatabasePassword, "qUILTmarbleorchid");
}

TEST_F(DataFolderTest, ASettingsFileThatIsNoTextIsNamed)
{
    // The length is given because the text contains a zero byte, at which a plain literal would
    // end: 10 characters of heading and 3 more bytes make 13.
    Write(dir.Path("appdata/tessaline.ini"), std::string("[Settings]\0\x01\x02", 13));
    try {
        LoadProgramSettings(Path("appdata"));
        FAIL() << "read a binary file";
    } catch (const ESettingsError& e) {
        EXPECT_EQ(e.Message, "The settings file " + dir.Path("appdata/tessaline.ini") +
                                 " cannot be used: it is not a text file.");
    }
    // Growing the file to 2 MB fills it with zero bytes; it must still be refused, whatever the
    // message.
    fs::resize_file(dir.Path("appdata/tessaline.ini"), 2u << 20);
    EXPECT_THROW(LoadProgramSettings(Path("appdata")), ESettingsError);
}

TEST_F(DataFolderTest, PreferencesDefaultsMakeTheDocumentsFolderOnce)
{
    TAppContext context;
    // The folder ends in a slash, and preferences.ini is expected directly inside it.
    context.ProgramFolder = Path("appdata") + "/";
    context.PersonalFolder = Path("home");
    context.BusinessName = "Shop & Co";
    LoadPreferences(context);
    EXPECT_EQ(context.DocumentsFolder, Path("home/My Tessaline files"));
    EXPECT_TRUE(fs::is_directory(dir.Path("home/My Tessaline files")));
    EXPECT_TRUE(context.UseOutlook);
    EXPECT_TRUE(context.WarnOutlook);
    // Times are fractions of a day, so 9 / 24 is nine in the morning and 2:30 PM further down is
    // 14.5 / 24.
    EXPECT_DOUBLE_EQ(context.AppointmentTime, 9.0 / 24);
    // Of the defaults only the folder is written back, under a section named after the business.
    EXPECT_EQ(Read(dir.Path("appdata/preferences.ini")),
              "[Shop & Co]\r\nFolder=" + dir.Path("home/My Tessaline files") + "\r\n");

    // The business's own values.
    Write(dir.Path("appdata/preferences.ini"),
          "[Shop & Co]\r\nFolder=/srv/docs\r\nUseOutlook=0\r\nAppTime=02:30:00 PM\r\nWarn=0\r\n");
    LoadPreferences(context);
    EXPECT_EQ(context.DocumentsFolder, "/srv/docs");
    EXPECT_FALSE(context.UseOutlook);
    EXPECT_FALSE(context.WarnOutlook);
    EXPECT_DOUBLE_EQ(context.AppointmentTime, 14.5 / 24);

    // A name that cannot head a section still gets its folder.
    context.BusinessName = "Shop [Main]";
    // The folder made by the first load has to go, so that finding it again proves this load
    // created it.
    fs::remove_all(dir.Path("home"));
    LoadPreferences(context);
    EXPECT_EQ(context.DocumentsFolder, Path("home/My Tessaline files"));
    EXPECT_TRUE(fs::is_directory(dir.Path("home/My Tessaline files")));
}

} // namespace
