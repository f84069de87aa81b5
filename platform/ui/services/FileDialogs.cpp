/*
 * Asks for files and folders through Qt's dialogs, taking filters and extensions in the
 * "description|patterns" and "*.ext" forms. A request passes through Prepare(), which fills the
 * dialog, and Chosen(), which runs it through the modal runner and reduces the outcome to one path
 * or nothing. SaveFile() adds the extension and asks about overwriting itself, repeating until the
 * user settles. AskPdfFile() builds on whichever file dialog service is in place.
 */
#include "FileDialogs.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QRegularExpression>

#include "MessageService.h"
#include "ModalRunner.h"
#include "UiServices.h"

namespace ui {

QStringList TranslateFilter(const QString& filter) {
    QStringList result;
    const QStringList parts = filter.split(QLatin1Char('|'));
    // Parts are taken in pairs, and a last description without patterns is dropped. "Letters
    // (*.doc;*.rtf)|*.doc;*.rtf" becomes "Letters (*.doc *.rtf)".
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QString description = parts[i].trimmed();
        // Qt reads the patterns from the description's last parentheses, so
        // those must be the real ones: "(*.doc; *.rtf)" would not match.
        static const QRegularExpression ownPatterns(QStringLiteral("\\s*\\([^()]*\\)\\s*$"));
        description.remove(ownPatterns);
        QStringList patterns;
        for (const QString& p : parts[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
            const QString pattern = p.trimmed();
            if (pattern.isEmpty()) continue;
            // Files without an extension match "*.*" in the program's sense.
            patterns << (pattern == QLatin1String("*.*") ? QStringLiteral("*") : pattern);
        }
        // A pair without usable patterns is left out, so positions in the result can differ from
        // those in the filter.
        if (patterns.isEmpty()) continue;
        // Both values go in with one arg() call, so a "%2" within the description is not taken for
        // a place to fill.
        result << QStringLiteral("%1 (%2)").arg(description, patterns.join(QLatin1Char(' ')));
    }
    return result;
}

// Strips every leading star and dot: "*.doc" and ".doc" give "doc", while "*.*" gives an empty
// suffix, meaning no extension is added.
QString DefaultSuffix(const QString& defaultExt) {
    QString suffix = defaultExt.trimmed();
    while (suffix.startsWith(QLatin1Char('*')) || suffix.startsWith(QLatin1Char('.'))) suffix.remove(0, 1);
    return suffix;
}

QString WithDefaultExtension(const QString& path, const QString& defaultExt) {
    const QString suffix = DefaultSuffix(defaultExt);
    // Only the wanted extension counts, in any case: with "pdf", "a.PDF" stays, but "a.doc"
    // becomes "a.doc.pdf".
    if (suffix.isEmpty() || path.endsWith(QLatin1Char('.') + suffix, Qt::CaseInsensitive)) return path;
    return path + QLatin1Char('.') + suffix;
}

namespace {

void Prepare(QFileDialog& dialog, const TFileDialogRequest& request) {
    // Qt's own dialog is a widget that the modal runner can run like any other.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setWindowTitle(request.Title);
    if (!request.InitialDir.isEmpty()) dialog.setDirectory(request.InitialDir);
    const QStringList filters = TranslateFilter(request.Filter);
    if (!filters.isEmpty()) dialog.setNameFilters(filters);
    dialog.setDefaultSuffix(DefaultSuffix(request.DefaultExt));
    if (!request.FileName.isEmpty()) dialog.selectFile(request.FileName);
}

std::optional<QString> Chosen(TUiServices& services, QFileDialog& dialog) {
    // Cancelling and accepting without a name both come back as nothing, so callers have one case
    // to handle.
    if (services.Modal().Run(dialog) != QDialog::Accepted) return std::nullopt;
    const QStringList files = dialog.selectedFiles();
    if (files.isEmpty() || files.front().isEmpty()) return std::nullopt;
    return files.front();
}

} // namespace

std::optional<QString> TQtFileDialogs::OpenFile(const TFileDialogRequest& request) {
    QFileDialog dialog;
    Prepare(dialog, request);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    return Chosen(services_, dialog);
}

std::optional<QString> TQtFileDialogs::SaveFile(const TFileDialogRequest& request) {
    QFileDialog dialog;
    Prepare(dialog, request);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    // Qt's own question would run a nested dialog that no script answers.
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    // One dialog serves all rounds, so its folder and filter survive a refused overwrite. The loop
    // ends on cancel, on a name that needs no question, or on Yes.
    for (;;) {
        std::optional<QString> file = Chosen(services_, dialog);
        // Qt adds its default suffix only to a name that has none, so "plan.v2" would stay as
        // typed. Completing it before the existence test makes the question concern the path
        // actually returned.
        if (file) *file = WithDefaultExtension(*file, request.DefaultExt);
        if (!file || !request.OverwritePrompt || !QFileInfo::exists(*file)) return file;
        const int answer = services_.Messages().Show(
            {QStringLiteral("Confirm Save As"),
             QStringLiteral("%1 already exists.\nDo you want to replace it?").arg(QFileInfo(*file).fileName()),
             TMessageIcon::Warning, TMessageButtons::YesNo});
        if (answer == mrYes) return file;
        // No: back to the dialog, as it was left.
        dialog.selectFile(*file);
    }
}

std::optional<QString> TQtFileDialogs::SelectFolder(const QString& title, const QString& initialDir) {
    QFileDialog dialog;
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    dialog.setWindowTitle(title);
    dialog.setFileMode(QFileDialog::Directory);
    if (!initialDir.isEmpty()) dialog.setDirectory(initialDir);
    return Chosen(services_, dialog);
}

std::optional<QString> AskPdfFile(TUiServices& services, const QString& folder, const QString& fileName)
{
    TFileDialogRequest request;
    request.Title = QStringLiteral("Save As PDF");
    request.Filter = QStringLiteral("Adobe Acrobat Files (*.pdf)|*.pdf");
    request.DefaultExt = QStringLiteral("pdf");
    request.InitialDir = folder;
    request.FileName = fileName;
    std::optional<QString> path = services.FileDialogs().SaveFile(request);
    if (!path)
        return std::nullopt;
    // Whatever the name typed, the file written is a PDF.
    *path = WithDefaultExtension(*path, request.DefaultExt);
    // Any answer but Yes gives up and returns nothing, as if cancelled; unlike SaveFile(), it does
    // not reopen the dialog.
    if (QFileInfo::exists(*path) &&
        services.Messages().Show({QStringLiteral("Warning"), QStringLiteral("The file already exist, replace?"),
                                  TMessageIcon::Question, TMessageButtons::YesNo}) != mrYes)
        return std::nullopt;
    return path;
}

} // namespace ui
