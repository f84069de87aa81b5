#include "QUVEngineDialogs.h"

#include <atomic>

#include "QUVDatabase.h"

namespace {

class THeadlessWaitDialog : public TQUVWaitDialog {
public:
    void StartWait(const std::string&) override {}
    void SetProgress(std::int32_t) override {}
    bool Aborted() const override { return false; }
    void StopWait() override {}
};

std::atomic<TQUVEngineDialogs*> registered{nullptr};

} // namespace

std::optional<std::string> TQUVHeadlessEngineDialogs::AskPassword(const std::string&) { return std::nullopt; }

bool TQUVHeadlessEngineDialogs::Confirm(const std::string&) { return false; }

void TQUVHeadlessEngineDialogs::Inform(const std::string&) {}

void TQUVHeadlessEngineDialogs::Warn(const std::string&) {}

std::unique_ptr<TQUVWaitDialog> TQUVHeadlessEngineDialogs::CreateWaitDialog() {
    return std::make_unique<THeadlessWaitDialog>();
}

void QUVRegisterEngineDialogs(TQUVEngineDialogs* dialogs) { registered.store(dialogs); }

TQUVEngineDialogs& QUVEngineDialogs() {
    static TQUVHeadlessEngineDialogs headless;
    TQUVEngineDialogs* dialogs = registered.load();
    return dialogs ? *dialogs : headless;
}

bool ShowDatabasePasswordDialog(TQUVDatabase& database, const std::string& name) {
    std::optional<std::string> typed = QUVEngineDialogs().AskPassword(name);
    if (!typed) return false;
    database.Password = std::move(*typed);
    return true;
}
