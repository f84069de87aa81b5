// Every script failure of the services' fakes reported as a test failure,
// even where the code under test swallows the exception.
#include <gtest/gtest.h>

#include "UiFakes.h"

namespace {

class TScriptFailureEnvironment final : public ::testing::Environment {
public:
    void SetUp() override {
        ui::SetScriptFailureHandler([](const QString& what) { ADD_FAILURE() << what.toStdString(); });
    }
    void TearDown() override { ui::SetScriptFailureHandler({}); }
};

[[maybe_unused]] ::testing::Environment* const scriptFailuresEnvironment =
    ::testing::AddGlobalTestEnvironment(new TScriptFailureEnvironment);

} // namespace
