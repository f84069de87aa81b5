// Failures of the machine told apart from failures of a file's contents,
// whichever error carries them.
#include "AppTestSupport.h"
#include "DiskFaults.h"
#include "MachineErrors.h"
#include "QUVExcept.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <stdexcept>

TEST(MachineErrors, TheSystemErrorIsFoundInEachErrorThatCarriesIt) {
    EQUVException engine(20198, "Cannot Write to file: 'a.QUV'");
    engine.OSError = ENOSPC;
    const rtl::EOSError system(EACCES, "Cannot open file \"a\": Permission denied (13)");
    // An engine file error wrapped into another error's text keeps its number.
    const std::runtime_error wrapped(
        "The package p.quv was not installed: Cannot Write to file: 'x.QUV' Position = 1, Count = 2, "
        "FilePosition = 3, FileSize = 4, ErrorCode:28. ErrorMessage: No space left on device - Native error: 20198");
    const std::runtime_error opened("Cannot open file:'x' Error code: 5. ErrorMessage: Input/output error");
    const std::runtime_error contents("Invalid table header: ErrorCode:28 is no system error here");
    const std::runtime_error plain("Table does not exist");
    EXPECT_EQ(ENOSPC, SystemErrorOf(engine));
    EXPECT_EQ(EACCES, SystemErrorOf(system));
    EXPECT_EQ(ENOSPC, SystemErrorOf(wrapped));
    EXPECT_EQ(EIO, SystemErrorOf(opened));
    EXPECT_EQ(0, SystemErrorOf(contents));
    EXPECT_EQ(0, SystemErrorOf(plain));

    EXPECT_EQ(TMachineProblem::DiskFull, MachineProblemOf(engine));
    EXPECT_EQ(TMachineProblem::DiskFull, MachineProblemOf(EDQUOT));
    EXPECT_EQ(TMachineProblem::NoRights, MachineProblemOf(system));
    EXPECT_EQ(TMachineProblem::DeviceFailed, MachineProblemOf(opened));
    EXPECT_EQ(TMachineProblem::None, MachineProblemOf(plain));
    EXPECT_EQ(TMachineProblem::None, MachineProblemOf(ENODATA));
}

// A write the disk refuses reaches the caller as the engine's error, with
// the system's number beside its text.
TEST(MachineErrors, AnEngineWriteOnAFullDiskCarriesTheSystemsNumber) {
    TQUVEngineContext engine;
    TTempDir dir;
    TQUVDatabase database(nullptr);
    database.SetDatabaseName("MachineErrors");
    database.SetDatabaseFileName(dir.Path("m.QUV"));
    database.SilentMode = true;
    database.CreateDatabase();
    database.Open();
    try {
        TDiskFault disk(1, ENOSPC);
        TQUVQuery query;
        query.SetDatabaseName(database.DatabaseName());
        query.SQL().SetText("CREATE TABLE T (A INTEGER)");
        query.ExecSQL();
        FAIL() << "the full disk took the table";
    } catch (const std::exception& e) {
        EXPECT_EQ(ENOSPC, SystemErrorOf(e)) << e.what();
        EXPECT_EQ(TMachineProblem::DiskFull, MachineProblemOf(e));
    }
}
