#include "summaries/CorrectedTranscript.h"

#include "foundation/FileSystem.h"
#include "foundation/Json.h"

namespace vellumo {

std::optional<CorrectedTranscript> CorrectedTranscript::decode(std::string_view text)
{
    auto json = parseJson(text);
    if (!json || !json->is_object())
        return std::nullopt;
    CorrectedTranscript document;
    for (auto [key, field] : {std::pair{"model", &document.model}, std::pair{"task", &document.task},
                              std::pair{"base_model", &document.baseModel}, std::pair{"created_at", &document.createdAt}}) {
        auto it = json->find(key);
        if (it == json->end() || !it->is_string())
            return std::nullopt;
        *field = it->get<std::string>();
    }
    if (auto failed = json->find("failed_windows"); failed != json->end() && !failed->is_null()) {
        auto value = exactInteger(*failed);
        if (!value)
            return std::nullopt;
        document.failedWindows = *value;
    }
    // The lines are transcript lines: let the transcript's own decoding read them.
    auto segments = json->find("segments");
    if (segments == json->end())
        return std::nullopt;
    Json lines = {{"engine", ""}, {"model", ""}, {"created_at", ""}, {"segments", *segments}};
    auto decoded = Transcript::decode(compactJson(lines));
    if (!decoded)
        return std::nullopt;
    document.segments = std::move(decoded->segments);
    return document;
}

std::optional<CorrectedTranscript> CorrectedTranscript::read(const std::filesystem::path& folder)
{
    FileRead read = readFile(folder / fileName);
    if (!read.ok())
        return std::nullopt;
    return decode(read.contents);
}

} // namespace vellumo
