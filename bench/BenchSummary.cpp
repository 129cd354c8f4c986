// Collecting the benchmark times and printing the summary table.

#include "BenchSummary.h"

#include <algorithm>
#include <cstdio>

namespace bench {

namespace {

// Passes every run on to the console and keeps the best time of each
// benchmark over its repetitions (their median when only the aggregates are
// reported).
class RecordingReporter : public benchmark::ConsoleReporter {
public:
    // summary must outlive the reporter; RunBenchmarks holds both on its stack for the whole run.
    explicit RecordingReporter(BenchSummary& summary)
        : m_summary(summary)
    {
    }

    void ReportRuns(const std::vector<Run>& runs) override
    {
        // Failed runs are dropped, and mean or deviation aggregates never reach Record; the
        // adjusted time is per iteration in the run's unit, so dividing by the unit's multiplier
        // gives seconds: 4.2 in milliseconds becomes 0.0042.
        for (const Run& run : runs)
            if (!run.error_occurred && (run.run_type == Run::RT_Iteration || run.aggregate_name == "median"))
                m_summary.Record(run.run_name.function_name, run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit));
        // Forwarding after recording leaves the usual console output as it is.
        ConsoleReporter::ReportRuns(runs);
    }

private:
    BenchSummary& m_summary;
};

// snprintf cuts off any output longer than 63 characters.
std::string format(const char* pattern, double value)
{
    char text[64];
    std::snprintf(text, sizeof text, pattern, value);
    return text;
}

} // namespace

// The thresholds pick the unit: 2.5 gives 2.50 s, 0.0042 gives 4.20 ms, 0.00005 gives 50.00 us;
// zero and negative values fall into microseconds.
std::string FormatSeconds(double seconds)
{
    if (seconds >= 1)
        return format("%.2f s", seconds);
    if (seconds >= 1e-3)
        return format("%.2f ms", seconds * 1e3);
    return format("%.2f us", seconds * 1e6);
}

std::string FormatMegabytes(long long bytes)
{
    // Decimal megabytes: 12,345,678 bytes give 12.3 MB.
    return format("%.1f MB", static_cast<double>(bytes) / 1e6);
}

void BenchSummary::Record(const std::string& name, double seconds)
{
    // The first time of a name is kept as it is, and a later one replaces it only when smaller, so
    // repetitions leave the best.
    const auto found = m_seconds.find(name);
    if (found == m_seconds.end())
        m_seconds.emplace(name, seconds);
    else
        found->second = std::min(found->second, seconds);
}

double BenchSummary::Seconds(const std::string& name) const
{
    const auto found = m_seconds.find(name);
    return found == m_seconds.end() ? 0 : found->second;
}

void BenchSummary::AtLeastFaster(const std::string& what, const std::string& subject, const std::string& baseline, double factor)
{
    // A zero time means the benchmark did not run, and then no row is written.
    const double s = Seconds(subject), b = Seconds(baseline);
    if (s <= 0 || b <= 0)
        return;
    // The ratio is baseline over subject: 10 ms against 2 ms gives 5.0x faster, which meets any
    // factor up to 5.
    Row(what, format(">= %.0fx faster", factor), format("%.1fx faster", b / s), b / s >= factor);
}

void BenchSummary::AtMostSlower(const std::string& what, const std::string& subject, const std::string& baseline, double factor)
{
    const double s = Seconds(subject), b = Seconds(baseline);
    if (s <= 0 || b <= 0)
        return;
    // Subject over baseline, met at equality: 4.5 ms against 3 ms is 1.50x and meets a factor of
    // 1.5.
    Row(what, format("<= %.1fx", factor), format("%.2fx", s / b), s / b <= factor);
}

void BenchSummary::AtMostSeconds(const std::string& what, const std::string& subject, double limit)
{
    const double s = Seconds(subject);
    if (s <= 0)
        return;
    Row(what, "<= " + FormatSeconds(limit), FormatSeconds(s), s <= limit);
}

void BenchSummary::Row(const std::string& what, const std::string& target, const std::string& measured, bool met)
{
    // Rows print in the order they are added.
    m_lines.push_back({what, target, measured, met});
}

void BenchSummary::Print() const
{
    // Four is the width of the "what" heading; target and measured are padded to 18, and a longer
    // string pushes the rest of its line right.
    std::size_t width = 4;
    for (const Line& line : m_lines)
        width = std::max(width, line.What.size());
    std::printf("\n%-*s  %-18s  %-18s  %s\n", static_cast<int>(width), "what", "target", "measured", "met");
    for (const Line& line : m_lines)
        std::printf("%-*s  %-18s  %-18s  %s\n", static_cast<int>(width), line.What.c_str(), line.Target.c_str(), line.Measured.c_str(),
                    line.Met ? "yes" : "NO");
    std::fflush(stdout);
}

bool BenchSummary::AllMet() const
{
    // With no rows all_of gives true, so a run without targets exits with 0.
    return std::all_of(m_lines.begin(), m_lines.end(), [](const Line& line) { return line.Met; });
}

int RunBenchmarks(int argc, char** argv, const std::function<void(BenchSummary&)>& summarize)
{
    // Initialize takes the flags it knows out of argv; anything left over is reported and ends the
    // program with 2 before any benchmark runs.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 2;
    BenchSummary summary;
    RecordingReporter reporter(summary);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    // summarize runs only after every benchmark has finished, so it can read both the recorded
    // times and values the benchmarks stored themselves.
    summarize(summary);
    summary.Print();
    return summary.AllMet() ? 0 : 1;
}

} // namespace bench
