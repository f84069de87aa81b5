// The documents benchmark: generated documents of growing size are loaded
// from RTF, laid out on pages (the page count the preview and print ask for
// first) and their first page painted, each step timed on its own. Three
// kinds of document grow: one paragraph without a place to break a line (its
// length in characters), a table of two-cell rows (its rows), and ordinary
// prose (its pages). The table at the end gives each step's time for a unit
// of the document at every size, and how that grows from the smallest size
// to the largest: layout in step with the document keeps it near 1.
//
// Each document is opened once a run, as a user opens one, after one small
// document of each kind has warmed the fonts; runs repeat three times and the
// median counts (--benchmark_repetitions=N for another count).
//
// The allocator keeps the memory it is given back: otherwise glibc hands
// blocks above its mmap threshold (the text layout's arrays of a long
// paragraph) fresh from the kernel every time, whose page faults cost the
// same per byte but make sizes on either side of the threshold incomparable.
// --fresh_memory leaves the allocator as it is.
//
// Usage: quv_doc_bench [--fresh_memory] [Google Benchmark flags, e.g. --benchmark_filter=rows]
// (a release build: cmake -DCMAKE_BUILD_TYPE=Release, target quv_doc_bench).
#include "PageRenderer.h"
#include "RtfReader.h"
#include "WPDocument.h"

#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Kind {
    const char* Name;
    const char* Unit;
    std::vector<int> Sizes;
};

