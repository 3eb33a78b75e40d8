#pragma once

#include "ask/AskPlan.h"

#include <nlohmann/json_fwd.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vellumo {

// How the records of an answer were found. The raw values are stored in history files.
enum class AskWidening { none, replanned, droppedText, wholeMeeting, semanticOnly, recent };

inline constexpr std::array<AskWidening, 6> allAskWidenings{AskWidening::none,         AskWidening::replanned,
                                                            AskWidening::droppedText,  AskWidening::wholeMeeting,
                                                            AskWidening::semanticOnly, AskWidening::recent};

std::string_view askWideningText(AskWidening widening);
std::optional<AskWidening> askWideningFromText(std::string_view text);
// A ladder step widened the search (not none, not a replan).
bool isLadderWidening(AskWidening widening);

// The account of how one answer's records were obtained.
struct AskProvenance {
    std::int64_t read = 0;     // records the answer was written from
    std::int64_t returned = 0; // records the retrieval returned
    std::int64_t total = 0;    // records that matched
    std::optional<std::int64_t> seriesTrimmedFrom;
    std::int64_t unsummarised = 0;
    bool replanned = false;
    bool matchedOnTopic = false;
    AskWidening widened = AskWidening::none;

    bool operator==(const AskProvenance&) const = default;

    // Clamps read to returned and returned to total (read against the given returned).
    static AskProvenance make(std::int64_t read, std::int64_t returned, std::int64_t total,
                              std::optional<std::int64_t> seriesTrimmedFrom, std::int64_t unsummarised, bool replanned,
                              bool matchedOnTopic, AskWidening widened);

    // The localised line shown under an answer, or nothing.
    std::optional<std::string> lines(AskIntent intent) const;
};

void to_json(nlohmann::json& json, AskWidening widening);
void from_json(const nlohmann::json& json, AskWidening& widening);
// Decoding does not clamp.
void to_json(nlohmann::json& json, const AskProvenance& provenance);
void from_json(const nlohmann::json& json, AskProvenance& provenance);

} // namespace vellumo
