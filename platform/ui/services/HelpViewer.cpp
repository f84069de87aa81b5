/*
 * Shows HTML pages from the program's resources in a window with its own navigation buttons. A
 * requested name is turned into a file name, looked up in the help folder and loaded into the text
 * browser, with the contents page standing in for a name that is not found. The browser keeps the
 * history, and its signals switch Back and Forward on and off. The service creates the window at
 * the first request and uses it again afterwards.
 */
#include "HelpViewer.h"

#include <QDir>
#include <QFile>
#include <QHBoxLayout>
#include <QPushButton>
#include <QShortcut>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

// Resources of a static library are registered by hand, outside any namespace.
static void InitHelpPages() {
    // The static's initialiser runs once, so each entry point can call this before it touches a
    // resource path.
    static const bool registered = [] {
        Q_INIT_RESOURCE(HelpPages);
        return true;
    }();
    (void)registered;
}

namespace ui {
namespace {

const QString& HelpFolder() {
    static const QString folder = QStringLiteral(":/help/");
    return folder;
}

// Resource paths are case-sensitive, so the name is brought to lower case: " Wizards " becomes
// "wizards.html". A name with a slash or backslash gives an empty string, which ShowPage treats as
// not found.
QString PageFile(const QString& name) {
    QString file = name.trimmed();
    if (!file.endsWith(QLatin1String(".html"), Qt::CaseInsensitive)) file += QLatin1String(".html");
    // Only names of the help folder itself.
    if (file.contains(QLatin1Char('/')) || file.contains(QLatin1Char('\\'))) return {};
    return file.toLower();
}

} // namespace

const QString& THelpViewer::ContentsPage() {
    static const QString page = QStringLiteral("index.html");
    return page;
}

QStringList THelpViewer::PageNames() {
    InitHelpPages();
    QStringList pages = QDir(HelpFolder()).entryList({QStringLiteral("*.html")}, QDir::Files, QDir::Name);
    // Removed from its alphabetical place first, so that it is listed once and at the front.
    pages.removeAll(ContentsPage());
    pages.prepend(ContentsPage());
    return pages;
}

THelpViewer::THelpViewer(QWidget* parent) : QWidget(parent, Qt::Window) {
    InitHelpPages();
    setObjectName(QStringLiteral("HelpViewer"));
    setWindowTitle(QStringLiteral("Tessaline Help"));
    resize(820, 620);

    butContents = new QPushButton(QStringLiteral("Contents"), this);
    butContents->setObjectName(QStringLiteral("butContents"));
    butBack = new QPushButton(QStringLiteral("Back"), this);
    butBack->setObjectName(QStringLiteral("butBack"));
    butForward = new QPushButton(QStringLiteral("Forward"), this);
    butForward->setObjectName(QStringLiteral("butForward"));
    butClose = new QPushButton(QStringLiteral("Close"), this);
    butClose->setObjectName(QStringLiteral("butClose"));
    browHelp = new QTextBrowser(this);
    browHelp->setObjectName(QStringLiteral("browHelp"));
    browHelp->setOpenExternalLinks(false);
    QFile css(HelpFolder() + QStringLiteral("help.css"));
    // The default style sheet affects only HTML loaded after it is set, so this has to come before
    // the first ShowPage.
    if (css.open(QIODevice::ReadOnly)) browHelp->document()->setDefaultStyleSheet(QString::fromUtf8(css.readAll()));

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(butContents);
    buttons->addWidget(butBack);
    buttons->addWidget(butForward);
    buttons->addStretch();
    buttons->addWidget(butClose);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(buttons);
    layout->addWidget(browHelp);

    // The browser signals only changes of its history, so both buttons start disabled by hand.
    butBack->setEnabled(false);
    butForward->setEnabled(false);
    connect(butContents, &QPushButton::clicked, this, [this] { ShowPage(ContentsPage()); });
    connect(butBack, &QPushButton::clicked, browHelp, &QTextBrowser::backward);
    connect(butForward, &QPushButton::clicked, browHelp, &QTextBrowser::forward);
    connect(butClose, &QPushButton::clicked, this, &QWidget::close);
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    escape->setContext(Qt::WindowShortcut);
    connect(escape, &QShortcut::activated, this, &QWidget::close);
    connect(browHelp, &QTextBrowser::backwardAvailable, butBack, &QPushButton::setEnabled);
    connect(browHelp, &QTextBrowser::forwardAvailable, butForward, &QPushButton::setEnabled);

    ShowPage(ContentsPage());
}

bool THelpViewer::ShowPage(const QString& name) {
    const QString file = PageFile(name);
    const bool found = !file.isEmpty() && QFile::exists(HelpFolder() + file);
    // The folder already begins with a colon, so the URL reads "qrc:/help/wizards.html".
    browHelp->setSource(QUrl(QStringLiteral("qrc") + HelpFolder() + (found ? file : ContentsPage())));
    return found;
}

QString THelpViewer::CurrentPage() const {
    return browHelp->source().fileName();
}

TQtHelpService::TQtHelpService() = default;
TQtHelpService::~TQtHelpService() = default;

void TQtHelpService::ShowHelp(const QString& page) {
    // Closing the window only hides it, so the same viewer, with its history, comes back at the
    // next call.
    if (!viewer_) viewer_ = std::make_unique<THelpViewer>();
    viewer_->ShowPage(page);
    viewer_->show();
    viewer_->raise();
    viewer_->activateWindow();
}

} // namespace ui
