/*
 * Runs compaction, repair, backup and restore of the main database from one dialog. Every button
 * handler runs inside Guard, so handlers may let exceptions out once they have tidied up.
 * Compaction and repair share RunRebuild, which shows a status text and judges success by the
 * problems string the operation fills in. Backup and restore run under a TProgressDialog and
 * return a TWorkResult, where only Done brings a success message. Except for backup, the work is
 * followed by a refresh of the main window, even when it failed.
 */
#include "frmDatabaseMaintenance.h"

#include "AppContext.h"
#include "DM1.h"
#include "DatabaseMaintenance.h"
#include "FileDialogs.h"
#include "ModalRunner.h"
#include "ProgressDialog.h"
#include "UiClock.h"
#include "UiMessages.h"
#include "UiServices.h"
#include "WaitCursor.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QStatusBar>
#include <QVBoxLayout>

namespace {

const QString BackupFilter = QStringLiteral("Corvantis Tessaline Backup (*.zxb)|*.zxb");

} // namespace

TDBMaintenance::TDBMaintenance(TAppContext& context, TDMGeneral& dm, ui::TUiServices& services,
                               std::function<void()> refresh, QWidget* parent)
    : QDialog(parent), context_(context), dm_(dm), services_(services), refresh_(std::move(refresh))
{
    setObjectName(QStringLiteral("DBMaintenance"));
    setWindowTitle(QStringLiteral("Database Maintenance"));
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(16);
    grid->setVerticalSpacing(10);
    // Creates a button with its description and puts them in the next grid row. The button is
    // taken as a reference to the pointer, so the call sets the dialog's own member.
    const auto row = [&](QPushButton*& button, const char* name, const QString& caption, const QString& description) {
        button = new QPushButton(caption, this);
        button->setObjectName(QString::fromLatin1(name));
        button->setMinimumWidth(100);
        auto* label = new QLabel(description, this);
        label->setWordWrap(true);
        // Read once, before anything is added: placing the button makes the grid grow, and a
        // second reading would put the description one row below it.
        const int at = grid->rowCount();
        grid->addWidget(button, at, 0, Qt::AlignTop);
        grid->addWidget(label, at, 1);
    };
    row(butCompact, "butCompact", QStringLiteral("Compact"),
        QStringLiteral("Removes all deleted record from databases and optimizes the content"));
    row(butBackup, "butBackup", QStringLiteral("Backup"), QStringLiteral("Creates a copy of the database"));
    row(butRestore, "butRestore", QStringLiteral("Restore"),
        QStringLiteral("Recovers a database created by Backup operation"));
    row(butRepair, "butRepair", QStringLiteral("Repair"),
        QStringLiteral("Repairs data corruption that could occur due to hard disk failure, power loss\n"
                       "or improper operating system shutdown"));
    grid->setColumnStretch(1, 1);

    butClose = new QPushButton(QStringLiteral("Close"), this);
    butClose->setObjectName(QStringLiteral("butClose"));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(butClose);
    Status = new QStatusBar(this);
    Status->setObjectName(QStringLiteral("Status"));
    Status->setSizeGripEnabled(false);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addLayout(buttons);
    layout->addWidget(Status);
    resize(520, sizeHint().height());

    // Turns a handler into a slot that runs it through Guard. The pointer to member is copied into
    // the lambda, which outlives this constructor.
    const auto guarded = [this](void (TDBMaintenance::*handler)()) {
        return [this, handler] { dm_.Guard([this, handler] { (this->*handler)(); }); };
    };
    connect(butCompact, &QPushButton::clicked, this, guarded(&TDBMaintenance::butCompactClick));
    connect(butBackup, &QPushButton::clicked, this, guarded(&TDBMaintenance::butBackupClick));
    connect(butRestore, &QPushButton::clicked, this, guarded(&TDBMaintenance::butRestoreClick));
    connect(butRepair, &QPushButton::clicked, this, guarded(&TDBMaintenance::butRepairClick));
    connect(butClose, &QPushButton::clicked, this, &QDialog::accept);
}

void TDBMaintenance::Refresh()
{
    // The caller may pass an empty function, and calling one would throw std::bad_function_call.
    if (refresh_)
        refresh_();
}

void TDBMaintenance::RefreshAfterFailure() noexcept
{
    // The disk that stopped the work may stop the refresh too: the user is
    // told what stopped the work, not what stopped the refresh.
    try {
        Refresh();
    } catch (...) {
    }
}

