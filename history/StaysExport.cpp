/*
 * Writes every stay of the given members to a spreadsheet file. Run reads all stays over the whole
 * range of Seconds through its own Database, closes it, and has ExportRows order them newest first
 * and then by number. The lines are built in batches of about kBatchBytes and handed to
 * qx::WriteFileWhole through a writer callback, which checks the atomic cancel flag before each
 * batch and records progress in m_written. LocalTimeFormat writes each time with the local offset,
 * looking the zone up once per hour in a cache of 64 hours.
 */
#include "StaysExport.h"

#include "AnsiText.h"
#include "Cp932.h"
#include "FileContents.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <ctime>
#include <limits>
#include <numeric>

namespace history {

namespace {

constexpr std::string_view kByteOrderMark = "\xef\xbb\xbf";
// 番号,顔,来た時刻,帰った時刻,秒,回 in code page 932.
constexpr std::string_view kHeader = "\x94\xd4\x8d\x86,\x8a\xe7,\x97\x88\x82\xbd\x8e\x9e\x8d\x8f,\x8b\x41\x82\xc1\x82\xbd\x8e\x9e\x8d\x8f,\x95\x62,\x89\xf1";
// 普通, 友好, 敵対, 嫌悪.
constexpr std::string_view kFaces[] = {"\x95\x81\x92\xca", "\x97\x46\x8d\x44", "\x93\x47\x91\xce", "\x8c\x99\x88\xab"};
constexpr std::string_view kLineEnd = "\r\n";
// Written to the file a batch at a time, each about this large.
constexpr std::size_t kBatchBytes = 256 * 1024;
// Times beyond some thousands of years (a file written by hand) are brought
// within them, where the calendar's arithmetic holds.
constexpr Seconds kFarthest = Seconds(1) << 40;

void appendNumber(std::string& out, std::int64_t value)
{
    char digits[24];
    // A 64-bit number, sign included, takes at most 20 characters, so the 24 here always hold it.
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    out.append(digits, std::size_t(end - digits));
}

void appendTwo(std::string& out, long value)
{
    // Only the last two digits are written: 7 gives "07", 2026 / 100 gives "20".
    out += char('0' + value / 10 % 10);
    out += char('0' + value % 10);
}

} // namespace

void AppendField(std::string& out, std::string_view utf8)
{
    if (utf8.find_first_of(",\"\r\n") == std::string_view::npos) {
        out += utf8;
        return;
    }
    out += '"';
    for (const char c : utf8) {
        // A quote inside the field is doubled: a"b becomes "a""b".
        if (c == '"')
            out += '"';
        out += c;
    }
    out += '"';
}

void LocalTimeFormat::Append(std::string& out, Seconds time)
{
    time = std::clamp(time, -kFarthest, kFarthest);
    // The start of the hour, floored even below zero: -1 gives -3600.
    const Seconds start = time - ((time % 3600) + 3600) % 3600;
    // Hours 64 apart share a slot; a Start that does not match reloads it. The default Start of -1
    // is never a multiple of 3600, so an empty slot never matches.
    Hour& hour = m_hours[std::size_t((start / 3600) % 64 + 64) % 64];
    if (hour.Start != start) {
        const std::time_t first = static_cast<std::time_t>(start);
        const std::time_t last = static_cast<std::time_t>(start + 3599);
        std::tm a{}, b{};
        // When both ends of the hour have the same offset, that offset serves every time in the
        // hour; otherwise each time is looked up alone. A failed lookup gives offset 0.
        const bool known = localtime_r(&first, &a) && localtime_r(&last, &b);
        hour = Hour{start, known && a.tm_gmtoff == b.tm_gmtoff, known ? a.tm_gmtoff : 0};
    }
    long offset = hour.Offset;
    if (!hour.Uniform) {
        const std::time_t t = static_cast<std::time_t>(time);
        std::tm local{};
        offset = localtime_r(&t, &local) ? local.tm_gmtoff : 0;
    }
    const Seconds shifted = time + offset;
    Seconds days = shifted / Day;
    Seconds seconds = shifted % Day;
    // Floors to whole days: a shifted time of -1 gives day -1 at second Day - 1.
    if (seconds < 0) {
        seconds += Day;
        days -= 1;
    }
    // The civil date of a count of days since 1970-01-01.
    const Seconds z = days + 719468;
    // 719468 counts the days from 0000-03-01 to 1970-01-01, and 146097 is the length of 400
    // Gregorian years; years run from March so the leap day falls last.
    const Seconds era = (z >= 0 ? z : z - 146096) / 146097;
    const Seconds dayOfEra = z - era * 146097;
    const Seconds yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const Seconds dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const Seconds shiftedMonth = (5 * dayOfYear + 2) / 153;
    const long day = long(dayOfYear - (153 * shiftedMonth + 2) / 5 + 1);
    const long month = long(shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9);
    // Day 0 traced: z 719468, era 4, dayOfEra 135080, yearOfEra 369, dayOfYear 306, shiftedMonth
    // 10, giving day 1, month 1 and year 369 + 1600 + 1 = 1970.
    const Seconds year = yearOfEra + era * 400 + (month <= 2);
    // Years outside 0 to 9999 are written as a plain number with its sign, without padding.
    if (year >= 0 && year <= 9999) {
        appendTwo(out, long(year / 100));
        appendTwo(out, long(year % 100));
    } else {
        appendNumber(out, year);
    }
    out += '-';
    appendTwo(out, month);
    out += '-';
    appendTwo(out, day);
    out += 'T';
    appendTwo(out, long(seconds / 3600));
    out += ':';
    appendTwo(out, long(seconds / 60 % 60));
    out += ':';
    appendTwo(out, long(seconds % 60));
    out += offset < 0 ? '-' : '+';
    // An offset of +32400 seconds is 540 minutes and is written "+09:00"; offset 0 gives "+00:00".
    const long minutes = (offset < 0 ? -offset : offset) / 60;
    appendTwo(out, minutes / 60);
    out += ':';
    appendTwo(out, minutes % 60);
}

std::vector<ExportRow> ExportRows(const StaysRead& read, const std::vector<ExportMember>& members)
{
    // Members or stay lists beyond the shorter of the two are left out.
    const std::size_t count = std::min(members.size(), read.Stays.size());
    // Each member's place in the order of numbers.
    std::vector<std::uint32_t> rank(count);
    {
        std::vector<std::string> keys(count);
        std::vector<std::uint32_t> order(count);
        for (std::size_t i = 0; i < count; ++i)
            keys[i] = qx::AnsiFoldCase(members[i].Number);
        std::iota(order.begin(), order.end(), 0u);
        // Stable, so numbers that fold to the same key keep the members' order.
        std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) { return keys[a] < keys[b]; });
        for (std::size_t i = 0; i < count; ++i)
            rank[order[i]] = std::uint32_t(i);
    }
    std::vector<ExportRow> rows;
    std::size_t stays = 0;
    for (std::size_t m = 0; m < count; ++m)
        stays += read.Stays[m].size();
    rows.reserve(stays);
    const std::vector<Seconds>& fills = read.Fills;
    for (std::size_t m = 0; m < count; ++m) {
        for (const Stay& stay : read.Stays[m]) {
            const Seconds last = std::max(stay.First, stay.Last);
            const auto from = std::lower_bound(fills.begin(), fills.end(), stay.First);
            // Counts the fills from First to last, both included: a stay 100 to 200 over fills
            // 100, 150, 200, 250 counts 3. read.Fills must be sorted oldest first.
            const auto to = std::upper_bound(from, fills.end(), last);
            rows.push_back(ExportRow{std::uint32_t(m), stay.First, last, std::uint32_t(to - from)});
        }
    }
    // Stable, so one member's stays with the same First keep the order of the read.
    std::stable_sort(rows.begin(), rows.end(), [&](const ExportRow& a, const ExportRow& b) {
        if (a.First != b.First)
            return a.First > b.First;
        return rank[a.Member] < rank[b.Member];
    });
    return rows;
}

