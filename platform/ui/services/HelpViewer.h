// The program's help: its own HTML pages, built into the program as
// resources under ":/help", shown in a window that opens at a page by name.
#pragma once

#include <QString>
#include <QStringList>
#include <QWidget>

#include <memory>

class QPushButton;
class QTextBrowser;

namespace ui {

// The help window: Contents, Back and Forward over a browser of the pages,
// and Close (or Escape), which a screen without a window manager needs.
class THelpViewer final : public QWidget {
    Q_OBJECT
public:
    explicit THelpViewer(QWidget* parent = nullptr);

    // Shows the page of that name ("wizards" or "wizards.html"); an unknown
    // name shows the contents page and returns false.
    bool ShowPage(const QString& name);
    // The name of the page shown ("wizards.html").
    QString CurrentPage() const;

    // Every page of the help, contents page first.
    static QStringList PageNames();
    static const QString& ContentsPage();

    QPushButton* butContents;
    QPushButton* butBack;
    QPushButton* butForward;
    QPushButton* butClose;
    QTextBrowser* browHelp;
};

class THelpService {
public:
    virtual ~THelpService() = default;
    // Opens the help at the page of that name.
    virtual void ShowHelp(const QString& page) = 0;
};

// One help window for the program's life, brought to the front at each call.
class TQtHelpService final : public THelpService {
public:
    TQtHelpService();
    ~TQtHelpService() override;
    void ShowHelp(const QString& page) override;
    // The window, once a page was asked for.
    THelpViewer* Viewer() const { return viewer_.get(); }

private:
    std::unique_ptr<THelpViewer> viewer_;
};

} // namespace ui
