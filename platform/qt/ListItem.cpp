/*
 * Reads a row's text by column without copying it.
 */
#include "ListItem.h"

namespace qx {

const std::string& ListItem::Text(int column) const
{
    static const std::string empty;
    if (column == 0)
        return Caption;
    const auto sub = static_cast<std::size_t>(column - 1);
    // Column 2 reads SubItems[1]; a negative column or one past the sub-items gets the shared
    // empty string.
    return column > 0 && sub < SubItems.size() ? SubItems[sub] : empty;
}

} // namespace qx
