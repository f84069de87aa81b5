/*
 * Drives ui::TIniFile through real files in a temporary folder and compares the results byte for
 * byte, so that line ends, comments and blanks count as much as values. A test gets its path from
 * TIniFixture, puts a starting text there with Write when it needs one, works through a TIniFile
 * and then looks at the disk with Read, past any state the object holds. In the longer write test
 * `expected` is edited in step with the file, so its writes must stay in their order.
 */
#include "IniFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

// The text "<missing>" keeps a file that cannot be opened apart from an empty one, which gives "".
std::string Read(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return "<missing>";
    return file.readAll().toStdString();
}

// ASSERT_TRUE leaves only this helper, not the test that called it, and needs a function returning
// void. The bytes are on disk once the QFile closes on return.
void Write(const QString& path, const std::string& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes.data(), static_cast<qint64>(bytes.size()));
}

// A hand-edited file: CR LF, comments, blank lines, blanks around names and
// "=", names in other cases, a duplicate section, a key before any section
// and a last line without its line end.
const std::string Sample =
    "; preferences\r\n"
    "Stray=before any section\r\n"
    "\r\n"
    "[My Company ]\r\n"
    "Folder = /home/ann/My Tessaline files  \r\n"
    "UseOutlook=1\r\n"
    "; the time of day\r\n"
    "AppTime=09:00:00 AM\r\n"
    "\r\n"
    "[Caf\xE9 Pty]\r\n"
    "warn=0\r\n"
    "[my company]\r\n"
    "Folder=second\r\n"
    "[12 345 678 900]\r\n"
    "0=Surname\r\n"
    "FirstRow=1";

// Dir must stay declared before Path, whose initializer uses it. The folder and what is in it go
// when the fixture is destroyed; Path names a file that does not exist until something writes it.
struct TIniFixture {
    QTemporaryDir Dir;
    QString Path = Dir.filePath("preferences.ini");
};

