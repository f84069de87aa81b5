// The rows of a file beside a journal that is not its own, or not whole: a
// file repaired elsewhere and brought back beside its old journal keeps
// every row it holds, and a journal of its own commit that does not read
// whole is set aside, the repair's offer naming it, and no row is lost.
// The commit is cut short as a kill inside it leaves the files: rebuilt from
// a record of the run (FileHistory.h), after its mark and its first page.
#include "CrashPointSupport.h"
#include "HelperProcess.h"

namespace {

namespace fs = std::filesystem;

constexpr std::int32_t Staff = 1000;

class JournalRows : public TEngineFixture {
protected:
    void SetUp() override {
        TCrashDatabase db(path, settings);
        db.Create();
        db.Open();
        db.Exec("CREATE TABLE Staff (ID INTEGER, Name VARCHAR(40), PRIMARY KEY PK (ID))");
        db.Exec("CREATE TABLE Notes (ID INTEGER, Note VARCHAR(40))");
        db.Database.StartTransaction();
        for (std::int32_t id = 1; id <= Staff; ++id)
            db.Insert("Staff", {{"ID", rtl::Variant(id)}, {"Name", rtl::Variant("member " + std::to_string(id))}});
        for (std::int32_t id = 1; id <= 20; ++id)
            db.Insert("Notes", {{"ID", rtl::Variant(id)}, {"Note", rtl::Variant("note " + std::to_string(id))}});
        db.Database.Commit(true);
        // A file that has lived a while: its change counter well past what
        // a new file's copy of its rows starts with.
        for (std::int32_t id = 1; id <= 12; ++id)
            db.Exec("UPDATE Notes SET Note = 'edited' WHERE ID = " + std::to_string(id));
        db.Close();
        before = ReadContents(path, settings);
    }

    // Renames every member in one commit, cut short after its mark and
    // first page: the file and its journal as the kill leaves them.
    void KillARename() {
        const std::string work = Folder.Path("work.quv");
        fs::copy_file(path, work, fs::copy_options::overwrite_existing);
        TFileHistory history(work);
        {
            TFileIOScope scope(history);
            TCrashDatabase db(work, settings);
            db.Open();
            db.Exec("UPDATE Staff SET Name = 'renamed'");
            db.Close();
        }
        history.Finish();
        std::size_t mark = 0;
        for (std::size_t k = 1; k <= history.Count() && mark == 0; ++k)
            if (history.At(k).File == 0 && history.At(k).CommitState == QUVCommitStateCommitting) mark = k;
        ASSERT_NE(0u, mark) << "the commit marks the file";
        const TFileHistory::TEnding ending = history.ProcessEnding(mark + 2, false);
        ASSERT_GE(ending.JournalFile, 0) << "a journal stands beside the file";
        WriteEnding(path, ending.Bytes, true, ending.JournalBytes);
        fs::remove(work);
    }

    // Opens the file as the program does (the repair offered and accepted
    // when asked), then reads it: the questions asked in `Dialogs->Calls`.
    TContents OpenAsTheProgram(const std::string& file) {
        {
            TCrashDatabase db(file, settings);
            db.Database.SilentMode = false;
            db.Open();
            db.Close();
        }
        return ReadContents(file, settings);
    }

    // The members' ids the contents hold.
    static std::set<std::string> Ids(const TContents& contents) {
        std::set<std::string> ids;
        for (const std::string& line : TableLines(contents, "Staff"))
            if (line.rfind("Staff|row|", 0) == 0) ids.insert(line.substr(10, line.find('|', 10) - 10));
        return ids;
    }

