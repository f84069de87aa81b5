// Modal input of one line of text: the name of a saved document, the
// start-up password.
#pragma once

#include <QString>

#include <optional>

class QLineEdit;

namespace ui {

class TUiServices;

struct TInputRequest {
    QString Caption{};
    QString Prompt{};
    // The text the edit starts with.
    QString Text{};
    // Typed characters are shown as "*".
    bool Password = false;
    QString OkCaption = QStringLiteral("OK");
    QString CancelCaption = QStringLiteral("Cancel");

    bool operator==(const TInputRequest&) const = default;
};

class TInputService {
public:
    virtual ~TInputService() = default;
    // The text confirmed with OK, or nothing when the user cancelled. The
    // text always fits the engine's code page.
    virtual std::optional<QString> Ask(const TInputRequest& request) = 0;
};

// A QInputDialog through the services' modal runner. OK with a character the
// code page cannot hold shows the error naming it and keeps the dialog open.
class TQtInputService final : public TInputService {
public:
    explicit TQtInputService(TUiServices& services) : services_(services) {}
    std::optional<QString> Ask(const TInputRequest& request) override;

private:
    TUiServices& services_;
};

// Shows the edit's typed characters as "*" whatever the style would draw.
void UseAsteriskEcho(QLineEdit& edit);

} // namespace ui
