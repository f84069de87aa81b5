// Modal input of one line of text: the name of a saved document, the
// start-up password. The Qt form is in services (InputService.h).
#pragma once

#include <QString>

#include <optional>

namespace ui {

struct TInputRequest {
    QString Caption{};
    QString Prompt{};
    // The text the edit starts with.
    QString Text{};
    // Typed characters are shown as "*".
    bool Password = false;
    QString OkCaption = QStringLiteral("OK");
    QString CancelCaption = QStringLiteral("Cancel");
    // The most characters the edit takes; 0 for no limit of its own.
    int MaxLength = 0;

    bool operator==(const TInputRequest&) const = default;
};

class TInputService {
public:
    virtual ~TInputService() = default;
    // The text confirmed with OK, or nothing when the user cancelled. The
    // text always fits the engine's code page.
    virtual std::optional<QString> Ask(const TInputRequest& request) = 0;
};

} // namespace ui
