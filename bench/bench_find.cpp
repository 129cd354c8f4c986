// Narrowing the member list by the find box against filling the list,
// through the real main window on the offscreen platform, painting excluded:
// the window draws only between the timed steps.
//
// The fill is the window's fill of a full people-list page whose members all
// have cached profiles; one page holds fewer than 2,000 rows (the scan reads
// a bounded window of the page), so the fill of 2,000 rows is taken as 2,000
// times its time per row. The narrowing works on a list of 2,000 such rows:
// a keystroke is one character typed into the find box or erased from it,
// the list hiding and showing rows at once. The rows' texts are folded when
// the box opens and, while it stays open, when the window is idle after a
// fill; the first keystroke after a fill that comes before that folds them
// itself. Both are measured on their own.

#include "BenchData.h"
#include "BenchSummary.h"
#include "FindBox.h"
#include "TWebPhoneForm.h"

#include <QApplication>
#include <QTemporaryDir>

namespace {

constexpr long long kFirstNumber = 6'000'000'000;
constexpr int kRows = 2000;
// Each iteration types these and erases them again: places, themes and
// profiles, a full-width theme found by half-width letters, a number part.
const QString kTyped[] = {QStringLiteral("京都"), QStringLiteral("ok"), QStringLiteral("600")};
constexpr int kKeystrokes = 2 * (2 + 2 + 3);

int g_pageRows = 0;

void addProfiles(TWebPhoneForm& form, long long first, int count)
{
    for (std::string& line : bench::ProfileLines(first, count))
        form.ProfList.Append(std::move(line));
}

void FillPage(benchmark::State& state)
{
    TWebPhoneForm form;
    form.show();
    const std::string page = bench::ListPage(kFirstNumber);
    addProfiles(form, kFirstNumber, bench::ListPageRows(page));
    form.ParseOnlineList(page);
    for (auto _ : state) {
        state.PauseTiming();
        form.SeenList.Clear();
        std::string text = page;
        QCoreApplication::processEvents();
        state.ResumeTiming();
        form.ParseOnlineList(std::move(text));
    }
    g_pageRows = form.LVOnline->Count();
    state.counters["rows"] = g_pageRows;
}
BENCHMARK(FillPage)->Unit(benchmark::kMillisecond)->Iterations(40);

// 2,000 rows as fills of consecutive pages give them.
std::vector<qx::ListItem> manyRows(TWebPhoneForm& form)
{
    std::vector<qx::ListItem> rows;
    for (long long first = kFirstNumber; rows.size() < kRows; first += 1000) {
        const std::string page = bench::ListPage(first);
        addProfiles(form, first, bench::ListPageRows(page));
        form.ParseOnlineList(page);
        rows.insert(rows.end(), form.LVOnline->Items().begin(), form.LVOnline->Items().end());
    }
    rows.resize(kRows);
    return rows;
}

void NarrowByKeystrokes(benchmark::State& state)
{
    TWebPhoneForm form;
    form.show();
    form.LVOnline->Model().ResetItems(manyRows(form));
    form.FindBox1->Open();
    QLineEdit* edit = form.FindBox1->Edit;
    edit->insert(QStringLiteral("x")); // folds the rows once
    edit->clear();
    for (auto _ : state) {
        for (const QString& text : kTyped) {
            for (const QChar c : text)
                edit->insert(QString(c));
            for (qsizetype i = 0; i < text.size(); ++i)
                edit->backspace();
        }
        state.PauseTiming();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    state.counters["keystrokes"] = kKeystrokes;
}
BENCHMARK(NarrowByKeystrokes)->Unit(benchmark::kMillisecond)->Iterations(40);

// The keystroke comes before the window has been idle since the fill.
void FirstKeystrokeRightAfterFill(benchmark::State& state)
{
    TWebPhoneForm form;
    form.show();
    const std::vector<qx::ListItem> rows = manyRows(form);
    form.FindBox1->Open();
    for (auto _ : state) {
        state.PauseTiming();
        form.FindBox1->Edit->clear();
        QCoreApplication::processEvents();
        form.LVOnline->Model().ResetItems(rows);
        state.ResumeTiming();
        form.FindBox1->Edit->insert(QStringLiteral("京"));
    }
}
BENCHMARK(FirstKeystrokeRightAfterFill)->Unit(benchmark::kMillisecond)->Iterations(40);

void OpenAfterFill(benchmark::State& state)
{
    TWebPhoneForm form;
    form.show();
    const std::vector<qx::ListItem> rows = manyRows(form);
    for (auto _ : state) {
        state.PauseTiming();
        form.FindBox1->Close();
        form.LVOnline->Model().ResetItems(rows);
        QCoreApplication::processEvents();
        state.ResumeTiming();
        form.FindBox1->Open();
    }
}
BENCHMARK(OpenAfterFill)->Unit(benchmark::kMillisecond)->Iterations(40);

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    QTemporaryDir directory;
    bench::UseProgramFolder(directory.path().toStdString());
    return bench::RunBenchmarks(argc, argv, [](bench::BenchSummary& summary) {
        const double page = summary.Seconds("FillPage");
        if (page <= 0 || g_pageRows <= 0)
            return;
        const double fill = page / g_pageRows * kRows;
        summary.Row("fill of 2,000 rows (from one page's rows)", "(shown only)", bench::FormatSeconds(fill), true);
        const double keystroke = summary.Seconds("NarrowByKeystrokes") / kKeystrokes;
        if (keystroke > 0) {
            char ratio[32];
            std::snprintf(ratio, sizeof ratio, "%.2fx (%s)", keystroke / fill, bench::FormatSeconds(keystroke).c_str());
            summary.Row("narrowing 2,000 rows per keystroke vs their fill", "<= 0.50x", ratio, keystroke / fill <= 0.5);
        }
        for (const auto& [name, what] : {std::pair{"FirstKeystrokeRightAfterFill", "keystroke right after a fill, folding"},
                                         std::pair{"OpenAfterFill", "opening the box after a fill, folding"}}) {
            const double seconds = summary.Seconds(name);
            if (seconds <= 0)
                continue;
            char ratio[32];
            std::snprintf(ratio, sizeof ratio, "%.2fx (%s)", seconds / fill, bench::FormatSeconds(seconds).c_str());
            summary.Row(what, "(shown only)", ratio, true);
        }
    });
}
