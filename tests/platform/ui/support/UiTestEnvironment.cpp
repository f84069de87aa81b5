// One QApplication for the whole test program, on the offscreen platform
// unless another is asked for, so that no test needs a display.
#include <QApplication>

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

namespace {

// The offscreen platform warns of every window operation it cannot carry out.
void QuietMessages(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (message.startsWith(QLatin1String("This plugin does not support"))) return;
    std::fputs(qFormatLogMessage(type, context, message).toLocal8Bit().append('\n').constData(), stderr);
}

class TUiTestEnvironment final : public ::testing::Environment {
public:
    void SetUp() override {
        qInstallMessageHandler(QuietMessages);
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
        if (!QApplication::instance()) app_ = std::make_unique<QApplication>(argc_, argv_);
    }
    void TearDown() override { app_.reset(); }

private:
    int argc_ = 1;
    char name_[8] = "test_ui";
    char* argv_[2] = {name_, nullptr};
    std::unique_ptr<QApplication> app_;
};

[[maybe_unused]] ::testing::Environment* const environment =
    ::testing::AddGlobalTestEnvironment(new TUiTestEnvironment);

} // namespace
