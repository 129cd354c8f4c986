#pragma once
// The History page: the tagged members (faces 1 to 3), or everyone seen,
// with when each was last seen, the usual hour and the profile, newest
// sighting first; below, the heat map of the selected member (曜日ごと) or
// the selected members' stays day by day (日ごと). It follows every recorded
// fill and ages its "3 時間前" once a minute while shown; hidden, it is built
// anew only when shown again.

#include "DayStays.h"
#include "DayStaysView.h"
#include "HeatMap.h"
#include "HistoryExport.h"
#include "HistoryRows.h"
#include "HistoryService.h"
#include "ListView.h"
#include "MemberStore.h"

#include <QCheckBox>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QWidget>
#include <functional>

class QVBoxLayout;

class HistoryPage : public QWidget {
    Q_OBJECT
public:
    // faces is the face file the right-click menu changes; profiles fills
    // the last column.
    HistoryPage(HistoryService& history, MemberStore& faces, const MemberStore& profiles, QWidget* parent = nullptr);

    QCheckBox* ShowEveryone = nullptr;
    // Writes the stays of the members listed to a file the user names.
    QPushButton* ExportButton = nullptr;
    HistoryExport* Export = nullptr;
    qx::TListView* List = nullptr;
    HeatMap* Map = nullptr;
    // 曜日ごと and 日ごと choose what Views shows: the heat map of the
    // current row, or the stays of the selected rows, Days.
    QPushButton* ByWeekday = nullptr;
    QPushButton* ByDay = nullptr;
    QStackedWidget* Views = nullptr;
    DayStaysView* Days = nullptr;
    QLabel* Notice = nullptr;
    // What the background watcher did while the window was closed.
    QLabel* WatcherNotice = nullptr;
    // Whether the watch is asked to go on once the window closes (the
    // Setting page's two boxes); the window sets it. Unset: not asked.
    std::function<bool()> WatchAsked;
    QMenu* Menu = nullptr;
    QTimer* Aging = nullptr;

    // Builds the list anew from the history, keeping the selection.
    void Refresh();

signals:
    // The face of number changed through the menu, in the face store the
    // page was given: the window shows it on the Online page's rows.
    void FaceChanged(const std::string& number, int face);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void build();
    void buildMenu();
    void buildViews(QVBoxLayout* layout);
    void selected(int row);
    history::WatcherScene watcherScene() const;
    void selectionChanged();
    void setFace(int face);
    std::vector<std::string> selectedNumbers() const;
    std::vector<history::ExportMember> listedMembers() const;

    HistoryService& m_history;
    // The snapshot m_rows point into, kept until the next refresh.
    std::shared_ptr<const history::Snapshot> m_shown;
    MemberStore& m_faces;
    const MemberStore& m_profiles;
    std::vector<history::PageRow> m_rows;
    history::RowOrder m_order;
    DayStays* m_days = nullptr;
};
