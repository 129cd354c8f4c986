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
    const std::string& Text(int column) const;
};

} // namespace qx
