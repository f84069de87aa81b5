/*
 * Moves the user's choices between ini files in the data folder and the running program. Loading
 * fills the context key by key with a fallback for each, and calls CreateDocumentsFolder when no
 * folder is stored. Saving writes the same four keys, so a key name or the time format must change
 * on both sides together. SavePreferences lets a failure reach its caller, while the tree width
 * functions swallow the rtl::Exception they meet.
 */
#include "Preferences.h"

#include "AppContext.h"
#include "DateTime.h"
#include "FormatSettings.h"
#include "IniFile.h"
#include "UiText.h"

#include <QDir>
#include <QFileInfo>

namespace {

// Must itself parse with DefaultFormatSettings: LoadPreferences falls back on it inside a handler,
// where a second EConvertError would end the load.
const char* const DefaultAppointmentTime = "09:00:00 AM";

ui::TIniFile PreferencesFile(const TAppContext& context)
{
    return ui::TIniFile(context.DataFile(QStringLiteral("preferences.ini")));
}

QString WindowFile(const TAppContext& context)
{
    return context.DataFile(QStringLiteral("window.ini"));
}

} // namespace

void LoadPreferences(TAppContext& context)
{
    const ui::TIniFile file = PreferencesFile(context);
    const std::string& section = context.BusinessName;
    // A missing key and an empty value look the same here, and both lead to the default folder.
    context.DocumentsFolder = ui::ToQString(file.ReadString(section, "Folder", ""));
    if (context.DocumentsFolder.isEmpty())
        CreateDocumentsFolder(context);
    context.UseOutlook = file.ReadBool(section, "UseOutlook", true);
    const std::string time = file.ReadString(section, "AppTime", DefaultAppointmentTime);
    // A stored time that does not parse costs only that time: the default takes its place and the
    // load goes on to the last key.
    try {
        context.AppointmentTime = rtl::StrToTime(time, rtl::DefaultFormatSettings());
    } catch (const rtl::EConvertError&) {
        context.AppointmentTime = rtl::StrToTime(DefaultAppointmentTime, rtl::DefaultFormatSettings());
    }
    context.WarnOutlook = file.ReadBool(section, "Warn", true);
}

void CreateDocumentsFolder(TAppContext& context)
{
    const QString path = QDir(context.PersonalFolder).filePath(QStringLiteral("My Tessaline files"));
    // A business whose name cannot head a section, or a folder name the
    // file's code page cannot hold, is not written: the folder is the
    // default again next time.
    if (!QFileInfo(path).isDir() && QDir().mkpath(path))
        if (const std::optional<std::string> folder = ui::ToAnsi(path)) {
            try {
                PreferencesFile(context).WriteString(context.BusinessName, "Folder", *folder);
            } catch (const ui::EIniFileError&) {
            }
        }
    // Set even when mkpath failed, so the context may name a folder that is not on the disk.
    context.DocumentsFolder = path;
}

QString DocumentsFolderError(const QString& folder)
{
    // Empty: the default folder is made again at the next start.
    if (folder.isEmpty() || QFileInfo(folder).isDir())
        return {};
    return QStringLiteral("The folder \"%1\" does not exist.").arg(QDir::toNativeSeparators(folder));
}

void SavePreferences(const TAppContext& context)
{
    ui::TIniFile file = PreferencesFile(context);
    const std::string& section = context.BusinessName;
    // The folder is converted before the first write, so a name that raises here leaves all four
    // keys as they were.
    file.WriteString(section, "Folder", ui::ToAnsiOrRaise(context.DocumentsFolder));
    file.WriteBool(section, "UseOutlook", context.UseOutlook);
    // The same format settings as in LoadPreferences, so that the text written here can be read
    // back there.
    file.WriteString(section, "AppTime", rtl::TimeToStr(context.AppointmentTime, rtl::DefaultFormatSettings()));
    file.WriteBool(section, "Warn", context.WarnOutlook);
}

int LoadTreeWidth(const TAppContext& context)
{
    try {
        const std::string text = ui::TIniFile(WindowFile(context)).ReadString("Main", "TreeWidth", "0");
        bool ok = false;
        const int width = QString::fromStdString(text).toInt(&ok);
        // Text that is no number, overflows an int or is not above zero counts as no width: "240"
        // gives 240, "-5" and "wide" give 0.
        return ok && width > 0 ? width : 0;
    } catch (const rtl::Exception&) {
        return 0;
    }
}

void SaveTreeWidth(const TAppContext& context, int width)
{
    try {
        // A negative width is stored as 0, which LoadTreeWidth reports as none kept.
        ui::TIniFile(WindowFile(context)).WriteString("Main", "TreeWidth", std::to_string(std::max(0, width)));
    } catch (const rtl::Exception&) {
        // The layout of a window is no data: the next start opens as usual.
    }
}
