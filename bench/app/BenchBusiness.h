// What the program's benchmarks share: the database they run on (the
// delivered library past its first run, with one selected business holding
// company documents and staff), the database opened as the program opens
// it, and the statements a step sent run again through the engine alone.
#pragma once

#include "SqlParams.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

class TQUVDatabase;

namespace benchdata {

// The bench business's ABN and name.
inline constexpr const char* BusinessABN = "99 999 999 999";
inline constexpr const char* BusinessName = "Bench Business";

struct TBusiness {
    int Documents = 2000;
    // The template numbers the documents are made from in turn; empty: every
    // template of the library (so the documents fall in every category).
    std::vector<std::int32_t> Templates;
    // How many times each document's text repeats its sentence.
    int Sentences = 1;
    // Current staff of five departments, with start dates and birthdays.
    int Staff = 0;
};

// Builds the delivered database in `folder` (made when missing, emptied of
// an earlier database) with the bench business as the one selected. Needs
// the process's engine context.
void PrepareBusiness(const std::filesystem::path& folder, const TBusiness& business);

// The folder's database opened as the program opens it (shared, with the
// program's password), under the database name `name`.
void OpenDatabase(TQUVDatabase& db, const std::string& name, const std::filesystem::path& folder);

// The statements run again, in order, on the database named `database`:
// each SELECT opened and every row read, every other statement executed.
// The rows read.
std::size_t Replay(const std::string& database, const std::vector<TSqlStatement>& statements);

// Milliseconds `work` took.
double Milliseconds(const std::function<void()>& work);
double Median(std::vector<double> values);

} // namespace benchdata