// Runs the operation on the calling thread, so the event loop stands still until it returns. There
// are three outcomes: an exception is passed on after tidying up, a filled problems string gives
// the repair error, and an empty one gives the success message.
void TDBMaintenance::RunRebuild(const QString& status, const std::function<void(std::string&)>& operation,
                                const QString& success)
{
    // Paints at once where the question box stood. A queued paint would have to wait until the
    // operation is over.
    repaint();
    std::string problems;
    {
        // Lives only for this block, so the wait cursor is gone before a message box asks for an
        // answer.
        const ui::TWaitCursor wait;
        Status->showMessage(status);
        // showMessage only queues a paint, which would come after the work. This call puts the
        // text on the screen before it starts.
        Status->repaint();
        try {
            operation(problems);
        } catch (...) {
            // The failed operation may already have changed something, so the main window is
            // refreshed here too. The original exception then goes on to Guard.
            Status->clearMessage();
            RefreshAfterFailure();
            throw;
        }
        Refresh();
        Status->clearMessage();
    }
    // A rebuild that lost anything is not reported as a success.
    if (!problems.empty())
        dm_.ShowError(QStringLiteral("Error repairing the database. Please try again. If the error persists, you may "
                                     "need to recover from a backup."));
    else
        dm_.ShowInfo(success);
}

void TDBMaintenance::butCompactClick()
{
    if (dm_.AskYesNo(QStringLiteral("Start compact process?")) != ui::mrYes)
        return;
    // The lambda hands RunRebuild's own problems string to the compaction, and RunRebuild reads it
    // afterwards to choose the message.
    RunRebuild(QStringLiteral("Compacting database, please wait..."),
               [this](std::string& problems) { CompactMainDatabase(dm_, problems); },
               QStringLiteral("Process finished, all databases are compacted."));
}

void TDBMaintenance::butBackupClick()
{
    ui::TFileDialogRequest request;
    request.Title = QStringLiteral("Enter the name for the backup file");
    request.Filter = BackupFilter;
    request.DefaultExt = QStringLiteral("ZXB");
    request.InitialDir = context_.DocumentsFolder;
    request.FileName = ProposedBackupName(services_.Clock().Today());
    const std::optional<QString> chosen = services_.FileDialogs().SaveFile(request);
    // An empty optional means that no file was chosen, and nothing has been touched yet.
    if (!chosen)
        return;
    // The old file stays until the new copy is complete and takes its place.
    if (QFileInfo::exists(*chosen) &&
        dm_.AskYesNo(QDir::toNativeSeparators(*chosen) + QStringLiteral(" already exist, replace?"), ui::mrNo) !=
            ui::mrYes)
        return;
    // Declared outside the block so that it outlives the progress window, which is destroyed
    // before the message below appears.
    TWorkResult result;
    {
        TProgressDialog progress(this, windowTitle());
        result = BackupDatabase(dm_, *chosen, progress);
    }
    // Any result other than Done, such as a cancelled backup, ends without a message. Failures
    // that throw do not get this far.
    if (result == TWorkResult::Done)
        dm_.ShowInfo(QStringLiteral("Tessaline backup file saved."));
}

void TDBMaintenance::butRestoreClick()
{
    // Every row is replaced: Enter answers No.
    if (dm_.AskYesNo(QStringLiteral("WARNING: This operation will replace all your current data. Are you sure you "
                                    "want to restore the databases?"),
                     ui::mrNo) != ui::mrYes)
        return;
    ui::TFileDialogRequest request;
    request.Title = QStringLiteral("Select the backup file");
    request.Filter = BackupFilter;
    request.DefaultExt = QStringLiteral("ZXB");
    const std::optional<QString> chosen = services_.FileDialogs().OpenFile(request);
    if (!chosen)
        return;
    // Asked again once the file is chosen: Enter answers No here too.
    if (dm_.AskYesNo(QStringLiteral("Restore the files? All your data will be replaced."), ui::mrNo) != ui::mrYes)
        return;
    // Lets the windows under the closed question and file dialogs repaint before the long work
    // begins.
    QCoreApplication::processEvents();
    TWorkResult result;
    try {
        // Declared inside the try block, so an exception destroys the progress window before the
        // handler below refreshes the main window.
        TProgressDialog progress(this, windowTitle());
        result = RestoreDatabase(dm_, *chosen, progress);
    } catch (...) {
        RefreshAfterFailure();
        throw;
    }
    // Runs whatever the result is, so the main window also matches the database after a cancelled
    // restore. Only Done is announced.
    Refresh();
    if (result == TWorkResult::Done)
        dm_.ShowInfo(QStringLiteral("The backup files were restored."));
}

void TDBMaintenance::butRepairClick()
{
    if (dm_.AskYesNo(QStringLiteral("Start repairing process?")) != ui::mrYes)
        return;
    // Works as compaction does; only the operation and the texts differ.
    RunRebuild(QStringLiteral("Repairing database, please wait..."),
               [this](std::string& problems) { RepairMainDatabase(dm_, problems); },
               QStringLiteral("Database succesfully repaired"));
}

void ShowDatabaseMaintenance(TAppContext& context, TDMGeneral& dm, ui::TUiServices& services,
                             std::function<void()> refresh, QWidget* parent)
{
    // The dialog takes over the refresh function and lives on the stack until the modal run
    // returns.
    TDBMaintenance dialog(context, dm, services, std::move(refresh), parent);
    services.Modal().Run(dialog);
}
