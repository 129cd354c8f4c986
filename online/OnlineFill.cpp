/*
 * Builds one fill of the member list from a page's text. FillOnlineList scans the page into listed
 * members, then attaches the cached profile and face to each, looking up all numbers in one batch
 * per store. It records every member's number and face before any filtering, and only then narrows
 * the rows by the face and sex mask. SeenList is the only store it changes: kept rows whose
 * numbers it did not hold yet are added to it and marked new.
 */
#include "OnlineFill.h"

#include "Text.h"

namespace {

constexpr std::string_view kFemale = "\x8F\x97"; // 女
constexpr std::string_view kMale = "\x92\x6A";   // 男
constexpr std::string_view kNoProfile = "--Double Click--";

} // namespace

bool PassesFilter(int filterMask, int face, std::string_view sex)
{
    // Only a face file written by hand holds other faces; like FaceFromValue
    // they count as face 0, which also keeps the shift within the mask.
    if (face < FaceOrdinary || face >= FaceCount)
        face = FaceOrdinary;
    if ((filterMask & FilterFaceBit(face)) == 0)
        return false;
    const bool female = filterMask & FilterFemale;
    const bool male = filterMask & FilterMale;
    // With neither sex bit set, every sex passes. With both set, a row passes only when its sex
    // text is one of the two constants, so any other sex text is dropped.
    return (!female && !male) || (female && sex == kFemale) || (male && sex == kMale);
}

std::vector<MemberRow> WithStoredValues(std::vector<ListedMember> listed, const MemberStore& ProfList, const MemberStore& FlagList)
{
    std::vector<std::string_view> numbers;
    numbers.reserve(listed.size());
    for (const ListedMember& member : listed)
        numbers.push_back(member.Number);
    // The loop below indexes both results by i, so each lookup must give one entry per number, in
    // the same order.
    const std::vector<std::string_view> profiles = ProfList.ValuesOf(numbers);
    const std::vector<std::string_view> faces = FlagList.ValuesOf(numbers);
    std::vector<MemberRow> rows;
    rows.reserve(listed.size());
    for (std::size_t i = 0; i < listed.size(); ++i) {
        MemberRow row;
        // Moves the listed fields into the row's base part; listed[i] is not read again.
        static_cast<ListedMember&>(row) = std::move(listed[i]);
        row.Profile = profiles[i].empty() ? kNoProfile : profiles[i];
        // An empty stored value gives face 0 without asking FaceFromValue.
        row.Face = faces[i].empty() ? FaceOrdinary : FaceFromValue(faces[i]);
        rows.push_back(std::move(row));
    }
    return rows;
}

std::vector<MemberRow> FilteredRows(std::vector<MemberRow> rows, int FilterMask, MemberStore& SeenList)
{
    std::vector<MemberRow> kept;
    kept.reserve(rows.size());
    for (MemberRow& row : rows) {
        if (PassesFilter(FilterMask, row.Face, row.Sex))
            kept.push_back(std::move(row));
    }
    std::vector<std::string_view> numbers;
    numbers.reserve(kept.size());
    for (const MemberRow& row : kept)
        numbers.push_back(row.Number);
    // Gives one flag per kept number, nonzero when this call added it. The views in numbers stay
    // valid because kept is not changed before this call.
    const std::vector<char> added = SeenList.AppendMissing(numbers);
    for (std::size_t i = 0; i < kept.size(); ++i)
        kept[i].StateIndex = added[i] ? 1 : 0;
    return kept;
}

std::optional<OnlineFill> FillOnlineList(std::string_view text, const MemberStore& ProfList, const MemberStore& FlagList,
                                         MemberStore& SeenList, int FilterMask)
{
    std::optional<std::vector<ListedMember>> listed = ScanMembers(text);
    if (!listed)
        return std::nullopt;
    OnlineFill fill;
    // Listed is copied from rows before they are filtered, so it covers every member the page
    // gave, in page order.
    std::vector<MemberRow> rows = WithStoredValues(std::move(*listed), ProfList, FlagList);
    fill.Listed.reserve(rows.size());
    for (const MemberRow& row : rows)
        fill.Listed.push_back(ListedFace{row.Number, row.Face});
    fill.Rows = FilteredRows(std::move(rows), FilterMask, SeenList);
    return fill;
}

std::vector<std::string> NumbersOf(const std::vector<ListedFace>& listed)
{
    std::vector<std::string> numbers;
    numbers.reserve(listed.size());
    for (const auto& [number, face] : listed)
        numbers.push_back(number);
    return numbers;
}
