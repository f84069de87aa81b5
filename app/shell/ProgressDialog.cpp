/*
 * Shows how far a long task has come and lets the user cancel it. Begin names a stage and its
 * size, Advance takes the amount done and answers whether to go on, and End hides the dialog.
 * Events are handled inside Show, so a click on Cancel is noticed only when Begin or Advance gets
 * there.
 */
#include "ProgressDialog.h"

#include "FormatSettings.h"
#include "NumberText.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Windows are repainted at least this often while the bar stands still.
constexpr qint64 PaintEveryMs = 100;

// A count in the program's number format: thousands grouped.
QString Number(const char* format, double value)
{
    return QString::fromStdString(rtl::FormatFloat(format, value, rtl::DefaultFormatSettings()));
}

} // namespace

TProgressDialog::TProgressDialog(QWidget* parent, const QString& caption) : QDialog(parent)
{
    setObjectName(QStringLiteral("Progress"));
    setWindowTitle(caption);
    setWindowModality(Qt::ApplicationModal);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    lblWhat = new QLabel(this);
    lblWhat->setObjectName(QStringLiteral("lblWhat"));
    lblWhat->setWordWrap(true);
    prbDone = new QProgressBar(this);
    prbDone->setObjectName(QStringLiteral("prbDone"));
    prbDone->setRange(0, 1000);
    prbDone->setTextVisible(false);
    lblDone = new QLabel(this);
    lblDone->setObjectName(QStringLiteral("lblDone"));
    butCancel = new QPushButton(QStringLiteral("Cancel"), this);
    butCancel->setObjectName(QStringLiteral("butCancel"));
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(lblDone, 1);
    bottom->addWidget(butCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(lblWhat);
    layout->addWidget(prbDone);
    layout->addLayout(bottom);
    setMinimumWidth(460);
    connect(butCancel, &QPushButton::clicked, this, &TProgressDialog::reject);
}

QString TProgressDialog::DoneText(std::int64_t done, std::int64_t whole, TProgressUnit unit)
{
    if (unit == TProgressUnit::Bytes) {
        // A megabyte here is 1024 x 1024 bytes, so 1572864 bytes come out as 1.5.
        const auto mb = [](std::int64_t bytes) { return Number("#,##0.0", double(bytes) / (1024.0 * 1024.0)); };
        return QStringLiteral("%1 of %2 MB").arg(mb(done), mb(whole));
    }
    return QStringLiteral("%1 of %2 rows").arg(Number("#,##0", double(done)), Number("#,##0", double(whole)));
}

void TProgressDialog::Begin(const QString& what, std::int64_t whole, TProgressUnit unit)
{
    whole_ = whole;
    unit_ = unit;
    shown_ = -1;
    lblWhat->setText(what);
    butCancel->setEnabled(true);
    // A stage begun while the dialog is still up keeps an earlier cancel, so a task of several
    // stages stops as a whole.
    if (!isVisible()) {
        cancelled_ = false;
        show();
    }
    Show(0);
}

int TProgressDialog::Permille(std::int64_t done) const
{
    // 250 of 2000 gives 125; a stage of size 0 counts as finished, which also avoids dividing by
    // zero.
    return whole_ > 0 ? int(std::clamp<std::int64_t>(done * 1000 / whole_, 0, 1000)) : 1000;
}

bool TProgressDialog::Advance(std::int64_t done)
{
    // Repaints only when the bar would move or 100 ms have passed, so frequent calls stay cheap.
    // Begin must have run first, as it sets the size and starts the timer.
    if (Permille(done) != shown_ || sincePainted_.elapsed() >= PaintEveryMs)
        Show(done);
    return !cancelled_;
}

void TProgressDialog::Show(std::int64_t done)
{
    shown_ = Permille(done);
    if (!cancelled_)
        lblDone->setText(DoneText(done, whole_, unit_));
    prbDone->setValue(shown_);
    QCoreApplication::processEvents();
    sincePainted_.start();
}

void TProgressDialog::End()
{
    hide();
    cancelled_ = false;
}

// Cancel, Esc and the close box all come here. The base class's reject isn't called, so the dialog
// stays up until End, while Advance answers false and the task can stop in its own time.
void TProgressDialog::reject()
{
    if (!isVisible() || cancelled_)
        return;
    cancelled_ = true;
    butCancel->setEnabled(false);
    lblDone->setText(QStringLiteral("Cancelling..."));
}
