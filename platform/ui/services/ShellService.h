// Opening files and web addresses with the desktop's programs. What may be
// opened is decided here, the same for the real service and the test fake:
// a file of the data folder by name, a web address of http or https only,
// and a document the user linked himself, never a program.
#pragma once

#include <QString>

class QUrl;

namespace ui {

class TUiServices;

class TShellService {
public:
    explicit TShellService(TUiServices& services) : services_(services) {}
    virtual ~TShellService() = default;

    // A file in the data folder ("TFN.pdf"); false for a name that leads out
    // of the folder, a missing file or one that is not a regular file.
    bool OpenDataFile(const QString& name);
    // A web address; false unless its scheme is http or https and it names a host.
    bool OpenWebAddress(const QString& address);
    // A document file the user chose, in any folder; false unless it is an
    // existing regular file that the desktop would show rather than run: not
    // a program, script, launcher or installer.
    bool OpenDocument(const QString& path);
    // A folder, in the desktop's file manager; false unless the absolute
    // path names an existing folder.
    bool OpenFolder(const QString& path);

protected:
    // Hands an address that passed the rules to the desktop.
    virtual bool Launch(const QUrl& url) = 0;

private:
    TUiServices& services_;
};

// Launches through QDesktopServices.
class TQtShellService final : public TShellService {
public:
    using TShellService::TShellService;

protected:
    bool Launch(const QUrl& url) override;
};

} // namespace ui
