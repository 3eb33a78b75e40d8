/*
 * Turns a meeting's speaker bindings into JSON text and back, and reads and writes them in the
 * meeting's folder. Decoding is all or nothing: one malformed entry rejects the whole text. The
 * plain read folds every failure into an empty result, while readForChange tells a file that does
 * not exist from one it cannot use, because its result is meant to be written back. A change
 * therefore goes readForChange, edit, write.
 */
#include "speakers/Bindings.h"

#include "foundation/FileSystem.h"
#include "foundation/Json.h"

#include <system_error>

namespace vellumo {

namespace {

// A link whose target is gone reads as no file, yet writing would replace the link.
bool isDanglingLink(const std::filesystem::path& path)
{
    // symlink_status looks at the link itself rather than its target, and with the error code a
    // failed lookup gives false instead of throwing.
    std::error_code error;
    return std::filesystem::is_symlink(std::filesystem::symlink_status(path, error));
}

} // namespace

std::string Bindings::encode() const
{
    Json entries = Json::object();
    for (const auto& [label, entry] : labels) {
        Json json = {{"speaker_id", entry.speakerID}, {"method", entry.method}, {"bound_at", entry.boundAt}};
        // An absent score is left out rather than written as null; decode accepts either form.
        if (entry.score)
            json["score"] = *entry.score;
        entries[label] = std::move(json);
    }
    return prettyJson(Json{{"labels", std::move(entries)}});
}

std::optional<Bindings> Bindings::decode(std::string_view text)
{
    auto json = parseJson(text);
    if (!json || !json->is_object())
        return std::nullopt;
    auto labels = json->find("labels");
    if (labels == json->end() || !labels->is_object())
        return std::nullopt;
    Bindings bindings;
    for (const auto& [label, value] : labels->items()) {
        if (!value.is_object())
            return std::nullopt;
        auto speaker = value.find("speaker_id"), method = value.find("method"), boundAt = value.find("bound_at");
        // Only presence and type are checked: an unfamiliar method, or a bound_at that is not a
        // date, still decodes.
        if (speaker == value.end() || !speaker->is_string() || method == value.end() || !method->is_string()
            || boundAt == value.end() || !boundAt->is_string())
            return std::nullopt;
        Entry entry{speaker->get<std::string>(), method->get<std::string>(), std::nullopt, boundAt->get<std::string>()};
        if (auto score = value.find("score"); score != value.end() && !score->is_null()) {
            if (!score->is_number())
                return std::nullopt;
            entry.score = score->get<double>();
        }
        bindings.labels.emplace(label, std::move(entry));
    }
    return bindings;
}

std::optional<Bindings> Bindings::read(const std::filesystem::path& meetingFolder)
{
    FileRead read = readSmallFile(meetingFolder / fileName);
    if (!read.ok())
        return std::nullopt;
    return decode(read.contents);
}

Bindings Bindings::readForChange(const std::filesystem::path& meetingFolder)
{
    const auto path = meetingFolder / fileName;
    FileRead read = readSmallFile(path);
    // Only a plain absence starts from empty bindings. A dangling link also reports missing, so it
    // has to be told apart here.
    if (read.missing() && !isDanglingLink(path))
        return Bindings{};
    if (read.missing())
        throw DamagedError(path.string() + " is a link to nothing; it is left as it is");
    if (!read.ok())
        throw DamagedError(path.string() + " could not be read (" + read.error.message() + "); it is left as it is");
    auto bindings = decode(read.contents);
    if (!bindings)
        throw DamagedError(path.string() + " is damaged; it is left as it is");
    return std::move(*bindings);
}

bool Bindings::isIntactOrAbsent(const std::filesystem::path& meetingFolder)
{
    FileRead read = readSmallFile(meetingFolder / fileName);
    // Accepts the same cases in which readForChange returns rather than throws.
    return (read.missing() && !isDanglingLink(meetingFolder / fileName)) || (read.ok() && decode(read.contents));
}

void Bindings::write(const std::filesystem::path& meetingFolder, const Bindings& bindings)
{
    auto path = meetingFolder / fileName;
    // Replaces the whole file, so a label that is not in bindings is gone afterwards.
    if (auto error = writeFolderFileAtomically(meetingFolder, fileName, bindings.encode()))
        throw std::system_error(error, "can't write " + path.string());
}

} // namespace vellumo