StaysExport::StaysExport(std::string historyPath, std::vector<ExportMember> members, std::string path)
    : m_db(std::move(historyPath)), m_members(std::move(members)), m_path(std::move(path))
{
}

void StaysExport::Cancel()
{
    m_cancel = true;
}

StaysExport::Result StaysExport::Run()
{
    Result result;
    if (!m_db.Open(false)) {
        // A cancel that came during the open reports as a cancel rather than a failed read.
        result.What = m_cancel ? Outcome::Cancelled : Outcome::NotRead;
        result.Detail = m_db.Detail();
        return result;
    }
    std::vector<std::string> numbers;
    numbers.reserve(m_members.size());
    for (const ExportMember& member : m_members)
        numbers.push_back(member.Number);
    // The whole range of Seconds, so every stay the file holds is read.
    const StaysRead read = m_db.ReadStays(std::move(numbers), std::numeric_limits<Seconds>::min(), std::numeric_limits<Seconds>::max());
    const std::string detail = m_db.Detail();
    m_db.Close();
    // The read runs to its end; a cancel is acted on only now.
    if (m_cancel) {
        result.What = Outcome::Cancelled;
        return result;
    }
    if (!read.Complete) {
        result.What = Outcome::NotRead;
        result.Detail = detail;
        return result;
    }
    const std::vector<ExportRow> rows = ExportRows(read, m_members);
    // Total stays 0 until the rows are built.
    m_total = rows.size();

    // Each member's first two fields, converted once.
    std::vector<std::string> leads(m_members.size());
    for (std::size_t m = 0; m < m_members.size(); ++m) {
        // A face outside 0 to 3 counts as 0, so kFaces is never indexed outside its four names.
        const int face = m_members[m].Face >= 0 && m_members[m].Face <= 3 ? m_members[m].Face : 0;
        AppendField(leads[m], qx::ToUtf8(m_members[m].Number));
        leads[m] += ',';
        AppendField(leads[m], qx::ToUtf8(kFaces[face]));
        leads[m] += ',';
    }
    const auto contents = [&](const qx::PieceWriter& write) {
        std::string batch;
        batch.reserve(kBatchBytes + 1024);
        // The byte order mark and the header open the first batch, so a file with no stays still
        // gets its header.
        batch += kByteOrderMark;
        batch += qx::ToUtf8(kHeader);
        batch += kLineEnd;
        LocalTimeFormat times;
        auto flush = [&](std::size_t written) {
            const std::string_view pieces[] = {batch};
            // Returning false makes WriteFileWhole give up, leaving any file already there as it
            // was.
            if (m_cancel || !write(pieces))
                return false;
            batch.clear();
            // m_written counts lines, not bytes: the lines up to written are now in the file.
            m_written = written;
            if (AfterBatch)
                AfterBatch();
            // A cancel made from AfterBatch stops before the next batch.
            return !m_cancel;
        };
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const ExportRow& row = rows[i];
            batch += leads[row.Member];
            times.Append(batch, row.First);
            batch += ',';
            times.Append(batch, row.Last);
            batch += ',';
            appendNumber(batch, row.Last - row.First);
            batch += ',';
            appendNumber(batch, row.Fills);
            batch += kLineEnd;
            // Flushes once the batch reaches kBatchBytes; i + 1 lines are then done.
            if (batch.size() >= kBatchBytes && !flush(i + 1))
                return false;
        }
        // The last flush runs even with no rows, writing the header alone.
        return flush(rows.size());
    };
    int error = 0;
    if (qx::WriteFileWhole(m_path, contents, error) == qx::ReplaceResult::Replaced) {
        result.Lines = rows.size();
        return result;
    }
    // A cancel with no system error is reported as a cancel; any error number makes it a failed
    // write.
    result.What = m_cancel && error == 0 ? Outcome::Cancelled : Outcome::NotWritten;
    result.Error = error;
    return result;
}

} // namespace history
