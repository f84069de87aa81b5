/*
 * Builds the settings by laying the file's values over the defaults. The file is read twice: as
 * raw bytes, to notice that it is absent or not text, then as an ini file for its keys.
 */
#include "ProgramSettings.h"

#include "AtomicFile.h"
#include "IniFile.h"
#include "Program.h"

#include <QDir>

namespace {

const char* const Section = "Settings";

} // namespace

TProgramSettings LoadProgramSettings(const QString& folder)
{
    const QString path = QDir(folder).filePath(QString::fromLatin1(SettingsFileName));
    const auto fail = [&](const std::string& why) {
        return ESettingsError("The settings file " + path.toStdString() + " cannot be used: " + why);
    };
    TProgramSettings settings;
    try {
        // The ini reader takes any bytes; a file with a NUL byte is no text.
        const std::optional<std::string> bytes = ui::ReadWholeFile(path, ui::TIniFile::MaxSize);
        if (!bytes)
            return settings;
        if (bytes->find('\0') != std::string::npos)
            throw fail("it is not a text file.");
        const ui::TIniFile file(path);
        // The value already held is passed as the fallback, so a missing key keeps its default.
        settings.DatabasePassword = file.ReadString(Section, "DatabasePassword", settings.DatabasePassword);
        settings.MasterResetPassword = file.ReadString(Section, "MasterResetPassword", settings.MasterResetPassword);
        settings.SupportAddress = file.ReadString(Section, "SupportAddress", settings.SupportAddress);
    } catch (const ESettingsError&) {
        // ESettingsError is an rtl::Exception too: without this clause the next one would wrap its
        // message in the same words again.
        throw;
    } catch (const rtl::Exception& e) {
        throw fail(e.Message);
    }
    return settings;
}
