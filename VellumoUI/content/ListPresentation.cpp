#include "content/ListPresentation.h"

#include "foundation/Text.h"

namespace vellumo::ui {

bool hasVisibleText(std::string_view text)
{
    return !vellumo::trimmedWhitespace(text).empty();
}

std::string trimmedQuery(std::string_view text)
{
    return vellumo::trimmedWhitespace(text);
}

namespace CopyPresentation {

std::optional<std::string> copyableText(const std::optional<std::string>& text)
{
    if (!text || !hasVisibleText(*text))
        return std::nullopt;
    return text;
}

std::string_view icon(bool isCopied)
{
    return isCopied ? "check" : "copy";
}

std::string label(const std::string& resting, const std::string& copied, bool isCopied)
{
    return isCopied ? copied : resting;
}

} // namespace CopyPresentation

} // namespace vellumo::ui
