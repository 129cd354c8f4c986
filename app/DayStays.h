#pragma once
// What the 日ごと view shows, kept in step with the History page's list and
// with the record: the stays of the members selected in the list, asked of
// the history's worker while the view is shown and drawn when they come back.
// One member shows as the last 14 days; several, up to eight in the list's
// order, on one day, today at first, chosen with ← and → from the first
// recorded day to today.

#include "DayStaysView.h"
#include "HistoryService.h"

#include <QObject>
#include <memory>
#include <string>
#include <vector>

class DayStays : public QObject {
    Q_OBJECT
public:
    static constexpr std::size_t MostMembers = 8;

    struct Member {
        std::string Number; // code page 932
        int Face = 0;
        bool operator==(const Member&) const = default;
    };

    DayStays(HistoryService& history, DayStaysView& view, QObject* parent = nullptr);

    // The members selected, in the list's order.
    void SetMembers(std::vector<Member> members);
    // Whether the view is seen: the stays are asked for only then.
    void SetShown(bool shown);
    // The record has changed: asks again while shown.
    void Follow();

    // The day shown for several members.
    const history::LocalDay& Day() const { return m_day; }

private:
    void ask();
    void answered(const std::shared_ptr<const history::StaysRead>& read);
    void step(int days);
    bool several() const { return m_members.size() > 1; }

    HistoryService& m_history;
    DayStaysView& m_view;
    std::vector<Member> m_members;
    bool m_shown = false;
    history::StaysAsk m_asked;
    history::LocalDay m_day;
    bool m_today = true;          // the day follows today until stepped back
    history::Seconds m_firstFill = 0;
};
