// A second engine process for tests that need two. It reads one command per
// line on standard input and answers each with one line on standard output:
// "ok", "ok <value>" or "error <message>". End of input ends it, like "exit".
//
//   open <path> <access mode> <share mode>   -> ok <file id>
//   close <file id>                          -> ok
//   lock <file id> <position> [count]        -> ok true | ok false
//   unlock <file id> <position> [count]      -> ok true | ok false
//   probe <file id> <position> [count]       -> ok true (a byte is held) | ok false
//   exit                                     -> ok, then the process ends
#include <cstdint>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "QUVDatabaseFile.h"
#include "RtlExcept.h"

namespace {

class THelper {
public:
    using Command = std::function<std::string(std::istringstream&)>;

    THelper() {
        commands_["open"] = [this](std::istringstream& in) {
            const std::string path = Word(in);
            const auto access = static_cast<std::uint8_t>(Number(in));
            const auto share = static_cast<std::uint8_t>(Number(in));
            auto file = std::make_unique<TQUVDatabaseFile>();
            file->OpenFile(path, access, share);
            files_.push_back(std::move(file));
            return "ok " + std::to_string(files_.size());
        };
        commands_["close"] = [this](std::istringstream& in) {
            File(in).CloseFile();
            return std::string("ok");
        };
        commands_["lock"] = [this](std::istringstream& in) {
            auto& f = File(in);
            const auto [position, count] = Range(in);
            return Answer(f.LockByte(count, position));
        };
        commands_["unlock"] = [this](std::istringstream& in) {
            auto& f = File(in);
            const auto [position, count] = Range(in);
            return Answer(f.UnlockByte(count, position));
        };
        commands_["probe"] = [this](std::istringstream& in) {
            auto& f = File(in);
            const auto [position, count] = Range(in);
            return Answer(f.IsRegionLocked(count, position));
        };
    }

    // Runs one command line; false after "exit".
    bool Run(const std::string& line, std::string& answer) {
        std::istringstream in(line);
        std::string name;
        in >> name;
        if (name == "exit") {
            answer = "ok";
            return false;
        }
        auto it = commands_.find(name);
        try {
            if (it == commands_.end()) throw std::invalid_argument("unknown command '" + name + "'");
            answer = it->second(in);
        } catch (const std::exception& e) {
            answer = std::string("error ") + e.what();
        }
        return true;
    }

private:
    static std::string Answer(bool value) { return value ? "ok true" : "ok false"; }

    static std::string Word(std::istringstream& in) {
        std::string w;
        if (!(in >> w)) throw std::invalid_argument("missing argument");
        return w;
    }

    static std::int64_t Number(std::istringstream& in) {
        const std::string w = Word(in);
        std::size_t used = 0;
        const long long v = std::stoll(w, &used);
        if (used != w.size()) throw std::invalid_argument("not a number: '" + w + "'");
        return v;
    }

    // Position and an optional count (1 when absent).
    static std::pair<std::int64_t, std::int32_t> Range(std::istringstream& in) {
        const std::int64_t position = Number(in);
        std::string w;
        const std::int32_t count = (in >> w) ? static_cast<std::int32_t>(std::stol(w)) : 1;
        return {position, count};
    }

    TQUVDatabaseFile& File(std::istringstream& in) {
        const std::int64_t id = Number(in);
        if (id < 1 || id > static_cast<std::int64_t>(files_.size()))
            throw std::invalid_argument("no file " + std::to_string(id));
        return *files_[static_cast<std::size_t>(id - 1)];
    }

    std::map<std::string, Command> commands_;
    std::vector<std::unique_ptr<TQUVDatabaseFile>> files_;
};

} // namespace

int main() {
    THelper helper;
    std::string line;
    while (std::getline(std::cin, line)) {
        std::string answer;
        const bool more = helper.Run(line, answer);
        std::cout << answer << std::endl;
        if (!more) break;
    }
    return 0;
}
