#pragma once
// One row of the report list: a caption and sub-items in code page 932, a
// small picture and a state picture, each by its index.

#include <string>
#include <vector>

namespace qx {

struct ListItem {
    std::string Caption;
    std::vector<std::string> SubItems;
    int ImageIndex = -1;
    int StateIndex = -1;

    // Column 0 is the caption, column c > 0 sub-item c - 1 (empty when missing).
    const std::string& Text(int column) const
    {
        if (column == 0)
            return Caption;
        const auto sub = static_cast<std::size_t>(column - 1);
        return column > 0 && sub < SubItems.size() ? SubItems[sub] : empty();
    }

private:
    static const std::string& empty();
};

} // namespace qx
