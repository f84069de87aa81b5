// Open, save and folder dialogs. Filters come in the program's form
// "Description|*.a;*.b|Description|*.c" and default extensions as written
// ("pdf", "ZXD", "*.pdf").
#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace ui {

class TUiServices;

struct TFileDialogRequest {
    QString Title{};
    QString Filter{};
    // Added to a chosen name that has no extension.
    QString DefaultExt{};
    QString InitialDir{};
    // The name proposed in the dialog.
    QString FileName{};
    // Save only: a chosen file that exists is confirmed first.
    bool OverwritePrompt = false;

    bool operator==(const TFileDialogRequest&) const = default;
};

class TFileDialogs {
public:
    virtual ~TFileDialogs() = default;
    // The chosen file's full path, or nothing when the user cancelled.
    virtual std::optional<QString> OpenFile(const TFileDialogRequest& request) = 0;
    virtual std::optional<QString> SaveFile(const TFileDialogRequest& request) = 0;
    virtual std::optional<QString> SelectFolder(const QString& title, const QString& initialDir) = 0;
};

// The dialog's name filters for a filter in the program's form: each pair
// becomes "Description (patterns)", the description's own parenthesised
// pattern list giving way to the real patterns, "*.*" becoming "*".
QStringList TranslateFilter(const QString& filter);
// A default extension without its leading "*." or ".".
QString DefaultSuffix(const QString& defaultExt);
// The file name a save dialog chose, ending in its default extension: the
// extension is added unless the name already ends in it (in any case), so
// a name with a dot of its own ("by payroll no.)") still gets it. Unchanged
// without a default extension.
QString WithDefaultExtension(const QString& path, const QString& defaultExt);

// Qt's own (not the desktop's) file dialogs through the services' modal
// runner; a saved file keeps its default extension (WithDefaultExtension),
// and the overwrite question, asked of that name, goes through the message
// service.
class TQtFileDialogs final : public TFileDialogs {
public:
    explicit TQtFileDialogs(TUiServices& services) : services_(services) {}
    std::optional<QString> OpenFile(const TFileDialogRequest& request) override;
    std::optional<QString> SaveFile(const TFileDialogRequest& request) override;
    std::optional<QString> SelectFolder(const QString& title, const QString& initialDir) override;

private:
    TUiServices& services_;
};

// The "Save As PDF" dialog of the previews ("Adobe Acrobat Files"), opening
// in `folder` with `fileName` proposed; a file that exists is replaced only
// when the "Warning" question is answered Yes. The chosen path, ".pdf" added
// when it lacks it, or nothing.
std::optional<QString> AskPdfFile(TUiServices& services, const QString& folder, const QString& fileName);

} // namespace ui
