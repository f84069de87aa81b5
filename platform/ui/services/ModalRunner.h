// Every modal dialog of the program runs through one runner, so tests can
// answer a live dialog by script instead of entering a nested event loop.
#pragma once

class QDialog;

namespace ui {

class TModalRunner {
public:
    virtual ~TModalRunner() = default;
    // Shows `dialog` modally until it is closed and returns its result code
    // (QDialog::Accepted, QDialog::Rejected or the code given to done()).
    virtual int Run(QDialog& dialog) = 0;
};

// The program's runner: QDialog::exec().
class TQtModalRunner final : public TModalRunner {
public:
    int Run(QDialog& dialog) override;
};

} // namespace ui
