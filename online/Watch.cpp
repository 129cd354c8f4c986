/*
 * Counts the seconds to each refresh and finds friends newly listed by comparing each page that
 * lists anyone with the last such page, held as case-folded numbers that StartFrom may seed from a
 * recorded page; also builds the notice and countdown texts.
 */
#include "Watch.h"

#include "AnsiText.h"

#include <algorithm>
#include <cassert>

namespace {

constexpr std::string_view kSeconds = "\x95\x62"; // 秒
constexpr std::string_view kOthersBefore = "\x82\xd9\x82\xa9 "; // ほか + blank
constexpr std::string_view kOthersAfter = " \x90\x6c"; // blank + 人

} // namespace

void Watch::Start()
{
    m_running = true;
    m_left = m_interval;
}

void Watch::Stop()
{
    m_running = false;
}

void Watch::SetInterval(int seconds)
{
    assert(seconds >= 1);
    m_interval = seconds < 1 ? 1 : seconds;
    m_left = m_interval;
}

void Watch::Restart()
{
    m_left = m_interval;
}

void Watch::CountFrom(int seconds)
{
    m_left = seconds < 1 ? 1 : seconds;
}

bool Watch::Tick(bool fetching, bool held)
{
    if (!m_running)
        return false;
    // From 1, one tick reaches 0 and is due; held, it stays at 0, so the next unheld tick is due
    // at once.
    if (m_left > 0 && --m_left > 0)
        return false;
    if (held)
        return false;
    // Reset even during a fetch, so a skipped refresh waits a full interval.
    m_left = m_interval;
    return !fetching;
}

std::vector<std::string> Watch::FriendsNewlyListed(const std::vector<ListedFace>& listed)
{
    if (listed.empty())
        return {};
    std::unordered_set<std::string> now;
    std::vector<std::string> arrived;
    for (const auto& [number, face] : listed) {
        std::string key = qx::AnsiFoldCase(number);
        // Only a number's first listing is checked, so a friend listed twice arrives once.
        const bool first = now.insert(key).second;
        if (first && face == FriendFace && !m_listedBefore.contains(key))
            arrived.emplace_back(number);
    }
    m_listedBefore = std::move(now);
    m_pageNoted = true;
    return arrived;
}

bool Watch::StartFrom(std::int64_t recorded, const std::vector<std::string>& numbers, std::int64_t now)
{
    if (m_pageNoted)
        return false;
    // Cleared before the time test, so a rejected page leaves nothing earlier to compare with.
    m_listedBefore.clear();
    // Interval 180: a recorded time within 360 seconds of now, either side, is taken.
    const std::int64_t span = 2 * std::int64_t(m_interval);
    if (recorded == 0 || recorded < now - span || recorded > now + span)
        return false;
    for (const std::string& number : numbers)
        m_listedBefore.insert(qx::AnsiFoldCase(number));
    return true;
}

std::string CountdownText(int seconds)
{
    return std::to_string(seconds) + std::string(kSeconds);
}

std::string FriendsNoticeBody(const std::vector<std::string>& numbers)
{
    std::string body;
    const std::size_t named = std::min(numbers.size(), Watch::NamedInNotice);
    for (std::size_t i = 0; i < named; ++i) {
        if (i > 0)
            body += '\n';
        body += numbers[i];
    }
    if (numbers.size() > named)
        body += '\n' + std::string(kOthersBefore) + std::to_string(numbers.size() - named) + std::string(kOthersAfter);
    return body;
}

std::string FriendsNoticeTitle()
{
    return "\x97\x46\x8d\x44\x82\xcc\x90\x6c\x82\xaa\x83\x49\x83\x93\x83\x89\x83\x43\x83\x93\x82\xc5\x82\xb7";
}
