/*
 * Runs on the window thread: it builds the worker with a post callback that queues each report
 * back onto this object's thread, forwards the user's actions to the worker as jobs, and on each
 * report keeps the status and snapshot and emits Changed. Callbacks from AskLatestPage are
 * answered first in, first out, and a daily timer asks the worker to remove old entries.
 */
#include "HistoryService.h"

#include "Cp932.h"

#include <QDir>
#include <QFileInfo>
#include <ctime>

using namespace history;

// The same clock goes to the worker, so fill times and the ages of removed entries come from one
// source; m_data starts as an empty snapshot so Data() has something to return before the first
// report.
HistoryService::HistoryService(std::string path, bool recording, QObject* parent, Worker::Clock clock)
    : QObject(parent), m_clock(clock ? std::move(clock) : Worker::Clock([] { return Seconds(std::time(nullptr)); })),
      m_data(std::make_shared<const Snapshot>())
{
    m_state.Path = path;
    m_state.Recording = recording;
    m_worker = std::make_unique<Worker>(
        std::move(path), recording,
        [this](Report report) {
            // The worker thread never calls received directly: the report is queued to this
            // object's thread, which keeps m_state and m_data single-threaded.
            QMetaObject::invokeMethod(this, [this, report = std::move(report)]() mutable { received(std::move(report)); }, Qt::QueuedConnection);
        },
        m_clock);
    // The timer only starts with Start.
    m_daily.setInterval(std::chrono::hours(24));
    connect(&m_daily, &QTimer::timeout, this, [this] { m_worker->RemoveOld(); });
}

HistoryService::~HistoryService()
{
    Close();
}

void HistoryService::Start()
{
    m_worker->Start();
    m_daily.start();
}

void HistoryService::Record(std::vector<std::string> numbers, int interval)
{
    if (numbers.empty())
        return;
    // Taken only for fills that list someone, matching the early return above.
    m_refreshed = m_clock();
    // Kept for WatcherScene.KnownAtRefresh: what the current snapshot held of the watcher when
    // this refresh was handed over.
    m_watcherAtRefresh = m_data->Watcher;
    m_worker->Record(Fill{m_refreshed, interval, std::move(numbers)});
}

void HistoryService::SetRecording(bool on)
{
    // Set at once so Recording() reflects the choice before the worker reports back.
    m_state.Recording = on;
    m_worker->SetRecording(on);
}

void HistoryService::NoteWatcher(WatcherState state)
{
    m_worker->NoteWatcher(state);
}

void HistoryService::Clear()
{
    m_worker->Clear();
}

void HistoryService::Reread()
{
    m_worker->Reread();
}

void HistoryService::AskLatestPage(std::function<void(const history::LatestPage&)> answer)
{
    // The callback is queued before the job is posted; each Latest report pops the front one.
    m_latestAsked.push_back(std::move(answer));
    m_worker->AskLatestPage();
}

void HistoryService::ReadStays(StaysAsk ask)
{
    m_worker->ReadStays(std::move(ask));
}

int HistoryService::Close()
{
    m_daily.stop();
    return m_worker->Close();
}

void HistoryService::received(Report report)
{
    // The answers come in the order asked; reading changes nothing shown.
    if (report.Latest) {
        // A latest page with no waiting answer is dropped.
        if (m_latestAsked.empty())
            return;
        const auto answer = std::move(m_latestAsked.front());
        m_latestAsked.pop_front();
        answer(*report.Latest);
        return;
    }
    if (report.Stays) {
        emit StaysAnswered(std::move(report.Stays));
        return;
    }
    // The switch is the user's: a report sent before the worker took the
    // latest choice still carries the one before.
    const bool recording = m_state.Recording;
    m_state = std::move(report.State);
    m_state.Recording = recording;
    // A report without Data keeps the previous snapshot.
    if (report.Data)
        m_data = std::move(report.Data);
    emit Changed();
}

QString HistoryService::FaultText() const
{
    const QString path = QDir::toNativeSeparators(QString::fromLocal8Bit(m_state.Path.c_str()));
    const QString folder = QFileInfo(path).absolutePath();
    switch (m_state.Fault) {
    case Fault::None: return {};
    case Fault::FolderTakesNoFile: return tr("履歴は使えません。フォルダー %1 に履歴のファイルを作れないか、書き込めません。").arg(folder);
    case Fault::NotHistory: return tr("履歴は使えません。%1 は履歴のファイルではないので、手を付けずに残してあります。").arg(path);
    case Fault::Damaged: return tr("履歴は使えません。%1 が壊れているので、手を付けずに残してあります。").arg(path);
    case Fault::Newer: return tr("履歴は使えません。%1 は新しい版のプログラムが作ったものです。").arg(path);
    case Fault::DiskFull: return tr("ディスクがいっぱいか容量の上限に達しているので、履歴を記録できません。");
    case Fault::Busy: return tr("履歴を記録できませんでした。ほかのプログラムがファイルを使っています。");
    case Fault::Other: return tr("履歴は使えません（%1）。").arg(QString::fromUtf8(m_state.Detail.c_str()));
    }
    // Reached only for a value outside the enum.
    return {};
}

QString HistoryService::PreviousSightingTip(std::string_view number) const
{
    const MemberHistory* member = m_data->Find(number);
    const Seconds previous = member ? member->Previous : 0;
    // A previous sighting of 0 counts as none.
    return qx::ToUnicode(PreviousSightingText(m_clock(), previous ? std::optional<Seconds>(previous) : std::nullopt));
}
