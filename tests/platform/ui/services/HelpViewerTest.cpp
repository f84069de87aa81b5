/*
 * Checks the help window against the pages held in the Qt resources: first the list of pages and
 * the links between them, then opening by name, history and buttons, and then the service that
 * owns the window. Two tests read the resources or drive a THelpViewer directly through its public
 * widgets, while the last two go through TQtHelpService and fetch the window with Viewer(). The
 * windows are really shown, and the last test waits for activation before it clicks or sends keys.
 */
#include "HelpViewer.h"
#include "UiTestSupport.h"

#include <QFile>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTextBrowser>

#include <initializer_list>

#include <gtest/gtest.h>

namespace {

// A page that cannot be opened gives an empty string and no failure, so the caller has to check
// for it, as the link test does with an ASSERT.
QString PageText(const QString& page) {
    QFile file(":/help/" + page);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(file.readAll());
}

TEST(HelpViewer, ThePagesAreBuiltInAndEveryLinkLeadsToOneOfThem) {
    const QStringList pages = ui::THelpViewer::PageNames();
    EXPECT_EQ(pages, QStringList({"index.html", "documents.html", "main-window.html", "overview.html",
                                  "staff-file-manager.html", "wizards.html"}));
    static const QRegularExpression link(R"re(href="([^"]*)")re");
    static const QRegularExpression title("<title>([^<]+)</title>");
    QStringList linked;
    for (const QString& page : pages) {
        SCOPED_TRACE(page.toStdString());
        const QString html = PageText(page);
        ASSERT_FALSE(html.isEmpty());
        EXPECT_TRUE(title.match(html).hasMatch());
        for (auto it = link.globalMatch(html); it.hasNext();) {
            // The target must equal a page name exactly, so a link with a fragment, such as
            // wizards.html#top, or one to an outside address would fail here.
            const QString target = it.next().captured(1);
            EXPECT_TRUE(pages.contains(target)) << target.toStdString();
            linked << target;
        }
        if (page != ui::THelpViewer::ContentsPage()) {
            EXPECT_TRUE(html.contains(R"(href="index.html")"));
        }
    }
    // The contents page reaches every page.
    for (const QString& page : pages.mid(1)) EXPECT_TRUE(PageText("index.html").contains(page)) << page.toStdString();
}

TEST(HelpViewer, OpensAtAPageByNameAndFindsItsWayBackAndForth) {
    ui::THelpViewer viewer;
    viewer.show();
    EXPECT_EQ(viewer.windowTitle(), "Tessaline Help");
    EXPECT_EQ(viewer.CurrentPage(), "index.html");
    EXPECT_FALSE(viewer.butBack->isEnabled());
    EXPECT_FALSE(viewer.browHelp->document()->defaultStyleSheet().isEmpty());

    // ShowPage accepts a name without .html, in other letter case and with spaces around it.
    const std::pair<QString, QString> opened[] = {
        {"wizards", "wizards.html"},
        {"Staff-File-Manager.html", "staff-file-manager.html"},
        {" main-window ", "main-window.html"},
    };
    for (const auto& [name, page] : opened) {
        EXPECT_TRUE(viewer.ShowPage(name)) << name.toStdString();
        EXPECT_EQ(viewer.CurrentPage(), page);
    }
    EXPECT_EQ(viewer.browHelp->documentTitle(), "The main window");
    EXPECT_TRUE(viewer.browHelp->toPlainText().contains("The navigation bar has three pages"));

    // The history now ends in staff-file-manager.html and main-window.html, so one step back lands
    // on the former and leaves an entry for Forward.
    viewer.butBack->click();
    EXPECT_EQ(viewer.CurrentPage(), "staff-file-manager.html");
    ASSERT_TRUE(viewer.butForward->isEnabled());
    viewer.butForward->click();
    EXPECT_EQ(viewer.CurrentPage(), "main-window.html");

    // Unknown names and names outside the help show the contents.
    for (const QString name : {"no-such-page", "../HelpPages.qrc", ":/help/wizards.html", ""}) {
        // Leaving the contents first makes the fallback visible; otherwise the page left by the
        // previous name would already be index.html.
        viewer.ShowPage("wizards");
        EXPECT_FALSE(viewer.ShowPage(name)) << name.toStdString();
        EXPECT_EQ(viewer.CurrentPage(), "index.html");
    }
    viewer.ShowPage("wizards");
    viewer.butContents->click();
    EXPECT_EQ(viewer.CurrentPage(), "index.html");
}

TEST(HelpViewer, TheServiceKeepsOneWindowAndBringsItUpAtTheAskedPage) {
    ui::TQtHelpService help;
    // The window is made by the first ShowHelp, so there is none yet.
    EXPECT_EQ(help.Viewer(), nullptr);
    help.ShowHelp("overview");
    ui::THelpViewer* viewer = help.Viewer();
    ASSERT_NE(viewer, nullptr);
    EXPECT_TRUE(viewer->isVisible());
    EXPECT_EQ(viewer->CurrentPage(), "overview.html");
    // Closing may only hide the window: the next ShowHelp has to bring back the same pointer at
    // another page.
    viewer->close();
    help.ShowHelp("documents");
    EXPECT_EQ(help.Viewer(), viewer);
    EXPECT_TRUE(viewer->isVisible());
    EXPECT_EQ(viewer->CurrentPage(), "documents.html");
}

// Without a window manager nothing else closes the help: its Close button
// and Escape, wherever the focus is in it, do.
TEST(HelpViewer, CloseAndEscapeCloseTheWindow) {
    ui::TQtHelpService help;
    help.ShowHelp(ui::THelpViewer::ContentsPage());
    ui::THelpViewer* viewer = help.Viewer();
    ASSERT_TRUE(QTest::qWaitForWindowActive(viewer));
    ASSERT_NE(viewer->findChild<QPushButton*>("butClose"), nullptr);
    QPushButton* close = viewer->findChild<QPushButton*>("butClose");
    EXPECT_EQ(close->text(), "Close");
    EXPECT_TRUE(SaveScreenshot(viewer->grab().toImage(), "help.png"));
    QTest::mouseClick(close, Qt::LeftButton);
    EXPECT_FALSE(viewer->isVisible());

    // Escape is tried from the text browser and from a button, since the two handle keys
    // differently. Each round reopens the window that the step before closed.
    for (QWidget* focus : std::initializer_list<QWidget*>{viewer->browHelp, viewer->butContents}) {
        help.ShowHelp("overview");
        // setFocus gives real focus only in an active window, so the wait comes before it.
        ASSERT_TRUE(QTest::qWaitForWindowActive(viewer));
        focus->setFocus();
        QTest::keyClick(focus, Qt::Key_Escape);
        EXPECT_FALSE(viewer->isVisible()) << focus->objectName().toStdString();
    }
}

} // namespace
