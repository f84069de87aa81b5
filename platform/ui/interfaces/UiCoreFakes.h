// Scripted fakes of the services in this folder, for tests. Each records
// what the program asked and answers from a queue the test fills. A question
// that finds no answer left never blocks: the fake reports a script failure
// (through the handler a test installs, so a failure swallowed by the code
// under test is still seen) and throws EScriptFailure.
#pragma once

#include <QDateTime>
#include <QString>

#include <deque>
#include <functional>
#include <optional>
#include <stdexcept>
#include <vector>

#include "UiClock.h"
#include "UiCoreServices.h"
#include "UiInput.h"
#include "UiMessages.h"

namespace ui {

class EScriptFailure : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

using TScriptFailureHandler = std::function<void(const QString& what)>;
// Installs the handler that hears of every script failure; returns the old one.
TScriptFailureHandler SetScriptFailureHandler(TScriptFailureHandler handler);
// Tells the handler, then throws EScriptFailure.
[[noreturn]] void ScriptFailure(const QString& what);

// Questions (more than one button) take the queued results; a message with
// only OK needs none and answers OK.
class TFakeMessageService final : public TMessageService {
public:
    using TAnswerer = std::function<int(const TMessage&)>;

    void Answer(int result) {
        answers_.push_back([result](const TMessage&) { return result; });
    }
    // The next question is answered by `answerer` (the message shown on the
    // program's own box and answered there by keys, say).
    void AnswerWith(TAnswerer answerer) { answers_.push_back(std::move(answerer)); }
    int Show(const TMessage& message) override;

    std::vector<TMessage> Shown;
    std::size_t Remaining() const { return answers_.size(); }

private:
    std::deque<TAnswerer> answers_;
};

class TFakeInputService final : public TInputService {
public:
    // A text confirms it; nothing cancels.
    void Answer(std::optional<QString> text) { answers_.push_back(std::move(text)); }
    std::optional<QString> Ask(const TInputRequest& request) override;

    std::vector<TInputRequest> Asked;
    std::size_t Remaining() const { return answers_.size(); }

private:
    std::deque<std::optional<QString>> answers_;
};

class TFakeClock final : public TUiClock {
public:
    explicit TFakeClock(QDateTime now = QDateTime(QDate(2009, 3, 5), QTime(10, 0))) : Time(std::move(now)) {}
    QDateTime Now() const override { return Time; }
    QDateTime Time;
};

// The three fakes as the services of the program's non-visual code.
class TFakeCoreServices final : public TCoreServices {
public:
    TMessageService& Messages() override { return FakeMessages; }
    TInputService& Input() override { return FakeInput; }
    TUiClock& Clock() override { return FakeClock; }

    // Script failures if any queued answer was not used.
    void VerifyAllUsed() const;

    TFakeMessageService FakeMessages;
    TFakeInputService FakeInput;
    TFakeClock FakeClock;
};

} // namespace ui
