/*
 * A box has one note window at most: made at the first refused key, then found again by its object
 * name and reused with new text.
 */
#include "TypingNotice.h"

#include <QEvent>
#include <QLabel>
#include <QTimer>
#include <QToolTip>

namespace ui {

namespace {

const char* const NoticeName = "typingNotice";

// A tool-tip window owned by the box, watching the box to go away.
class TNotice final : public QLabel {
public:
    explicit TNotice(QWidget* box) : QLabel(box, Qt::ToolTip | Qt::FramelessWindowHint) {
        setObjectName(QString::fromLatin1(NoticeName));
        setAttribute(Qt::WA_ShowWithoutActivating);
        setPalette(QToolTip::palette());
        setFont(QToolTip::font());
        setFrameStyle(QFrame::Box | QFrame::Plain);
        setMargin(4);
        timer_.setSingleShot(true);
        timer_.setInterval(8000);
        connect(&timer_, &QTimer::timeout, this, &QWidget::hide);
        box->installEventFilter(this);
    }

    void Show(const QString& text) {
        setText(text);
        adjustSize();
        const QWidget* box = parentWidget();
        // The note is a window although it has a parent, so it is placed in screen coordinates, at
        // the box's lower left corner.
        move(box->mapToGlobal(QPoint(0, box->height())));
        show();
        // Starting a running timer restarts it: another refused key gives the note its full 8
        // seconds again.
        timer_.start();
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::FocusOut || event->type() == QEvent::Hide) hide();
        // The event is only watched; false lets the box handle it as usual.
        return false;
    }

private:
    QTimer timer_;
};

} // namespace

void ShowTypingNotice(QWidget* box, const QString& text) {
    auto* notice = box->findChild<TNotice*>(QString::fromLatin1(NoticeName), Qt::FindDirectChildrenOnly);
    if (!notice) notice = new TNotice(box);
    notice->Show(text);
}

QString YearRangeNote(int first, int last) {
    return QStringLiteral("Please enter a year from %1 to %2.").arg(first).arg(last);
}

QString TypingNotice(const QWidget* box) {
    const auto* notice = box->findChild<const QLabel*>(QString::fromLatin1(NoticeName), Qt::FindDirectChildrenOnly);
    // A hidden note keeps its last text, so visibility decides whether there is one to return.
    return notice && notice->isVisible() ? notice->text() : QString();
}

} // namespace ui
