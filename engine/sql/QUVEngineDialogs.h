// The engine's own dialogs: the password prompt of a database that refuses
// its password, the question and notices of opening a damaged or old file,
// and the wait dialog of long operations (compaction, repair, table copies).
// The engine asks for them through this interface; the program registers
// windowed ones with the engine context, and without them the headless
// default answers: no password, No to every question, notices acknowledged,
// a wait dialog that shows nothing and is never aborted.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

class TQUVDatabase;

// A wait dialog, started once and stopped once by the operation it serves.
// The dialog appears only when the operation is still running half a second
// after StartWait with its progress at 50 or less.
class TQUVWaitDialog {
public:
    virtual ~TQUVWaitDialog() = default;

    // Shows `message`, clears the abort request and arms the show timer.
    virtual void StartWait(const std::string& message) = 0;
    // Moves the progress bar (0 to 100) and lets pending events run.
    virtual void SetProgress(std::int32_t percent) = 0;
    // True once the user pressed Abort; the operation stops at its next step.
    virtual bool Aborted() const = 0;
    // Hides the dialog for good.
    virtual void StopWait() = 0;
};

class TQUVEngineDialogs {
public:
    virtual ~TQUVEngineDialogs() = default;

    // The database password dialog; `name` names the database (may be
    // empty). The typed text, or none when the user cancelled.
    virtual std::optional<std::string> AskPassword(const std::string& name) = 0;
    // A confirmation with Yes and No buttons; true for Yes.
    virtual bool Confirm(const std::string& message) = 0;
    // An information box with an OK button.
    virtual void Inform(const std::string& message) = 0;
    // A warning box with an OK button.
    virtual void Warn(const std::string& message) = 0;
    // A new wait dialog, not yet started.
    virtual std::unique_ptr<TQUVWaitDialog> CreateWaitDialog() = 0;
};

// Answers without a screen (see above).
class TQUVHeadlessEngineDialogs : public TQUVEngineDialogs {
public:
    std::optional<std::string> AskPassword(const std::string& name) override;
    bool Confirm(const std::string& message) override;
    void Inform(const std::string& message) override;
    void Warn(const std::string& message) override;
    std::unique_ptr<TQUVWaitDialog> CreateWaitDialog() override;
};

// The engine context registers the program's dialogs (nullptr withdraws
// them); the caller keeps them alive while they are registered.
void QUVRegisterEngineDialogs(TQUVEngineDialogs* dialogs);
// The registered dialogs, else the headless ones.
TQUVEngineDialogs& QUVEngineDialogs();

// The database password dialog for `database`: OK stores the typed text in
// its Password (an empty field stores an empty password) and gives true;
// Cancel leaves Password as it was and gives false.
bool ShowDatabasePasswordDialog(TQUVDatabase& database, const std::string& name);
