// The "Database Maintenance" dialog: compact, back up, restore and repair
// the main database file. Backup and restore show their progress in a
// progress window and stop at its Cancel; each operation leaves DB open
// again, and `refresh` then brings the main window up to date (its tree
// and caption).
#pragma once

#include <QDialog>

#include <cstdint>
#include <functional>
#include <string>

class QLabel;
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
    QStatusBar* Status;

    void butCompactClick();
    void butBackupClick();
    void butRestoreClick();
    void butRepairClick();

private:
    void Refresh();
    // Refresh after work that failed: raises nothing.
    void RefreshAfterFailure() noexcept;
    // Compaction or repair: status text and hourglass while it runs, the
    // main window brought up to date on every way out, then `success`, or
    // the repair error when it reported problems.
    void RunRebuild(const QString& status, const std::function<void(std::string&)>& operation,
                    const QString& success);

    TAppContext& context_;
    TDMGeneral& dm_;
    ui::TUiServices& services_;
    std::function<void()> refresh_;
};

// Runs the dialog modally through the services' runner.
void ShowDatabaseMaintenance(TAppContext& context, TDMGeneral& dm, ui::TUiServices& services,
                             std::function<void()> refresh, QWidget* parent);
