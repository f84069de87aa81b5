/*
 * Checks which files, addresses and folders the shell service opens and which it refuses. The
 * tests built on TShellFixture use a fake that records each launched URL, so nothing is really
 * opened; their tables pair an input with the expected answer, and the number of launches is
 * checked besides. The last test uses the real service and catches its URLs with a handler of its
 * own, registered for the length of the test.
 */
#include "ShellService.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

#include "UiTestSupport.h"

namespace {

// By default the owner may read and write but not execute. A failing ASSERT leaves only this
// helper, and the calling test goes on.
void WriteTestFile(const QString& path, QFile::Permissions permissions = QFile::ReadOwner | QFile::WriteOwner) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("x");
    file.close();
    ASSERT_TRUE(file.setPermissions(permissions));
}

// Members are built in the order they stand: the folders first, then Services on the path of Data,
// and last Install, which needs Services complete. Another order would use a member before it
// exists.
struct TShellFixture {
    QTemporaryDir Data;
    QTemporaryDir Elsewhere;
    ui::TUiServices Services{Data.path()};
    ui::TFakeShellService& Shell = Install();

    ui::TFakeShellService& Install() {
        auto shell = std::make_unique<ui::TFakeShellService>(Services);
        // Services takes over the fake, so the reference is taken before the move. It stays good
        // as long as Services keeps the fake.
        auto& kept = *shell;
        Services.Install(std::move(shell));
        return kept;
    }
};

TEST(ShellService, OnlyRegularFilesInsideTheDataFolderOpenByName) {
    TShellFixture f;
    WriteTestFile(f.Data.filePath("TFN.pdf"));
    ASSERT_TRUE(QDir(f.Data.path()).mkdir("help"));
    WriteTestFile(f.Data.filePath("help/page.pdf"));
    WriteTestFile(f.Elsewhere.filePath("secret.txt"));
    // The link lies inside the data folder but leads out of it. It has to be refused, because what
    // counts is where it leads.
    ASSERT_TRUE(QFile::link(f.Elsewhere.filePath("secret.txt"), f.Data.filePath("link.txt")));
    // A relative path that climbs out of the data folder to the same file.
    const QString outside = QDir(f.Data.path()).relativeFilePath(f.Elsewhere.filePath("secret.txt"));

    const std::pair<QString, bool> cases[] = {
        {"TFN.pdf", true},   {"help/page.pdf", true}, {"missing.pdf", false}, {"help", false},
        {outside, false},    {"link.txt", false},     {f.Elsewhere.filePath("secret.txt"), false},
        {"", false},
    };
    for (const auto& [name, opens] : cases) {
        const std::size_t before = f.Shell.Launched.size();
        EXPECT_EQ(f.Services.Shell().OpenDataFile(name), opens) << name.toStdString();
        // One launch more after a success and none after a refusal, so a file launched in spite of
        // a false answer would show.
        EXPECT_EQ(f.Shell.Launched.size(), before + (opens ? 1 : 0)) << name.toStdString();
    }
    ASSERT_EQ(f.Shell.Launched.size(), 2u);
    // The launched URL holds the canonical path, with symbolic links resolved, so the expected
    // path is resolved in the same way.
    EXPECT_EQ(f.Shell.Launched[0], QUrl::fromLocalFile(QFileInfo(f.Data.filePath("TFN.pdf")).canonicalFilePath()));
}

TEST(ShellService, OnlyHttpAndHttpsAddressesWithAHostOpen) {
    TShellFixture f;
    // The scheme may be in capitals and the path may hold a space. An address without a scheme or
    // without a host is refused, not completed.
    const std::pair<QString, bool> cases[] = {
        {"http://www.example.com.au/advice.htm", true},
        {"https://www.example.com.au/ir.htm?x=1", true},
        {"HTTPS://EXAMPLE.COM/", true},
        {"http://www.example.com.au/staff admin.htm", true},
        {"ftp://example.com/file", false},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"mailto:someone@example.com", false},
        {"www.example.com", false},
        {"http://", false},
        {"", false},
    };
    for (const auto& [address, opens] : cases)
        EXPECT_EQ(f.Services.Shell().OpenWebAddress(address), opens) << address.toStdString();
    ASSERT_EQ(f.Shell.Launched.size(), 4u);
    EXPECT_EQ(f.Shell.Launched[1].toString(), "https://www.example.com.au/ir.htm?x=1");
}

