// libFuzzer target: RTF documents from outside, read as the program reads
// them (automatic format), then written and read again. Bounds are smaller
// than the program's so that each input stays quick; a bound that is hit must
// raise ERtfError, anything else must load.
#include "RtfReader.h"
#include "RtfWriter.h"
#include "WPDocument.h"

#include <QGuiApplication>

#include <cstdint>
#include <cstdlib>

namespace {

void EnsureApp()
{
    static QGuiApplication* app = [] {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        static int argc = 1;
        static char name[] = "fuzz_rtf";
        static char* argv[] = {name, nullptr};
        return new QGuiApplication(argc, argv);
    }();
    (void)app;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    EnsureApp();
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    ui::RtfLimits limits;
    limits.MaxDepth = 64;
    limits.MaxGroups = 20'000;
    limits.MaxParagraphs = 2'000;
    limits.MaxTableCells = 1'000;
    limits.MaxPictureBytes = 64 << 10;
    limits.MaxPictureSide = 2'000;
    ui::WPDocument doc;
    try {
        if (text.substr(0, 5) == "{\\rtf")
            ui::ReadRtf(text, doc, limits);
        else
            ui::LoadDocument(doc, text);
    } catch (const ui::ERtfError&) {
        return 0;
    }
    // What was read is written and read back as the same document: the same
    // text, the same fields, and written again the same to the letter.
    const std::string written = ui::WriteRtf(doc);
    ui::WPDocument again;
    ui::ReadRtf(written, again);
    if (again.Fields().size() != doc.Fields().size() || again.PlainText() != doc.PlainText() ||
        ui::WriteRtf(again) != written)
        std::abort();
    // Every field filled: still the same fields, each holding its value.
    const size_t fields = again.Fields().size();
    again.MergeAll([](const QString& name) { return std::optional<QString>(name.left(3) + "\r\tv"); });
    const std::vector<ui::FieldInfo> merged = again.Fields();
    if (merged.size() != fields)
        std::abort();
    for (const ui::FieldInfo& f : merged)
        if (f.Text != f.Name.left(3) + "\r\tv")
            std::abort();
    return 0;
}
