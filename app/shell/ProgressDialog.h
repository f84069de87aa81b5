// Long work on files from outside shown as it runs: a window with what is
// being done, so much of the whole (rows or bytes) with a bar, and Cancel.
// It shows when a stage begins and hides when the work ends; while it shows,
// no other window of the program takes input, and every step it is told of
// keeps the windows painted and lets Cancel be clicked.
#pragma once

#include "WorkProgress.h"

#include <QDialog>
#include <QElapsedTimer>

class QLabel;
class QProgressBar;
class QPushButton;

class TProgressDialog final : public QDialog, public TWorkProgress {
public:
    explicit TProgressDialog(QWidget* parent, const QString& caption = QStringLiteral("Tessaline"));

    QLabel* lblWhat;
    // "1,234 of 50,000 rows", "1.5 of 12.0 MB".
    QLabel* lblDone;
    QProgressBar* prbDone;
    QPushButton* butCancel;

    void Begin(const QString& what, std::int64_t whole, TProgressUnit unit) override;
    bool Advance(std::int64_t done) override;
    void End() override;

protected:
    // Escape and the window's close button cancel, as Cancel does.
    void reject() override;

private:
    // The count as the dialog words it.
    static QString DoneText(std::int64_t done, std::int64_t whole, TProgressUnit unit);
    // `done` in thousandths of the whole.
    int Permille(std::int64_t done) const;
    void Show(std::int64_t done);

    std::int64_t whole_ = 0;
    TProgressUnit unit_ = TProgressUnit::Rows;
    // The bar's last position, in thousandths of the whole.
    int shown_ = -1;
    bool cancelled_ = false;
    QElapsedTimer sincePainted_;
};
