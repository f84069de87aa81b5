// One QApplication for the whole test program, on the offscreen platform
// unless another is asked for, so that no test needs a display. The
// offscreen screen is 1024x768, the smallest screen the program is made
// for, unless QUV_TEST_SCREEN gives another size ("1366x720").
#include <QApplication>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <string>
#include <unistd.h>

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
        if (qgetenv("QT_QPA_PLATFORM") == "offscreen") UseTestScreen();
        if (!QApplication::instance()) app_ = std::make_unique<QApplication>(argc_, argv_);
    }
    void TearDown() override {
        app_.reset();
        if (!screenFile_.empty()) std::filesystem::remove(screenFile_);
    }

private:
    // Gives the offscreen platform one screen of the test's size through its
    // configuration file.
    void UseTestScreen() {
        std::string size = qEnvironmentVariable("QUV_TEST_SCREEN", QStringLiteral("1024x768")).toStdString();
        std::smatch match;
        if (!std::regex_match(size, match, std::regex("([0-9]+)x([0-9]+)"))) {
            std::fprintf(stderr, "QUV_TEST_SCREEN must be WIDTHxHEIGHT, not \"%s\"\n", size.c_str());
            std::exit(2);
        }
        screenFile_ = std::filesystem::temp_directory_path() /
                      ("quv-test-screen-" + std::to_string(getpid()) + ".json");
        std::ofstream(screenFile_) << "{\"screens\": [{\"name\": \"test\", \"x\": 0, \"y\": 0, \"width\": "
                                   << match[1] << ", \"height\": " << match[2]
                                   << ", \"logicalDpi\": 96, \"logicalBaseDpi\": 96, \"dpr\": 1}]}\n";
        qputenv("QT_QPA_PLATFORM", QByteArray("offscreen:configfile=") + screenFile_.string().c_str());
    }

    int argc_ = 1;
    char name_[8] = "test_ui";
    char* argv_[2] = {name_, nullptr};
    std::unique_ptr<QApplication> app_;
    std::filesystem::path screenFile_;
};

[[maybe_unused]] ::testing::Environment* const environment =
    ::testing::AddGlobalTestEnvironment(new TUiTestEnvironment);

} // namespace
