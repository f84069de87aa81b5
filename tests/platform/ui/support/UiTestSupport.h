// Helpers of the user interface tests: finding a dialog's parts by their
// text and catching a script failure that a test provokes on purpose.
#pragma once

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QDialog>
#include <QCoreApplication>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QString>
#include <QStringList>
#include <QTest>
#include <QVBoxLayout>

#include <utility>

#include <vector>

#include "MessageService.h"
#include "UiFakes.h"
#include "UiServices.h"

// A window holding a box of type TBox (made with `args` and the window as its
// parent) between two line edits, to reach it by Tab and Shift+Tab.
template <class TBox>
struct TBoxBetweenEdits {
    template <class... TArgs>
    explicit TBoxBetweenEdits(TArgs&&... args)
        : Before(new QLineEdit(&Window)), Box(new TBox(std::forward<TArgs>(args)..., &Window)),
          After(new QLineEdit(&Window)) {
        auto* layout = new QVBoxLayout(&Window);
        layout->addWidget(Before);
        layout->addWidget(Box);
        layout->addWidget(After);
    }
    QWidget Window;
    QLineEdit* Before;
    TBox* Box;
    QLineEdit* After;
};

// A click on the character before `position` of a box's line edit, with the
// focus first in `from` (the click brings it in).
inline void ClickOnCharacter(QLineEdit* edit, int position, QWidget* from) {
    edit->setCursorPosition(position);
    const QPoint at = edit->inputMethodQuery(Qt::ImCursorRectangle).toRect().center() - QPoint(2, 0);
    from->setFocus();
    QTest::mouseClick(edit, Qt::LeftButton, {}, at);
}

// How the focus reaches a date box before a date is typed into it: Tab from
// the box before it, a click on the day or on the year of the date shown
// ("d/MM/yyyy" or "dd/MM/yyyy"), or a click and select-all.
enum class TDateArrival { Tab, ClickOnDay, ClickOnYear, SelectAll };

// Brings the focus into `box` from `before` (the box before it in the tab
// order) as `arrival` says, and types `typed` key by key.
inline void TypeDateAfter(QAbstractSpinBox* box, QWidget* before, TDateArrival arrival, const QString& typed) {
    QLineEdit* edit = box->findChild<QLineEdit*>();
    const QString shown = edit->text();
    switch (arrival) {
    case TDateArrival::Tab:
        before->setFocus();
        QTest::keyClick(before, Qt::Key_Tab);
        break;
    case TDateArrival::ClickOnDay: ClickOnCharacter(edit, 1, before); break;
    case TDateArrival::ClickOnYear: ClickOnCharacter(edit, static_cast<int>(shown.size()) - 1, before); break;
    case TDateArrival::SelectAll:
        ClickOnCharacter(edit, 1, before);
        QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
        break;
    }
    QTest::keyClicks(box, typed);
}

// The button of the dialog whose text (access-key marks removed) is `text`.
inline QAbstractButton* ButtonNamed(QWidget& dialog, const QString& text) {
    for (QAbstractButton* button : dialog.findChildren<QAbstractButton*>())
        if (button->isVisible() && button->text().remove(QLatin1Char('&')) == text) return button;
    return nullptr;
}

// The texts of the dialog's visible buttons, in no particular order.
inline QStringList ButtonTexts(QWidget& dialog) {
    QStringList texts;
    for (QAbstractButton* button : dialog.findChildren<QAbstractButton*>())
        if (button->isVisible() && !button->text().isEmpty()) texts << button->text().remove(QLatin1Char('&'));
    texts.sort();
    return texts;
}

// Types text into a widget key by key, any character (QTest types ASCII only).
inline void TypeText(QWidget* widget, const QString& text) {
    for (const QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, c.toUpper().unicode(), Qt::NoModifier, QString(c));
        QKeyEvent release(QEvent::KeyRelease, c.toUpper().unicode(), Qt::NoModifier, QString(c));
        QCoreApplication::sendEvent(widget, &press);
        QCoreApplication::sendEvent(widget, &release);
    }
}

// Whether the window becomes the active one: activation arrives from the
// window system after the events already queued.
inline bool WaitActive(QWidget& window) {
    return QTest::qWaitFor([&window] { return QApplication::activeWindow() == &window; });
}

// Shows and activates the window, so that keys and clicks move the focus as
// for a user; false when it does not become active.
inline bool ShowActive(QWidget& window) {
    window.show();
    window.activateWindow();
    return WaitActive(window);
}

// Collects the script failures raised while it lives, instead of failing the test.
class TExpectScriptFailures {
public:
    TExpectScriptFailures()
        : previous_(ui::SetScriptFailureHandler([this](const QString& what) { Failures << what; })) {}
    ~TExpectScriptFailures() { ui::SetScriptFailureHandler(std::move(previous_)); }
    TExpectScriptFailures(const TExpectScriptFailures&) = delete;
    TExpectScriptFailures& operator=(const TExpectScriptFailures&) = delete;

    QStringList Failures;

private:
    ui::TScriptFailureHandler previous_;
};

// The next question of the program is shown on its own message box (through
// the scripted runner), where `keys` are pressed as a user presses them, each
// on the widget that has the focus; the button they choose is the answer.
inline void AnswerOnScreenByKeys(ui::TUiServices& services, ui::TFakeMessageService& messages,
                                 ui::TScriptedModalRunner& runner, std::vector<Qt::Key> keys) {
    messages.AnswerWith([&services, &runner, keys](const ui::TMessage& message) {
        runner.Expect<QMessageBox>([keys](QMessageBox& box) {
            if (!ShowActive(box)) ui::ScriptFailure(QStringLiteral("the message box did not become active"));
            for (Qt::Key key : keys) {
                QWidget* focus = QApplication::focusWidget();
                QTest::keyClick(focus ? focus : &box, key);
            }
        });
        return ui::TQtMessageService(services).Show(message);
    });
}

// The Qt forms with a scripted runner in place of exec(); any other fake is
// installed by the test that needs it.
struct TScriptedUi {
    ui::TUiServices Services;
    ui::TScriptedModalRunner& Runner = Put<ui::TScriptedModalRunner>();

    template <class T, class... Args>
    T& Put(Args&&... args) {
        auto fake = std::make_unique<T>(std::forward<Args>(args)...);
        T& kept = *fake;
        Services.Install(std::move(fake));
        return kept;
    }
};

// Saves a picture of a window under `name` in the folder that
// QUV_SCREENSHOT_DIR names, for review; nothing without it.
inline bool SaveScreenshot(const QImage& picture, const QString& name) {
    const QByteArray dir = qgetenv("QUV_SCREENSHOT_DIR");
    return dir.isEmpty() || picture.save(QString::fromLocal8Bit(dir) + QLatin1Char('/') + name);
}
