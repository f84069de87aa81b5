/*
 * Asks for a database password in a small fixed-size form and hands back the text in the engine's
 * code page. AskDatabasePassword builds the form, runs it through the modal runner and reads the
 * result; cbOkClick stores the converted text before it accepts, so an accepted dialog holds a
 * password.
 */
#include "QUVPasswordDialog.h"

#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>

#include "InputService.h"
#include "MessageService.h"
#include "ModalRunner.h"
#include "UiServices.h"
#include "UiText.h"

namespace ui {

TQUVPassDialog::TQUVPassDialog(TUiServices& services, QWidget* parent) : QDialog(parent), services_(services) {
    setObjectName(QStringLiteral("QUVPassDialog"));
    setWindowTitle(QStringLiteral("Database authentication"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setFixedSize(216, 118);

    lbName = new QLabel(this);
    lbName->setObjectName(QStringLiteral("lbName"));
    lbName->setGeometry(8, 8, 200, 18);
    lbName->setAlignment(Qt::AlignCenter);
    Label1 = new QLabel(QStringLiteral("Password:"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setGeometry(12, 38, 64, 20);
    Pass = new QLineEdit(this);
    Pass->setObjectName(QStringLiteral("Pass"));
    Pass->setGeometry(78, 36, 126, 24);
    Pass->setEchoMode(QLineEdit::Password);
    UseAsteriskEcho(*Pass);
    Label1->setBuddy(Pass);

    cbOk = new QPushButton(QStringLiteral("OK"), this);
    cbOk->setObjectName(QStringLiteral("cbOk"));
    cbOk->setGeometry(24, 80, 80, 27);
    cbOk->setDefault(true);
    cbCancel = new QPushButton(QStringLiteral("Cancel"), this);
    cbCancel->setObjectName(QStringLiteral("cbCancel"));
    cbCancel->setGeometry(112, 80, 80, 27);
    // With auto-default off, Enter still presses OK while Cancel has the focus.
    cbCancel->setAutoDefault(false);

    connect(cbOk, &QPushButton::clicked, this, &TQUVPassDialog::cbOkClick);
    connect(cbCancel, &QPushButton::clicked, this, &QDialog::reject);

    // Centres the form: on a free area of 1920 x 1080 at the origin the centre is (959, 539), the
    // form's own is (107, 58), so it moves to (852, 481).
    if (QScreen* screen = QGuiApplication::primaryScreen()) move(screen->availableGeometry().center() - rect().center());
}

void TQUVPassDialog::cbOkClick() {
    QString message;
    std::optional<std::string> typed = ToAnsi(Pass->text(), &message);
    // No value means the conversion failed, and `message` then holds the reason; an empty entry is
    // not refused here.
    if (!typed) {
        services_.Messages().ShowError(message);
        return;
    }
    password_ = std::move(typed);
    accept();
}

std::optional<std::string> AskDatabasePassword(TUiServices& services, const QString& name) {
    TQUVPassDialog dialog(services);
    dialog.Pass->clear();
    dialog.lbName->setText(name);
    dialog.Pass->setFocus();
    if (services.Modal().Run(dialog) != QDialog::Accepted) return std::nullopt;
    // Returned by value, so the text outlives the local dialog.
    return dialog.Password();
}

} // namespace ui
