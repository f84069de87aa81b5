// The "Database Maintenance" dialog: compact, back up, restore and repair
// the main database file. Backup and restore show their progress in the
// dialog and stop at "Stop"; each operation leaves DB open again, and
// `refresh` then brings the main window up to date (its tree and caption).
#pragma once

#include <QDialog>

#include <cstdint>
#include <functional>
#include <string>

class QLabel;
class QProgressBar;
class QPushButton;
class QStatusBar;
class TAppContext;
class TDMGeneral;

namespace ui {
class TUiServices;
}

class TDBMaintenance final : public QDialog {
public:
    TDBMaintenance(TAppContext& context, TDMGeneral& dm, ui::TUiServices& services, std::function<void()> refresh,
                   QWidget* parent = nullptr);

    QPushButton* butCompact;
    QPushButton* butBackup;
    QPushButton* butRestore;
    QPushButton* butRepair;
    QPushButton* butClose;
    // Shown while a backup or restore copies the file.
    QProgressBar* prbCopy;
    QPushButton* butStop;
    QStatusBar* Status;

    void butCompactClick();
    void butBackupClick();
    void butRestoreClick();
    void butRepairClick();

private:
    void Refresh();
    // Compaction or repair: status text and hourglass while it runs, the
    // main window brought up to date on every way out, then `success`, or
    // the repair error when it reported problems.
    void RunRebuild(const QString& status, const std::function<void(std::string&)>& operation,
                    const QString& success);
    // The progress callback of a copy: shows the percentage, lets "Stop" be
    // clicked, and tells whether to go on.
    bool CopyProgress(std::int32_t percentDone);
    void ShowCopying(bool copying);

    TAppContext& context_;
    TDMGeneral& dm_;
    ui::TUiServices& services_;
    std::function<void()> refresh_;
    bool stopRequested_ = false;
};

// Runs the dialog modally through the services' runner.
void ShowDatabaseMaintenance(TAppContext& context, TDMGeneral& dm, ui::TUiServices& services,
                             std::function<void()> refresh, QWidget* parent);