TEST(ShellService, LinkedDocumentsOpenFromAnyFolderButNeverAsPrograms) {
    TShellFixture f;
    // Writes a file and returns its full path, so that a row of the table can create what it
    // tests. It returns a value, which rules out ASSERT inside it.
    const auto file = [&](const QString& name, const QByteArray& content, bool executable = false) {
        QFile out(f.Elsewhere.filePath(name));
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(content);
        out.close();
        if (executable) out.setPermissions(out.permissions() | QFile::ExeOwner | QFile::ExeUser);
        return out.fileName();
    };
    // The execute bit alone does not decide: notes.txt opens with the bit set and a script's first
    // line, run.sh is refused without the bit, and tool, which has no extension, is refused with
    // it. A bare relative name is refused too. The length 8 is passed for setup.exe because its
    // bytes include zeros, where a plain conversion would stop.
    const std::pair<QString, bool> cases[] = {
        {file("resume.pdf", "%PDF-1.4\n"), true},
        // Drives of other systems mark every file executable.
        {file("contract.doc", "\xD0\xCF\x11\xE0", true), true},
        {file("notes.txt", "#!/bin/sh\nrm -rf ~\n", true), true},
        {file("run.sh", "#!/bin/sh\necho\n"), false},
        {file("tool", "#!/usr/bin/python3\nprint()\n", true), false},
        {file("start.desktop", "[Desktop Entry]\nType=Application\nExec=xterm\n"), false},
        {file("setup.exe", QByteArray("MZ\x90\x00\x03\x00\x00\x00", 8)), false},
        {file("app.jar", "PK\x03\x04"), false},
        {f.Elsewhere.filePath("gone.pdf"), false},
        {f.Elsewhere.path(), false},
        {"resume.pdf", false},
    };
    for (const auto& [path, opens] : cases)
        EXPECT_EQ(f.Services.Shell().OpenDocument(path), opens) << path.toStdString();
    EXPECT_EQ(f.Shell.Launched.size(), 3u);
    // A real program without an extension. It comes after the count of launches, which covers the
    // table alone.
    QFile::copy("/bin/true", f.Elsewhere.filePath("program"));
    EXPECT_FALSE(f.Services.Shell().OpenDocument(f.Elsewhere.filePath("program")));
}

TEST(ShellService, OnlyExistingFoldersOpenAsFolders) {
    TShellFixture f;
    WriteTestFile(f.Elsewhere.filePath("notes.txt"));
    // This link leads out of the data folder as well, but OpenFolder follows it, unlike
    // OpenDataFile.
    ASSERT_TRUE(QFile::link(f.Elsewhere.path(), f.Data.filePath("linked")));
    const std::pair<QString, bool> cases[] = {
        {f.Data.path(), true},
        {f.Data.filePath("linked"), true},
        {f.Elsewhere.filePath("notes.txt"), false},
        {f.Elsewhere.filePath("missing"), false},
        {"relative/folder", false},
        {"", false},
    };
    for (const auto& [path, opens] : cases)
        EXPECT_EQ(f.Services.Shell().OpenFolder(path), opens) << path.toStdString();
    ASSERT_EQ(f.Shell.Launched.size(), 2u);
    EXPECT_EQ(f.Shell.Launched[0], QUrl::fromLocalFile(QFileInfo(f.Data.path()).canonicalFilePath()));
    // A link opens what it leads to.
    EXPECT_EQ(f.Shell.Launched[1], QUrl::fromLocalFile(QFileInfo(f.Elsewhere.path()).canonicalFilePath()));
}

// Takes the desktop's part for the schemes it is registered for.
class TUrlCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> Opened;
public slots:
    // Qt calls this by its name as text, so it has to remain a slot taking one QUrl.
    void Open(const QUrl& url) { Opened << url; }
};

TEST(ShellService, TheQtServiceHandsAddressesToTheDesktop) {
    QTemporaryDir data;
    WriteTestFile(data.filePath("TFN.pdf"));
    ui::TUiServices services(data.path());
    TUrlCatcher catcher;
    QDesktopServices::setUrlHandler("https", &catcher, "Open");
    QDesktopServices::setUrlHandler("file", &catcher, "Open");
    EXPECT_TRUE(services.Shell().OpenWebAddress("https://example.com/advice.htm"));
    EXPECT_TRUE(services.Shell().OpenDataFile("TFN.pdf"));
    // Refused although a handler for file addresses is registered, so the service itself decides
    // before the desktop is asked.
    EXPECT_FALSE(services.Shell().OpenWebAddress("file:///etc/passwd"));
    // Handlers hold for the whole process and point to the local catcher. They are removed before
    // it goes out of scope, and before the ASSERT, which could end the test early.
    QDesktopServices::unsetUrlHandler("https");
    QDesktopServices::unsetUrlHandler("file");
    ASSERT_EQ(catcher.Opened.size(), 2);
    EXPECT_EQ(catcher.Opened[0], QUrl("https://example.com/advice.htm"));
    EXPECT_TRUE(catcher.Opened[1].isLocalFile());
}

} // namespace

#include "ShellServiceTest.moc"
