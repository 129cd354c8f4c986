#pragma once
// The list fill: the members a page lists, given their cached profiles and
// faces from the member stores, narrowed by the face and sex filter, and
// marked new when their number was never seen before. Plain C++ over byte
// strings; the window shows the rows it gives.

#include "MemberFaces.h"
#include "MemberStore.h"
#include "OnlineList.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// A number a page listed, with the face it is tagged with.
struct ListedFace {
    std::string Number;
    int Face = FaceOrdinary;
    bool operator==(const ListedFace&) const = default;
};

// The filter's bits: one a face (bit face), then the two sexes; with neither
// sex bit set, both sexes pass.
constexpr int FilterFaceBit(int face) { return 1 << face; }
constexpr int FilterFemale = 1 << 4;
constexpr int FilterMale = 1 << 5;

// One member as a row of the list.
struct MemberRow : ListedMember {
    std::string Profile;
    int Face = FaceOrdinary;
    int StateIndex = 1; // 1 for a number new since start, 0 for one seen before
};

// Whether a row of this face and sex is listed under the filter mask: bit
// face for the face, and bits 4 (female) and 5 (male) for the sex, all sexes
// when neither is set. A face outside 0 to 3 counts as face 0.
bool PassesFilter(int filterMask, int face, std::string_view sex);

// Every listed member with the profile cached for it ("--Double Click--"
// when there is none) and its face, in the order given.
std::vector<MemberRow> WithStoredValues(std::vector<ListedMember> listed, const MemberStore& ProfList, const MemberStore& FlagList);

// The rows the filter keeps, in order, each marked new when SeenList does not
// hold its number yet; those numbers are added to SeenList then. A row the
// filter drops is neither marked nor added.
std::vector<MemberRow> FilteredRows(std::vector<MemberRow> rows, int FilterMask, MemberStore& SeenList);

// One fill of the list from a page.
struct OnlineFill {
    // Every member the page listed, whatever the filter: the number as the
    // page gave it and its face, in page order.
    std::vector<ListedFace> Listed;
    // The rows the list shows.
    std::vector<MemberRow> Rows;
};

// The fill of this page: both of the above over the page's members. Nothing
// (and no change) when the text holds no "table".
std::optional<OnlineFill> FillOnlineList(std::string_view text, const MemberStore& ProfList, const MemberStore& FlagList,
                                         MemberStore& SeenList, int FilterMask);

// The numbers of a fill's listed members, in page order.
std::vector<std::string> NumbersOf(const std::vector<ListedFace>& listed);
