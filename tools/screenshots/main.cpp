// Takes the README's screenshots: the main window with a list filled from the
// sample directory server, the History page over four weeks of made-up
// sightings of the listed members (its heat map, and two members side by
// side day by day), and the about box.
//   screenshots SAMPLE_SERVER_PORT OUTPUT_DIR

#include "Application.h"
#include "HistoryPage.h"
#include "ProgramFile.h"
#include "RunEnvironment.h"
#include "TAboutForm.h"
#include "TWebPhoneForm.h"
#include "WindowFont.h"

#include <QDir>
#include <QFile>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>
#include <random>
#include <sqlite3.h>

namespace {

void waitUntil(const std::function<bool()>& done)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < 20000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
}

// Four weeks of fills every half hour before the one the window recorded,
// each listed member on one to three hours around an hour of its own on most
// days, written beside the window's own connection.
void makeHistory(const std::string& path, const std::vector<std::string>& numbers)
{
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    sqlite3_busy_timeout(db, 5000);
    sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    sqlite3_stmt* now = nullptr;
    sqlite3_prepare_v2(db, "SELECT min(time) FROM fills", -1, &now, nullptr);
    sqlite3_step(now);
    const history::Seconds last = sqlite3_column_int64(now, 0) - 1800;
    sqlite3_finalize(now);
    const history::Seconds first = last - history::CellWindow + 3600;
    sqlite3_stmt* fill = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO fills VALUES(?1, ?2)", -1, &fill, nullptr);
    for (history::Seconds t = first; t <= last; t += 1800) {
        sqlite3_bind_int64(fill, 1, t);
        sqlite3_bind_int64(fill, 2, history::LocalCell(t));
        sqlite3_step(fill);
        sqlite3_reset(fill);
    }
    sqlite3_finalize(fill);
    // The background watcher's last refresh, early this morning.
    const std::string watcher = "INSERT OR REPLACE INTO watcher VALUES(1, " + std::to_string(last - 13 * 3600) + ", 0, 0, 0)";
    sqlite3_exec(db, watcher.c_str(), nullptr, nullptr, nullptr);
    sqlite3_stmt* span = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO spans SELECT id, ?2, ?3 FROM members WHERE key=?1", -1, &span, nullptr);
    std::mt19937 random(3);
    for (const std::string& number : numbers) {
        const history::Seconds hour = 18 + random() % 6;
        for (history::Seconds day = first - first % history::Day; day < last; day += history::Day) {
            if (random() % 5 == 0)
                continue;
            history::Seconds start = day + (hour + random() % 3 - 1) * 3600 - (day - first) % 1800;
            history::Seconds end = start + 1800 * history::Seconds(2 + random() % 5);
            start = std::max(start, first);
            end = std::min(end, last);
            if (start > end)
                continue;
            sqlite3_bind_blob(span, 1, number.data(), int(number.size()), SQLITE_TRANSIENT);
            sqlite3_bind_int64(span, 2, start);
            sqlite3_bind_int64(span, 3, end);
            sqlite3_step(span);
            sqlite3_reset(span);
        }
    }
    sqlite3_finalize(span);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
}

} // namespace

int main(int argc, char** argv)
{
    qx::Application application(argc, argv);
    if (argc != 3)
        return 2;
    const QString port = QString::fromLocal8Bit(argv[1]);
    const QDir out(QString::fromLocal8Bit(argv[2]));
    QTemporaryDir home;
    // The program's files go to a scratch directory; the program file there
    // is this one, so the about box finds the version information.
    const QString program = home.filePath(QStringLiteral("quorrix"));
    QFile::link(QCoreApplication::applicationFilePath(), program);
    qx::RunEnvironment run;
    run.ProgramFile = program.toStdString();
    qx::InstallRunEnvironment(std::move(run));
    QApplication::setFont(WindowFont());

    TWebPhoneForm form;
    AboutForm = new TAboutForm(&form);
    form.ProxyUse->setChecked(true);
    form.ProxyAddr->setText(QStringLiteral("127.0.0.1"));
    form.ProxyPort->setText(port);
    form.FlagList.Append("dummy=0");
    form.show();
    form.Button1Click();
    waitUntil([&] { return form.LVOnline->Count() > 1 && form.Sb->PanelText(1).empty(); });
    // A few faces and profiles, as after some use.
    for (const int row : {1, 4}) {
        form.LVOnline->SetSelected(row);
        form.N2->trigger();
    }
    form.LVOnline->SetSelected(2);
    form.N3->trigger();
    for (const int row : {0, 1, 3}) {
        form.RequestProfile(form.LVOnline->Items()[static_cast<std::size_t>(row)].Caption);
        waitUntil([&] { return form.LVOnline->Items()[static_cast<std::size_t>(row)].SubItems[5] != "--Double Click--"; });
    }
    form.LVOnline->SetSelected(1);
    QCoreApplication::processEvents();
    if (!form.grab().save(out.filePath(QStringLiteral("main-window.png"))))
        return 1;

    // The Setting page with the watch going on in the background.
    form.WatchUse->setChecked(true);
    form.WatchBackground->setChecked(true);
    form.PageControl1->setCurrentWidget(form.TabSheet2);
    QCoreApplication::processEvents();
    if (!form.grab().save(out.filePath(QStringLiteral("setting-page.png"))))
        return 1;
    form.WatchUse->setChecked(false);
    form.PageControl1->setCurrentWidget(form.TabSheet1);

    // The History page, once the window's history has the listed members.
    waitUntil([&] { return form.History->Data().Members.size() >= std::size_t(form.LVOnline->Count()); });
    std::vector<std::string> numbers;
    for (const qx::ListItem& item : form.LVOnline->Items())
        numbers.push_back(item.Caption);
    makeHistory(home.filePath(QStringLiteral("History.db")).toStdString(), numbers);
    bool reread = false;
    QObject::connect(form.History, &HistoryService::Changed, [&reread] { reread = true; });
    form.History->Reread();
    waitUntil([&] { return reread; });
    form.PageControl1->setCurrentWidget(form.TabSheet3);
    form.TabSheet3->List->SetSelected(0);
    QCoreApplication::processEvents();
    if (!form.grab().save(out.filePath(QStringLiteral("history-page.png"))))
        return 1;

    // 日ごと with two members side by side, on the latest whole day on which
    // both came.
    HistoryPage* page = form.TabSheet3;
    page->ByDay->click();
    page->List->SetSelectedRows({0, 1}, 1);
    waitUntil([&] { return page->Days->Rows().size() == 2 && page->Days->Back->isEnabled(); });
    auto bothCame = [&] {
        const std::vector<DayStaysRow*> rows = page->Days->Rows();
        return rows.size() == 2 && !rows[0]->Row().Pieces.empty() && !rows[1]->Row().Pieces.empty();
    };
    for (int back = 0; back < 10 && (back == 0 || !bothCame()) && page->Days->Back->isEnabled(); ++back) {
        const QString shown = page->Days->DayLabel->text();
        page->Days->Back->click();
        waitUntil([&] { return page->Days->DayLabel->text() != shown; });
    }
    QCoreApplication::processEvents();
    if (!form.grab().save(out.filePath(QStringLiteral("history-days.png"))))
        return 1;
    page->ByWeekday->click();

    AboutForm->show();
    QCoreApplication::processEvents();
    if (!AboutForm->grab().save(out.filePath(QStringLiteral("about-box.png"))))
        return 1;
    return 0;
}
