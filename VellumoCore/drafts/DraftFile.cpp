#include "drafts/DraftFile.h"

#include "foundation/FileSystem.h"
#include "foundation/Json.h"

#include <system_error>

namespace vellumo::draftfile {

void write(const std::filesystem::path& file, const Json& document)
{
    if (std::error_code error = writeFolderFileAtomically(file.parent_path(), file.filename().string(), prettyJson(document)))
        throw std::system_error(error, "could not write " + file.filename().string());
}

std::optional<Json> readObject(const std::filesystem::path& file)
{
    FileRead contents = readSmallFile(file);
    if (!contents.ok()) return std::nullopt;
    std::optional<Json> document = parseJson(contents.contents);
    if (!document || !document->is_object()) return std::nullopt;
    return document;
}

std::optional<std::string> text(const Json& object, const char* key)
{
    auto found = object.find(key);
    if (found == object.end() || !found->is_string()) return std::nullopt;
    return found->get<std::string>();
}

std::optional<std::optional<std::string>> optionalText(const Json& object, const char* key)
{
    auto found = object.find(key);
    if (found == object.end() || found->is_null()) return std::optional<std::string>();
    if (!found->is_string()) return std::nullopt;
    return std::optional<std::string>(found->get<std::string>());
}

std::optional<std::vector<std::string>> texts(const Json& object, const char* key)
{
    auto found = object.find(key);
    if (found == object.end() || !found->is_array()) return std::nullopt;
    std::vector<std::string> items;
    for (const Json& item : *found) {
        if (!item.is_string()) return std::nullopt;
        items.push_back(item.get<std::string>());
    }
    return items;
}

} // namespace vellumo::draftfile
