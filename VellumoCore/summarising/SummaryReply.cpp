/*
 * Reads typed fields out of a model's reply object and turns reply errors into short texts. The
 * readers look fields up through one shared helper, so a missing key, a JSON null and a parent
 * that is not an object look the same to them. They differ in what follows: some give back nothing
 * or an empty list, others throw when the shape is wrong. Highlights are the most lenient,
 * dropping each unusable element and keeping the rest.
 */
#include "summarising/SummaryReply.h"

#include "foundation/Json.h"
#include "foundation/Text.h"
#include "language/LanguageReply.h"
#include "language/SummaryReplyError.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace vellumo {

namespace {

// The pointer leads into the object itself, so it is valid only while that object lives unchanged.
// Null stands for a missing key, a JSON null or a parent that is not an object.
const Json* member(const Json& object, const std::string& key)
{
    if (!object.is_object()) return nullptr;
    auto it = object.find(key);
    if (it == object.end() || it->is_null()) return nullptr;
    return &*it;
}

// Spaces and tabs only: a line break inside a highlight spoils it.
std::string_view trimmedHorizontal(std::string_view text)
{
    // Gives the byte length of the blank that starts at i, or 0 when none starts there. Blanks
    // outside ASCII take two or three bytes in UTF-8.
    auto blank = [](std::string_view t, std::size_t i) -> std::size_t {
        unsigned char c = static_cast<unsigned char>(t[i]);
        if (c == ' ' || c == '\t') return 1;
        // U+00A0 no-break space and U+3000 ideographic space, U+2000..U+200A.
        if (c == 0xC2 && i + 1 < t.size() && static_cast<unsigned char>(t[i + 1]) == 0xA0) return 2;
        if (c == 0xE2 && i + 2 < t.size() && static_cast<unsigned char>(t[i + 1]) == 0x80
            && static_cast<unsigned char>(t[i + 2]) <= 0x8A)
            return 3;
        return 0;
    };
    while (!text.empty()) {
        std::size_t n = blank(text, 0);
        if (!n) break;
        text.remove_prefix(n);
    }
    while (!text.empty()) {
        bool trimmed = false;
        // From the end it is unknown where the last character starts, so each length is tried. A
        // blank counts only if it starts n bytes before the end and is n bytes long: for "3"
        // followed by C2 A0, n = 1 fails on A0 and n = 2 matches.
        for (std::size_t n : {1u, 2u, 3u}) {
            if (text.size() >= n && blank(text, text.size() - n) == n) {
                text.remove_suffix(n);
                trimmed = true;
                break;
            }
        }
        if (!trimmed) break;
    }
    return text;
}

// Accepts integers, floats and decimal texts, since a model may write a topic number as 2, 2.0 or
// "2". Anything else gives nothing.
std::optional<std::int64_t> highlightNumber(const Json& element)
{
    if (element.is_boolean()) return std::nullopt;
    if (element.is_number_integer()) {
        if (element.is_number_unsigned()) {
            auto value = element.get<std::uint64_t>();
            // An unsigned value above the signed range is clamped, as a plain cast would turn it
            // negative.
            return value > static_cast<std::uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<std::int64_t>(value);
        }
        return element.get<std::int64_t>();
    }
    if (element.is_number_float()) {
        double value = std::trunc(element.get<double>());
        // Casting a double outside the 64-bit range is undefined, so the limits sit just inside
        // it. A fraction has already been cut off: 2.9 becomes 2.
        if (!std::isfinite(value) || value < -9.2e18 || value > 9.2e18) return std::nullopt;
        return static_cast<std::int64_t>(value);
    }
    if (!element.is_string()) return std::nullopt;
    std::string_view text = trimmedHorizontal(element.get_ref<const std::string&>());
    // std::from_chars accepts a minus sign but no plus sign.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty() || (text.front() == '-' && text.size() == 1)) return std::nullopt;
    std::size_t digitsFrom = text.front() == '-' ? 1 : 0;
    if (!std::all_of(text.begin() + static_cast<std::ptrdiff_t>(digitsFrom), text.end(),
                     [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    std::int64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The text is known to be digits with an optional minus, so what can still fail here is a
    // number too large for 64 bits.
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

} // namespace

std::optional<Json> SummaryReply::value(const Json& object, const std::string& key)
{
    const Json* found = member(object, key);
    return found ? std::optional<Json>(*found) : std::nullopt;
}

std::optional<std::string> SummaryReply::optionalString(const Json& object, const std::string& key)
{
    const Json* found = member(object, key);
    if (!found || !found->is_string()) return std::nullopt;
    std::string text = trimmedWhitespace(found->get_ref<const std::string&>());
    if (text.empty()) return std::nullopt;
    return text;
}

std::vector<std::string> SummaryReply::stringArray(const Json& object, const std::string& key)
{
    const Json* found = member(object, key);
    // A missing or null field is an error here, unlike in stringList, where it gives an empty
    // list.
    if (!found || !found->is_array()) throw SummaryReplyError::notAnArray(key);
    return trimmedReplyStrings(*found, key);
}

std::vector<std::string> SummaryReply::stringList(const Json& object, const std::string& key)
{
    const Json* found = member(object, key);
    if (!found) return {};
    if (!found->is_array()) throw SummaryReplyError::notAnArray(key);
    std::vector<std::string> texts = trimmedReplyStrings(*found, key);
    std::erase_if(texts, [](const std::string& text) { return text.empty(); });
    return texts;
}

std::vector<ActionItem> SummaryReply::actionItems(const Json& object)
{
    const Json* found = member(object, "actions");
    if (!found) return {};
    if (!found->is_array()) throw SummaryReplyError::notAnArray("actions");
    std::vector<ActionItem> actions;
    actions.reserve(found->size());
    for (const Json& element : *found) actions.push_back(actionItem(element));
    return actions;
}

ActionItem SummaryReply::actionItem(const Json& element)
{
    if (!element.is_object()) throw SummaryReplyError::actionNotAnObject();
    ActionItem action{replyString("text", element), std::nullopt};
    const Json* owner = member(element, "owner");
    if (owner) {
        if (!owner->is_string()) throw SummaryReplyError::nonStringOwner();
        std::string name = trimmedWhitespace(owner->get_ref<const std::string&>());
        // A blank name or a generic speaker label leaves the owner unset and the action is still
        // kept; only an owner that is not a text throws.
        if (!name.empty() && !isGenericSpeakerLabel(name)) action.owner = std::move(name);
    }
    return action;
}

std::vector<std::int64_t> SummaryReply::highlights(const Json& object, std::int64_t topicCount)
{
    std::vector<std::int64_t> kept;
    const Json* found = member(object, "highlights");
    if (!found || !found->is_array()) return kept;
    for (const Json& element : *found) {
        // The limit counts kept indices, so invalid or repeated numbers do not use up a place.
        if (kept.size() == 5) break;
        auto number = highlightNumber(element);
        // With three topics, [2, "2", 7, 1] gives [1, 0]: the second 2 is a repeat, 7 is out of
        // range, and the reply's order is kept.
        if (!number || *number < 1 || *number > topicCount) continue;
        std::int64_t index = *number - 1;
        if (std::find(kept.begin(), kept.end(), index) == kept.end()) kept.push_back(index);
    }
    return kept;
}

std::string SummaryReply::errorText(const SummaryReplyError& error)
{
    using Kind = SummaryReplyError::Kind;
    switch (error.kind()) {
    case Kind::missingString: return "missingString(\"" + error.key() + "\")";
    case Kind::notAnArray: return "notAnArray(\"" + error.key() + "\")";
    case Kind::nonStringElement: return "nonStringElement(\"" + error.key() + "\")";
    case Kind::noJSONObject: return "noJSONObject";
    case Kind::actionNotAnObject: return "actionNotAnObject";
    case Kind::nonStringOwner: return "nonStringOwner";
    }
    return error.what();
}

// Rethrowing is how the stored exception's type is found, so the pointer must not be null. Reply
// errors are caught first to get their case-name form; other standard exceptions give their own
// message.
std::string SummaryReply::errorText(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const SummaryReplyError& replyError) {
        return errorText(replyError);
    } catch (const std::exception& other) {
        return other.what();
    } catch (...) {
        return "unknown error";
    }
}

} // namespace vellumo