TEST(IniFile, NamesAreFoundWithoutRegardToCaseOrBlanksAndValuesLoseTheirBlanks) {
    TIniFixture f;
    Write(f.Path, Sample);
    const ui::TIniFile ini(f.Path);
    struct TCase {
        const char* Section;
        const char* Key;
        std::string Expected;
    };
    // The sample holds "[My Company ]" and later "[my company]", which count as one name; the
    // expected Folder comes from the first, so the value "second" must not turn up.
    const TCase cases[] = {
        {"My Company ", "Folder", "/home/ann/My Tessaline files"},
        {"MY COMPANY", "folder", "/home/ann/My Tessaline files"},
        {"my company", "APPTIME", "09:00:00 AM"},
        {"CAF\xC9 PTY", "Warn", "0"},                 // Windows-1252 letters fold too
        {"12 345 678 900", "FirstRow", "1"},          // the last line has no line end
        {"My Company", "Stray", "<default>"},         // lines before any section belong to none
        {"My Company", "; the time of day", "<default>"},
        {"My Company", "Missing", "<default>"},
        {"Nobody", "Folder", "<default>"},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(ini.ReadString(c.Section, c.Key, "<default>"), c.Expected) << c.Section << " / " << c.Key;
}

TEST(IniFile, BooleansAreWholeNumbers) {
    TIniFixture f;
    Write(f.Path, "[S]\na=1\nb=0\nc=-1\nd=2\ne=$0\nf=0x10\ng=yes\nh=\ni= 1 \n");
    const ui::TIniFile ini(f.Path);
    // Each tuple is key, fallback, expected. Where the value is a number the fallback is the
    // opposite of the expected result, so returning the fallback cannot pass: "$0" is read as
    // hexadecimal zero and gives false despite a fallback of true. "yes" is no number, so `g`
    // gives back whichever fallback it got.
    const std::tuple<const char*, bool, bool> cases[] = {
        {"a", false, true}, {"b", true, false}, {"c", false, true},  {"d", false, true}, {"e", true, false},
        {"f", false, true}, {"g", true, true},  {"g", false, false}, {"h", true, true},  {"i", false, true},
        {"missing", true, true},
    };
    for (const auto& [key, fallback, expected] : cases) EXPECT_EQ(ini.ReadBool("s", key, fallback), expected) << key;
}

TEST(IniFile, AWriteChangesOnlyItsOwnLineAndKeepsEveryOtherByte) {
    TIniFixture f;
    Write(f.Path, Sample);
    ui::TIniFile ini(f.Path);

    // The same value again leaves the file untouched.
    ini.WriteString("my company", "FOLDER", "/home/ann/My Tessaline files");
    // True is stored as 1, which UseOutlook already holds, so this too is no change. The different
    // case of the names must not respell them in the file either.
    ini.WriteBool("MY COMPANY", "useoutlook", true);
    EXPECT_EQ(Read(f.Path), Sample);

    std::string expected = Sample;
    ini.WriteString("My Company", "folder", "/srv/pdf");
    // The 30 characters are the 28 of the old path and its two trailing blanks, which go with the
    // old value. The blank after "=" and the spelling "Folder" stay although the caller wrote
    // "folder", giving "Folder = /srv/pdf".
    expected.replace(expected.find("/home/ann/My Tessaline files  "), 30, "/srv/pdf");
    EXPECT_EQ(Read(f.Path), expected);

    // A new key goes after the section's last line that is not blank.
    ini.WriteBool("My Company", "Warn", false);
    // 21 is the length of the AppTime line, 19 characters and CR LF, so the new line lands before
    // the blank line that ends the section. The later "[my company]" gets nothing.
    expected.insert(expected.find("AppTime=09:00:00 AM\r\n") + 21, "Warn=0\r\n");
    EXPECT_EQ(Read(f.Path), expected);

    // A new key in the last section gets its line end, so does the line before it.
    ini.WriteString("12 345 678 900", "1", "[Unused]");
    expected += "\r\n1=[Unused]\r\n";
    EXPECT_EQ(Read(f.Path), expected);

    // A new section goes at the end, spelled as given.
    ini.WriteString("New Business", "AppTime", "08:30:00 AM");
    expected += "[New Business]\r\nAppTime=08:30:00 AM\r\n";
    EXPECT_EQ(Read(f.Path), expected);
    // A fresh object reads the new section back from the disk, while `ini`, on the next line, must
    // see its own earlier writes.
    EXPECT_EQ(ui::TIniFile(f.Path).ReadString("new business", "apptime", ""), "08:30:00 AM");
    EXPECT_EQ(ini.ReadString("My Company", "Folder", ""), "/srv/pdf");
}

TEST(IniFile, ANewFileIsCreatedWithTheLineEndsOfItsKindAndAnOldOneKeepsItsOwn) {
    TIniFixture f;
    ui::TIniFile ini(f.Path);
    // A missing file is no error: the object can be made and reads give the default.
    EXPECT_EQ(ini.ReadString("12 345 678 900", "FirstRow", "none"), "none");
    ini.WriteString("12 345 678 900", "0", "Surname");
    ini.WriteBool("12 345 678 900", "FirstRow", true);
    EXPECT_EQ(Read(f.Path), "[12 345 678 900]\r\n0=Surname\r\nFirstRow=1\r\n");
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(f.Path).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);

    const QString unix = f.Dir.filePath("csvmap.ini");
    Write(unix, "[A]\nx=1\n");
    // Mode 0600 differs from the 0644 expected of a new file, so a replacement that did not take
    // over the old file's permissions would show below.
    ASSERT_TRUE(QFile::setPermissions(unix, QFile::ReadOwner | QFile::WriteOwner));
    ui::TIniFile lf(unix);
    lf.WriteString("A", "y", "2");
    lf.WriteString("B", "z", "3");
    EXPECT_EQ(Read(unix), "[A]\nx=1\ny=2\n[B]\nz=3\n");
    ASSERT_EQ(::stat(QFile::encodeName(unix).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // The file was replaced whole: no temporary file is left beside it.
    EXPECT_EQ(QDir(f.Dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 2);
}

// Both objects are made before the file exists, so `second` has not seen the Folder that `first`
// writes. Its own write must still keep that line, and afterwards its reads must find it.
TEST(IniFile, EachWriteStartsFromTheFileAsItIsNow) {
    TIniFixture f;
    ui::TIniFile first(f.Path);
    ui::TIniFile second(f.Path);
    first.WriteString("Biz", "Folder", "/a");
    second.WriteBool("Biz", "Warn", true);
    EXPECT_EQ(Read(f.Path), "[Biz]\r\nFolder=/a\r\nWarn=1\r\n");
    EXPECT_EQ(second.ReadString("Biz", "Folder", ""), "/a");
}

TEST(IniFile, NamesAndValuesTheFormatCannotHoldAreRefusedAndTheFileStaysAsItWas) {
    TIniFixture f;
    Write(f.Path, Sample);
    ui::TIniFile ini(f.Path);
    // Each case would be read back as something else: "]" ends a section name early, "=" splits a
    // key, a leading "[" or ";" turns the key's line into a section or a comment, and a CR or LF
    // breaks the line.
    const std::tuple<const char*, const char*, const char*> cases[] = {
        {"", "Folder", "x"},          {"  ", "Folder", "x"},   {"A]B", "Folder", "x"},   {"A\nB", "Folder", "x"},
        {"S", "", "x"},               {"S", "a=b", "x"},       {"S", "[a", "x"},         {"S", ";a", "x"},
        {"S", "a\r", "x"},            {"S", "a", "two\nlines"}, {"S", "a", "cr\r"},
    };
    for (const auto& [section, key, value] : cases)
        EXPECT_THROW(ini.WriteString(section, key, value), ui::EIniFileError) << section << "/" << key << "/" << value;
    // Sample has no section S, so even one wrongly accepted write would add text and show here.
    EXPECT_EQ(Read(f.Path), Sample);
}

TEST(IniFile, AFileTooLargeToBeAnIniFileIsRefused) {
    TIniFixture f;
    // One byte over the limit is enough. The refusal comes from the constructor, as an EOSError
    // and not the EIniFileError of a bad name.
    Write(f.Path, std::string(ui::TIniFile::MaxSize + 1, 'x'));
    EXPECT_THROW(ui::TIniFile ini(f.Path), rtl::EOSError);
}

} // namespace
