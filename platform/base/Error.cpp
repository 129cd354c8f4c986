/*
 * Fills a format's first "%s" and adds the error box's closing full stop.
 */
#include "Error.h"

namespace qx {

std::string FormatMessage(std::string_view fmt, std::string_view arg)
{
    const auto at = fmt.find("%s");
    if (at == std::string_view::npos)
        return std::string(fmt);
    std::string out(fmt.substr(0, at));
    out += arg;
    out += fmt.substr(at + 2);
    return out;
}

std::string ErrorBoxText(std::string_view ansiMessage)
{
    std::string text(ansiMessage);
    // A trailing ".", "!" or blank sorts at or below "." and gets no stop.
    if (!text.empty() && static_cast<unsigned char>(text.back()) > '.')
        text += '.';
    return text;
}

} // namespace qx
