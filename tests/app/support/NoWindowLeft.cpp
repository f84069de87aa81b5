// Every test of the program's windows ends with none of them in sight: a
// window a test leaves shown (a wait dialog never stopped, a dialog never
// closed) fails that test, and is hidden so that the tests after it start as
// the program would, with no window of an earlier one in the way. Linked
// into the test programs that show windows.
#include <QApplication>
#include <QWidget>

#include <gtest/gtest.h>

#include <string>

namespace {

class TNoWindowLeft final : public ::testing::EmptyTestEventListener {
public:
    void OnTestEnd(const ::testing::TestInfo&) override
    {
        if (!QApplication::instance())
            return;
        // Windows closed by the test free themselves once deletions run.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (!window->isVisible())
                continue;
            ADD_FAILURE() << "a window is left in sight at the end of the test: \""
                          << window->windowTitle().toStdString() << "\" ("
                          << window->metaObject()->className() << " "
                          << window->objectName().toStdString() << ")";
            window->hide();
        }
    }
};

[[maybe_unused]] const bool noWindowLeftInstalled = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new TNoWindowLeft);
    return true;
}();

} // namespace
