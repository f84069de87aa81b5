// The password dialog of a database file that refused its password: the
// user types the password again or cancels the open.
#pragma once

#include <QDialog>
#include <QString>

#include <optional>
#include <string>

class QLabel;
class QLineEdit;
class QPushButton;

namespace ui {

class TUiServices;

class TQUVPassDialog final : public QDialog {
    Q_OBJECT
public:
    // `services` tells of a typed character the engine cannot store.
    explicit TQUVPassDialog(TUiServices& services, QWidget* parent = nullptr);

    // The typed password once OK was pressed, in the engine's code page.
    const std::optional<std::string>& Password() const { return password_; }

    // OK: keeps the typed text and closes with OK. A character the code page
    // cannot hold is refused with a message and the dialog stays open.
    void cbOkClick();

    QLabel* Label1;
    QLabel* lbName;
    QLineEdit* Pass;
    QPushButton* cbOk;
    QPushButton* cbCancel;

private:
    TUiServices& services_;
    std::optional<std::string> password_;
};

// Asks for the password of database `name` (may be empty) through the
// services' modal runner: the typed text, or nothing when cancelled.
std::optional<std::string> AskDatabasePassword(TUiServices& services, const QString& name);

} // namespace ui