const Kind kKinds[] = {
    {"paragraph", "character", {10'000, 30'000, 100'000, 300'000, 1'000'000}},
    {"rows", "row", {1'000, 3'000, 10'000, 30'000, 60'000}},
    {"prose", "page", {10, 30, 100, 300, 1'000}},
};

const std::string kHead = "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\froman Times New Roman;}}"
                          "\\paperw11906\\paperh16838\\margl1440\\margr1440\\margt1440\\margb1440\n";

// One paragraph of `length` letters and no space.
std::string Paragraph(int length)
{
    std::string rtf = kHead + "\\pard\\f0\\fs24 ";
    for (int k = 0; k < length; ++k)
        rtf += char('a' + k % 26);
    return rtf + "\\par}";
}

// A table of `rows` rows of two cells with borders, as a report writes them.
std::string Rows(int rows)
{
    std::string rtf = kHead;
    for (int r = 1; r <= rows; ++r)
        rtf += "\\trowd\\trgaph108\\trleft-108\\clbrdrb\\brdrs\\brdrw10\\cellx3000\\clbrdrb\\brdrs\\brdrw10\\cellx9026"
               "\\pard\\intbl\\f0\\fs20 Row " + std::to_string(r) + "\\cell\\pard\\intbl\\f0\\fs20 Duty " +
               std::to_string(r) + " of the staff member\\cell\\row\n";
    return rtf + "\\pard\\par}";
}

// Prose of about `pages` A4 pages: paragraphs of ordinary words.
std::string Prose(int pages)
{
    static const char* words[] = {"the", "employee", "shall", "receive", "notice", "of", "any", "change",
                                  "to", "their", "hours", "and", "duties", "in", "writing", "before"};
    std::string rtf = kHead;
    for (int p = 0; p < pages * 5; ++p) {
        rtf += "\\pard\\sa120\\f0\\fs24 ";
        for (int w = 0; w < 90; ++w)
            rtf += std::string(words[(p * 7 + w * 3) % 16]) + (w % 15 == 14 ? ". " : " ");
        rtf += "\\par\n";
    }
    return rtf + "}";
}

const std::string& Text(const Kind& kind, int size)
{
    static std::map<std::pair<std::string, int>, std::string> made;
    std::string& rtf = made[{kind.Name, size}];
    if (rtf.empty())
        rtf = kind.Name == std::string("paragraph") ? Paragraph(size)
            : kind.Name == std::string("rows")      ? Rows(size)
                                                    : Prose(size);
    return rtf;
}

double Seconds(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double>(to - from).count();
}

struct Times {
    double Load = 0, Layout = 0, Paint = 0;
    int Pages = 0;
};

// Load, lay out (the page count), paint the first page at 96 dots an inch
// as the preview does.
Times Open(const std::string& rtf)
{
    Times t;
    const auto t0 = Clock::now();
    ui::WPDocument doc;
    ui::LoadDocument(doc, rtf);
    const auto t1 = Clock::now();
    const ui::PageRenderer renderer(doc);
    t.Pages = renderer.PageCount();
    const auto t2 = Clock::now();
    QImage image(794, 1123, QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        renderer.PaintPage(0, painter, QRectF(0, 0, 794, 1123));
    }
    const auto t3 = Clock::now();
    t.Load = Seconds(t0, t1);
    t.Layout = Seconds(t1, t2);
    t.Paint = Seconds(t2, t3);
    return t;
}

// Each step's seconds as a counter.
void Measure(benchmark::State& state, const Kind& kind, int size)
{
    const std::string& rtf = Text(kind, size);
    double load = 0, layout = 0, paint = 0;
    int pages = 0;
    for (auto _ : state) {
        const Times t = Open(rtf);
        load += t.Load;
        layout += t.Layout;
        paint += t.Paint;
        pages = t.Pages;
        state.SetIterationTime(t.Load + t.Layout + t.Paint);
    }
    state.counters["load"] = benchmark::Counter(load, benchmark::Counter::kAvgIterations);
    state.counters["layout"] = benchmark::Counter(layout, benchmark::Counter::kAvgIterations);
    state.counters["paint"] = benchmark::Counter(paint, benchmark::Counter::kAvgIterations);
    state.counters["pages"] = pages;
}

// Prints Google Benchmark's lines, then the table of time per unit.
class GrowthReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        // A single run, or the median of repeated ones (which comes last).
        for (const Run& run : runs) {
            if (run.error_occurred || (run.run_type == Run::RT_Aggregate && run.aggregate_name != "median"))
                continue;
            Figures f;
            f.Load = run.counters.at("load");
            f.Layout = run.counters.at("layout");
            f.Paint = run.counters.at("paint");
            f.Pages = int(run.counters.at("pages"));
            figures_[run.run_name.function_name] = f;
        }
    }

    void Finalize() override
    {
        ConsoleReporter::Finalize();
        std::printf("\nTime for a unit of the document (microseconds), and its growth from the smallest size\n");
        std::printf("%-10s %9s %6s | %10s %9s | %10s %9s | %12s %9s\n", "document", "size", "pages", "load ms",
                    "per unit", "layout ms", "per unit", "1st page ms", "per unit");
        for (const Kind& kind : kKinds) {
            const Figures* first = nullptr;
            const Figures* last = nullptr;
            int firstSize = 0, lastSize = 0;
            for (int size : kind.Sizes) {
                auto it = figures_.find(Name(kind, size));
                if (it == figures_.end())
                    continue;
                const Figures& f = it->second;
                std::printf("%-10s %9d %6d | %10.1f %9.3f | %10.1f %9.3f | %12.1f %9.3f\n", kind.Name, size, f.Pages,
                            f.Load * 1e3, f.Load * 1e6 / size, f.Layout * 1e3, f.Layout * 1e6 / size, f.Paint * 1e3,
                            f.Paint * 1e6 / size);
                if (!first) {
                    first = &f;
                    firstSize = size;
                }
                last = &f;
                lastSize = size;
            }
            if (first && last != first) {
                auto growth = [&](double a, double b) { return (b / lastSize) / (a / firstSize); };
                std::printf("%-10s %9s %6s | %10s %8.2fx | %10s %8.2fx | %12s %8.2fx   (per %s, %d to %d)\n",
                            kind.Name, "growth", "", "", growth(first->Load, last->Load), "",
                            growth(first->Layout, last->Layout), "", growth(first->Paint, last->Paint), kind.Unit,
                            firstSize, lastSize);
            }
        }
        std::fflush(stdout);
    }

    static std::string Name(const Kind& kind, int size)
    {
        return std::string("Documents/") + kind.Name + "/" + std::to_string(size);
    }

private:
    struct Figures {
        double Load = 0, Layout = 0, Paint = 0;
        int Pages = 0;
    };
    std::map<std::string, Figures> figures_;
};

} // namespace

int main(int argc, char** argv)
{
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    int qtArgc = 1;
    QGuiApplication app(qtArgc, argv);
    std::vector<char*> args;
    bool fresh = false;
    for (int k = 0; k < argc; ++k) {
        if (std::string(argv[k]) == "--fresh_memory")
            fresh = true;
        else
            args.push_back(argv[k]);
    }
    if (!fresh) {
        mallopt(M_MMAP_THRESHOLD, 1 << 30);
        mallopt(M_TRIM_THRESHOLD, 1 << 30);
    }
    std::string repetitions = "--benchmark_repetitions=3", aggregates = "--benchmark_report_aggregates_only=true";
    if (std::none_of(args.begin(), args.end(),
                     [](const char* a) { return std::string(a).rfind("--benchmark_repetitions", 0) == 0; })) {
        args.push_back(repetitions.data());
        args.push_back(aggregates.data());
    }
    int count = int(args.size());
    args.push_back(nullptr);
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data()))
        return 1;
    for (const Kind& kind : kKinds) {
        Open(Text(kind, kind.Sizes.front())); // fonts and their glyphs, once
        for (int size : kind.Sizes)
            benchmark::RegisterBenchmark(("Documents/" + std::string(kind.Name) + "/" + std::to_string(size)).c_str(),
                                         [&kind, size](benchmark::State& s) { Measure(s, kind, size); })
                ->UseManualTime()
                ->Unit(benchmark::kMillisecond)
                ->Iterations(1);
    }
    GrowthReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
