#pragma once
// What the list's toggles, face menu and column headings do, as plain
// functions over the rows and the face store: the window only takes the
// inputs from its widgets and shows the result.

#include "ListItem.h"
#include "MemberFaces.h"
#include "MemberStore.h"
#include "OnlineFill.h"

#include <string>
#include <string_view>
#include <vector>

// The rows of a fill as the list holds them: the number as the caption,
// then state, sex, age, place, theme and profile.
std::vector<qx::ListItem> ListItemsOf(std::vector<MemberRow> rows);

// Faces 普通 and 友好 listed, either sex: what the filter toggles show at start.
constexpr int StartFilterMask = FilterFaceBit(FaceOrdinary) | FilterFaceBit(FaceFriendly);

// The mask with bit set when its toggle is down and cleared when it is up.
int FilterMaskAfterToggle(int mask, int bit, bool down);

// The sort key of a click on column's heading whose flag is tag: column + 1,
// negative (descending) when the flag is 0.
int SortKeyOf(int column, int tag);

// Negative when text1 comes first, zero when they are equal: byte by byte
// with a-z folded to A-Z wherever they stand (trail bytes of double-byte
// characters too), a shorter text before a longer one it starts.
int CompareOnlineTexts(std::string_view text1, std::string_view text2);

// Negative when item1 comes first under key: their texts in column |key| - 1
// as CompareOnlineTexts orders them, reversed when key is negative.
int CompareOnlineRows(const qx::ListItem& item1, const qx::ListItem& item2, int key);

// Gives every row whose number equals number without regard to letter case
// the picture of face (a face tagged elsewhere than on the list); the rows
// changed, in order.
std::vector<int> ShowMemberFace(std::vector<qx::ListItem>& rows, const std::string& number, int face);

// Shows text as the profile of the first row whose number equals number
// without regard to letter case; the row's index, or -1 when none lists it.
int ShowProfileText(std::vector<qx::ListItem>& rows, const std::string& number, const std::string& text);
