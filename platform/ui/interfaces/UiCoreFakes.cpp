/*
 * Answers the program's questions from queues filled beforehand and turns a mismatch between
 * script and program into a failure. Show() and Ask() first record the request, then take the
 * front answer; an empty queue or an impossible answer goes to ScriptFailure(). VerifyAllUsed()
 * catches the opposite case, answers left over at the end. The failure handler is shared by the
 * whole process.
 */
#include "UiCoreFakes.h"

#include <algorithm>
#include <utility>

namespace ui {
namespace {

TScriptFailureHandler& FailureHandler() {
    static TScriptFailureHandler handler;
    return handler;
}

} // namespace

TScriptFailureHandler SetScriptFailureHandler(TScriptFailureHandler handler) {
    return std::exchange(FailureHandler(), std::move(handler));
}

void ScriptFailure(const QString& what) {
    // The handler runs before the throw, so it hears of the failure even if a caller catches the
    // exception.
    if (FailureHandler()) FailureHandler()(what);
    throw EScriptFailure(what.toStdString());
}

int TFakeMessageService::Show(const TMessage& message) {
    Shown.push_back(message);
    const std::vector<int> buttons = ButtonResults(message.Buttons);
    // A single-button message leaves the queue alone, so queued answers line up with real
    // questions only.
    if (buttons.size() == 1) return buttons.front();
    if (answers_.empty())
        ScriptFailure(QStringLiteral("no answer left for the message \"%1\" (%2)").arg(message.Text, message.Caption));
    // Taken off the queue before it runs, so an answerer that leads to another question does not
    // meet itself again.
    const TAnswerer answerer = std::move(answers_.front());
    answers_.pop_front();
    const int answer = answerer(message);
    if (std::find(buttons.begin(), buttons.end(), answer) == buttons.end())
        ScriptFailure(QStringLiteral("the message \"%1\" has no button answering %2").arg(message.Text).arg(answer));
    return answer;
}

std::optional<QString> TFakeInputService::Ask(const TInputRequest& request) {
    Asked.push_back(request);
    if (answers_.empty())
        ScriptFailure(QStringLiteral("no answer left for the input \"%1\" (%2)").arg(request.Prompt, request.Caption));
    std::optional<QString> answer = std::move(answers_.front());
    answers_.pop_front();
    return answer;
}

void TFakeCoreServices::VerifyAllUsed() const {
    const std::size_t left = FakeMessages.Remaining() + FakeInput.Remaining();
    if (left != 0) ScriptFailure(QStringLiteral("%1 scripted answers were never asked for").arg(left));
}

} // namespace ui
