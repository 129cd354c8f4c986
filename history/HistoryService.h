#pragma once
// The history as the window thread sees it: it hands fills and the user's
// choices to the worker and keeps the latest status and snapshot the worker
// sends back, telling the pages when they change. Nothing here waits for the
// disk but the close, which waits at most two seconds.

#include "HistoryWorker.h"

#include <QObject>
#include <QTimer>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class HistoryService : public QObject {
    Q_OBJECT
public:
    // clock gives the time of a fill; tests move it.
    HistoryService(std::string path, bool recording, QObject* parent = nullptr, history::Worker::Clock clock = {});
    ~HistoryService() override;

    // Opens the file and removes what is older than 90 days; then once a day.
    void Start();
    // Before the start: the file is never read for the pages, and Data
    // stays empty.
    void RecordOnly() { m_worker->RecordOnly(); }
    // One fill of the list: every number the page listed, and the interval in
    // force. A fill that lists nobody is not recorded.
    void Record(std::vector<std::string> numbers, int interval);
    void SetRecording(bool on);
    // What the background watcher last did, kept in the file while recording.
    void NoteWatcher(history::WatcherState state);
    bool Recording() const { return m_state.Recording; }
    void Clear();
    // Asks for the file to be read again; Changed follows.
    void Reread();
    // The newest fill in the file, by this program or another, as the file
    // stands once what was asked before is done (a fill recorded after is
    // not in it). answer gets it later: at 0 when there is none or no file
    // to read; never, should the history close first.
    void AskLatestPage(std::function<void(const history::LatestPage&)> answer);
    // Asks for the stays of some members; StaysAnswered follows.
    void ReadStays(history::StaysAsk ask);
    // Waits for the worker at most two seconds; gives the fills dropped.
    int Close();

    const history::Status& State() const { return m_state; }
    const history::Snapshot& Data() const { return *m_data; }
    // The snapshot itself, for a page that keeps pointers into it.
    std::shared_ptr<const history::Snapshot> SharedData() const { return m_data; }
    history::Seconds Now() const { return m_clock(); }
    // This run's latest fill handed over (a refresh that listed someone; 0
    // for none), and what the background watcher had kept as Data() then
    // held it.
    history::Seconds Refreshed() const { return m_refreshed; }
    const history::WatcherState& WatcherAtRefresh() const { return m_watcherAtRefresh; }
    // The status in one plain sentence; empty when all is well.
    QString FaultText() const;
    // "前回: ..." or "初めて" for a number the Online page lists.
    QString PreviousSightingTip(std::string_view number) const;

signals:
    void Changed();
    void StaysAnswered(std::shared_ptr<const history::StaysRead> stays);

private:
    void received(history::Report report);

    history::Worker::Clock m_clock;
    std::unique_ptr<history::Worker> m_worker;
    history::Status m_state;
    std::shared_ptr<const history::Snapshot> m_data;
    std::deque<std::function<void(const history::LatestPage&)>> m_latestAsked;
    QTimer m_daily;
    history::Seconds m_refreshed = 0;
    history::WatcherState m_watcherAtRefresh;
};
