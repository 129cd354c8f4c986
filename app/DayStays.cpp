/*
 * Keeps the day view in step with the selected members. SetMembers, SetShown and Follow each lead
 * to ask, which builds a StaysAsk and sends it to HistoryService::ReadStays. The StaysAnswered
 * signal brings answered, which draws only the answer that matches m_asked. The view's DayStepped
 * signal reaches step, which moves m_day between the first fill and today and then asks again.
 */
#include "DayStays.h"

#include <algorithm>

using namespace history;

DayStays::DayStays(HistoryService& history, DayStaysView& view, QObject* parent)
    : QObject(parent), m_history(history), m_view(view)
{
    connect(&m_history, &HistoryService::StaysAnswered, this, [this](const std::shared_ptr<const StaysRead>& read) { answered(read); });
    connect(&m_view, &DayStaysView::DayStepped, this, [this](int days) { step(days); });
}

void DayStays::SetMembers(std::vector<Member> members)
{
    // An unchanged selection asks nothing, so a repeated selection does not start another read.
    if (members == m_members)
        return;
    m_members = std::move(members);
    ask();
}

void DayStays::SetShown(bool shown)
{
    const bool was = m_shown;
    m_shown = shown;
    // While hidden, ask returns early, so the view is brought up to date when it appears.
    if (shown && !was)
        ask();
}

void DayStays::Follow()
{
    ask();
}

void DayStays::ask()
{
    if (!m_shown)
        return;
    if (m_members.empty()) {
        // An answer still on its way has at least one number, so it no longer matches this empty
        // question and is dropped.
        m_asked = {};
        m_view.Clear();
        return;
    }
    const LocalDay today = DayOf(m_history.Now());
    StaysAsk asked;
    if (several()) {
        // A clock set back may leave the day chosen after today.
        if (m_today || m_day.Start > today.Start)
            m_day = today;
        m_today = m_day == today;
        // Only the first MostMembers members are asked for; answered tells the view when there
        // were more.
        for (std::size_t i = 0; i < std::min(m_members.size(), MostMembers); ++i)
            asked.Numbers.push_back(m_members[i].Number);
        asked.From = m_day.Start;
        asked.To = m_day.End;
    } else {
        asked.Numbers = {m_members.front().Number};
        // Goes back StayDays - 1 days from today, so the range holds StayDays days including
        // today.
        asked.From = DayAfter(today, 1 - StayDays).Start;
        asked.To = today.End;
    }
    m_asked = asked;
    m_history.ReadStays(std::move(asked));
}

void DayStays::answered(const std::shared_ptr<const StaysRead>& read)
{
    // Only the answer to the latest question is drawn.
    if (!m_shown || read->Numbers != m_asked.Numbers || read->From != m_asked.From || read->To != m_asked.To)
        return;
    m_firstFill = read->FirstFill;
    if (!several()) {
        m_view.ShowDays(m_members.front().Number, LastDays(*read, 0, m_history.Now()));
        return;
    }
    std::vector<DayStaysView::Member> rows;
    // Indexes m_members by the answer's positions, which holds because the answer's Numbers passed
    // the match above.
    for (std::size_t i = 0; i < read->Numbers.size(); ++i)
        rows.push_back({m_members[i].Number, m_members[i].Face, RowOn(*read, i, m_day)});
    const LocalDay today = DayOf(m_history.Now());
    // A first fill of 0 means none is known, which leaves Back disabled.
    const bool canBack = m_firstFill != 0 && DayOf(m_firstFill).Start < m_day.Start;
    m_view.ShowMembers(m_day, std::move(rows), m_members.size() > MostMembers, canBack, m_day.Start < today.Start);
}

void DayStays::step(int days)
{
    if (!several())
        return;
    const LocalDay today = DayOf(m_history.Now());
    LocalDay day = DayAfter(m_day, days);
    // The first fill is applied before today, so today wins if the two ever cross.
    if (m_firstFill != 0 && day.Start < DayOf(m_firstFill).Start)
        day = DayOf(m_firstFill);
    if (day.Start > today.Start)
        day = today;
    m_day = day;
    m_today = day == today;
    ask();
}
