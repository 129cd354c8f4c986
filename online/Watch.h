#pragma once
// The watch: while it runs, the list is refreshed by itself once every
// interval, and a page that lists friends (face 1) whom the page before it did
// not list is worth a notice. Plain C++ over byte strings: it knows no
// widgets and no timers. The watch's engine (WatchEngine.h) keeps one: the
// window ticks it once a second and refreshes when told to, and every page's
// members go to FriendsNewlyListed.

#include "OnlineFill.h"
#include "Settings.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

class Watch {
public:
    static constexpr int FriendFace = FaceFriendly;
    // How many numbers a notice names before it only counts the rest.
    static constexpr std::size_t NamedInNotice = 5;

    // Starts the count anew from the interval; also when already running.
    void Start();
    void Stop();
    bool Running() const { return m_running; }

    // Seconds between two refreshes, at least 1; a running count starts
    // anew with it.
    void SetInterval(int seconds);
    int Interval() const { return m_interval; }

    // A refresh by hand: a running count starts anew; a stopped watch stays
    // stopped.
    void Restart();

    // A running count starts anew from seconds (at least 1), the wait after
    // a refresh that ended; the count after the next due refresh is the
    // interval again. A stopped watch stays stopped.
    void CountFrom(int seconds);

    // One second has passed. True when a refresh is due now and no list fetch
    // is running; a due refresh during a running fetch is skipped. Either way
    // the count starts anew once it has run out. While held (a menu or a modal
    // box is open) a due refresh waits, the count at 0, and comes with the
    // first tick after.
    bool Tick(bool fetching, bool held = false);

    // Seconds until the next refresh; 0 while stopped.
    int SecondsLeft() const { return m_running ? m_left : 0; }

    // Notes the numbers one page listed, each with its face, and gives the
    // friends among them that the last page listing anyone did not list, in
    // page order, each once. A page that lists nobody (an error page, say) is
    // not noted. Numbers compare without regard to letter case, as the member
    // stores compare them. The first page of a run counts every friend, unless
    // StartFrom gave it a page to compare with.
    std::vector<std::string> FriendsNewlyListed(const std::vector<ListedFace>& listed);

    // Before the run's first page: the numbers a page recorded earlier (by
    // the window or the background watcher) listed, and its time, stand for
    // the last page listing anyone when that time is within two intervals of
    // now, either side (a clock put back a little); an older page, or none
    // (time 0), tells nothing of who has just come. Once a page of the run
    // has been noted, does nothing. True when the page was taken.
    bool StartFrom(std::int64_t recorded, const std::vector<std::string>& numbers, std::int64_t now);

    // Whether a page listing anyone has been noted in this run.
    bool PageNoted() const { return m_pageNoted; }

private:
    bool m_running = false;
    bool m_pageNoted = false;
    int m_interval = WatchSettings::DefaultInterval;
    int m_left = WatchSettings::DefaultInterval;
    std::unordered_set<std::string> m_listedBefore; // case-folded numbers
};

// The seconds left as panel 3 shows them: "180秒". Code page 932 bytes.
std::string CountdownText(int seconds);

// The body of the notice for friends who came online: their numbers, one a
// line, the first five only, then "ほか N 人" for the rest. Code page 932
// bytes, the numbers as the page gave them.
std::string FriendsNoticeBody(const std::vector<std::string>& numbers);

// The title of that notice: "友好の人がオンラインです". Code page 932 bytes.
std::string FriendsNoticeTitle();
