/*
 * The shared empty string Text returns for a missing column.
 */
#include "ListItem.h"

namespace qx {

const std::string& ListItem::empty()
{
    static const std::string text;
    return text;
}

} // namespace qx