    TFileSettings settings{.MultiUser = true};
    std::string path = Folder.Path("staff.quv");
    std::string journal = TQUVCommitJournal::NameFor(path);
    TContents before;
};

// A file with a hot journal moved to another folder, opened there (the
// repair accepted), worked on for one commit and moved back beside its old
// journal: the journal is set aside, not played back, and every row of the
// file reads as the repair and the commit left it.
TEST_F(JournalRows, AFileRepairedElsewhereIsNotGivenItsOldJournalBack) {
    KillARename();
    const TFileBytes kept = ReadFileBytes(journal);
    fs::create_directory(Folder.Path("elsewhere"));
    const std::string moved = Folder.Path("elsewhere/staff.quv");
    fs::rename(path, moved);
    Dialogs->Confirmations.push_back(true);
    OpenAsTheProgram(moved);
    ASSERT_EQ(1u, Dialogs->Calls.size()) << "the file without its journal offers the repair";
    const auto counter = [](const TFileBytes& bytes, std::size_t at) { return rtl::LoadI32(bytes.data(), at); };
    const std::int32_t journalCounter = counter(kept, 16);
    EXPECT_GT(counter(ReadFileBytes(moved), 38), journalCounter + 1) << "the repaired file continues the counter";
    // Work on the repaired file, at least one commit and as many as bring its
    // counter to the journal's where it started below it.
    for (std::int32_t id = 21; id == 21 || counter(ReadFileBytes(moved), 38) < journalCounter; ++id) {
        ASSERT_LT(id, 100);
        TCrashDatabase db(moved, settings);
        db.Open();
        db.Insert("Notes", {{"ID", rtl::Variant(id)}, {"Note", rtl::Variant("after the repair")}});
        db.Close();
    }
    const TContents repaired = ReadContents(moved, settings);
    EXPECT_EQ(Ids(before), Ids(repaired));
    fs::rename(moved, path);

    EXPECT_EQ(repaired, OpenAsTheProgram(path));
    EXPECT_EQ(1u, Dialogs->Calls.size()) << "no repair is offered again";
    EXPECT_FALSE(fs::exists(journal));
    EXPECT_EQ(kept, ReadFileBytes(journal + ".set-aside-1")) << "the old journal is kept aside";
}

// The journal of the file's own commit with one bit flipped in a record:
// what reads whole of it goes back, the journal is set aside and named by
// the repair's offer, and the repaired file holds every member.
TEST_F(JournalRows, ADamagedJournalIsSetAsideAndNoRowIsLost) {
    KillARename();
    TFileBytes damaged = ReadFileBytes(journal);
    // The last record's bytes: a page of the table, past the file's header.
    damaged[damaged.size() - 100] ^= 0x04;
    WriteFileBytes(journal, damaged);
    Dialogs->Confirmations.push_back(true);
    const TContents repaired = OpenAsTheProgram(path);
    ASSERT_EQ(1u, Dialogs->Calls.size());
    EXPECT_NE(std::string::npos, Dialogs->Calls[0].find("kept as '" + journal + ".set-aside-1'")) << Dialogs->Calls[0];
    EXPECT_EQ(Ids(before), Ids(repaired)) << "no member is lost";
    EXPECT_EQ(TableLines(before, "Notes"), TableLines(repaired, "Notes"));
    EXPECT_FALSE(fs::exists(journal));
    EXPECT_EQ(damaged, ReadFileBytes(journal + ".set-aside-1"));
}

// The repair declined at the open that set the damaged journal aside, that
// open goes on working on the file: rows added in two commits, the pages
// they take written into the header outside the commits. The next open's
// repair question still names the kept journal.
TEST_F(JournalRows, TheRepairQuestionNamesTheKeptJournalWhateverTheOpenWroteSince) {
    KillARename();
    TFileBytes damaged = ReadFileBytes(journal);
    damaged[damaged.size() - 100] ^= 0x04;
    WriteFileBytes(journal, damaged);
    const std::string named = "kept as '" + journal + ".set-aside-1'";
    Dialogs->Confirmations.push_back(false);
    {
        TCrashDatabase db(path, settings);
        db.Database.SilentMode = false;
        db.Open();
        ASSERT_EQ(1u, Dialogs->Calls.size());
        ASSERT_NE(std::string::npos, Dialogs->Calls[0].find(named)) << Dialogs->Calls[0];
        const TFileBytes settled = ReadFileBytes(path);
        db.Database.StartTransaction();
        for (std::int32_t id = 21; id <= 200; ++id)
            db.Insert("Notes", {{"ID", rtl::Variant(id)}, {"Note", rtl::Variant(std::string(40, 'x'))}});
        db.Database.Commit(false);
        db.Insert("Notes", {{"ID", rtl::Variant(201)}, {"Note", rtl::Variant("after the question")}});
        db.Close();
        ASSERT_NE(rtl::LoadI32(settled.data(), 34), rtl::LoadI32(ReadFileBytes(path).data(), 34))
            << "the open took pages, which writes the header outside a commit";
    }
    Dialogs->Confirmations.push_back(true);
    const TContents repaired = OpenAsTheProgram(path);
    ASSERT_EQ(2u, Dialogs->Calls.size());
    EXPECT_NE(std::string::npos, Dialogs->Calls[1].find(named)) << Dialogs->Calls[1];
    EXPECT_EQ(Ids(before), Ids(repaired)) << "no member is lost";
    EXPECT_EQ(damaged, ReadFileBytes(journal + ".set-aside-1"));
}

// A second user with the file open for reading only, from before another
// user's commit began, reads the file after that commit was killed at each
// of its accesses (its journal beside the file, its writer gone): every
// member reads, as the last finished commit holds it, the one the next
// user that may write finds once the journal is played back. Once that
// user has played the journal back and renamed a member, the reader reads
// the file as it stands.
TEST_F(JournalRows, AReaderBesideAKilledWriterReadsTheLastFinishedCommit) {
    const std::string statement = "UPDATE Staff SET Name = 'renamed'";
    const std::string base = Folder.Path("base.quv");
    fs::copy_file(path, base);
    // The accesses the writer's work makes, counted as the helper counts
    // them: those of its commit, from the journal's making to its end.
    TFileChangeLog log;
    log.Flushes = true;
    {
        TFileIOScope scope(log);
        TCrashDatabase db(path, settings);
        db.Open();
        db.Database.StartTransaction();
        db.Exec(statement);
        db.Database.Commit(false);
        db.Close();
    }
    const TContents after = ReadContents(path, settings);
    ASSERT_NE(before, after);
    std::int64_t first = 0, last = 0;
    for (std::size_t i = 0; i < log.Changes.size(); ++i) {
        if (!log.Changes[i].Journal) continue;
        if (first == 0) first = static_cast<std::int64_t>(i) + 1;
        last = static_cast<std::int64_t>(i) + 1;
    }
    ASSERT_GT(last - first, 5) << "the commit's accesses";
    std::cout << "[ reader    ] the writer killed before each of the " << last - first + 1 << " accesses of its commit"
              << std::endl;
    const auto rows = [](TQUVTable& table) {
        TContents lines;
        for (table.First(); !table.Eof(); table.Next()) lines.push_back(RowText("Staff", table));
        std::sort(lines.begin(), lines.end());
        return lines;
    };
    const auto staffRows = [](const TContents& contents) {
        TContents lines;
        for (const std::string& line : TableLines(contents, "Staff"))
            if (line.rfind("Staff|row|", 0) == 0) lines.push_back(line);
        return lines;
    };
    // The rows but member 1's.
    const auto othersThanTheFirst = [](TContents lines) {
        std::erase_if(lines, [](const std::string& line) { return line.rfind("Staff|row|1|", 0) == 0; });
        return lines;
    };
    std::int32_t killed = 0;
    for (std::int64_t k = first - 1; k <= last; ++k) {
        SCOPED_TRACE("the writer killed before its access " + std::to_string(k) + " of " +
                     std::to_string(log.Changes.size()));
        fs::copy_file(base, path, fs::copy_options::overwrite_existing);
        TContents read, readAgain, readOnceGone;
        {
            TCrashDatabase reader(path, settings);
            reader.Database.ReadOnly = true;
            reader.Open();
            ASSERT_TRUE(reader.Database.ReadOnly);
            auto open = reader.Table("Staff");
            ASSERT_EQ(staffRows(before), rows(*open)) << "every member, before";
            THelperProcess writer(QUV_SQL_TEST_HELPER);
            ASSERT_EQ("ok", writer.Call("multiuser 1"));
            ASSERT_EQ("ok", writer.Call("transaction 1"));
            ASSERT_EQ("ok", writer.Call("diebefore " + std::to_string(k)));
            try {
                writer.Call("sql " + path + " " + statement);
                ADD_FAILURE() << "the writer was not killed";
            } catch (const std::runtime_error&) {
                ++killed;
            }
            writer.Kill();
            ASSERT_NO_THROW(read = rows(*open)) << "the table open from before";
            ASSERT_NO_THROW(readAgain = rows(*reader.Table("Staff"))) << "the table opened again";
            // The next user that may write plays the journal back and renames member 1.
            THelperProcess next(QUV_SQL_TEST_HELPER);
            ASSERT_EQ("ok", next.Call("multiuser 1"));
            ASSERT_EQ("ok", next.Call("sql " + path + " UPDATE Staff SET Name = 'next user' WHERE ID = 1"));
            ASSERT_FALSE(JournalBeside(path));
            ASSERT_NO_THROW(readOnceGone = rows(*open)) << "the table open from before, the journal gone";
        }
        const TContents found = ReadContents(path, settings);
        const TContents expected = staffRows(found);
        ASSERT_TRUE(othersThanTheFirst(expected) == othersThanTheFirst(staffRows(before)) ||
                    othersThanTheFirst(expected) == othersThanTheFirst(staffRows(after)))
            << "the next user found a finished commit";
        ASSERT_EQ(TableLines(before, "Notes"), TableLines(found, "Notes"));
        EXPECT_EQ(othersThanTheFirst(expected), othersThanTheFirst(read));
        EXPECT_EQ(read, readAgain);
        EXPECT_EQ(expected, readOnceGone) << "the file as it stands once the journal is gone";
        if (HasFailure()) return;
    }
    EXPECT_EQ(last - first + 2, killed) << "the writer was killed at every access";
}

} // namespace
