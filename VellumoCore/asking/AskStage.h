#pragma once

#include "ask/AskPlan.h"
#include "asking/AskChip.h"
#include "asking/AskProvenance.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace vellumo {

// One moment of an Ask run that the user is shown.
struct AskStage {
    enum class Rung { droppedText, wholeMeeting, semanticOnly, recent };
    enum class Tone { work, widen, found };

    struct Planned {
        std::vector<AskChip> chips;
        AskIntent intent = AskIntent::meetings;
        bool operator==(const Planned&) const = default;
    };
    struct Widened {
        Rung rung = Rung::droppedText;
        bool operator==(const Widened&) const = default;
    };
    struct Found {
        std::int64_t matched = 0;
        AskIntent intent = AskIntent::meetings;
        bool operator==(const Found&) const = default;
    };
    struct Reading {
        std::int64_t read = 0;
        std::int64_t returned = 0;
        bool operator==(const Reading&) const = default;
    };
    enum class Plain { readingIndex, loadingModel, planning, searching, answering, retrying };

    using Value = std::variant<Planned, Widened, Found, Reading, Plain>;
    Value value;

    AskStage(Value value) : value(std::move(value)) {}
    AskStage(Plain plain) : value(plain) {}
    bool operator==(const AskStage&) const = default;

    static AskStage planned(std::vector<AskChip> chips, AskIntent intent) { return {Planned{std::move(chips), intent}}; }
    static AskStage widened(Rung rung) { return {Widened{rung}}; }
    static AskStage found(std::int64_t matched, AskIntent intent) { return {Found{matched, intent}}; }
    static AskStage reading(std::int64_t read, std::int64_t returned) { return {Reading{read, returned}}; }

    template <typename C>
    const C* as() const { return std::get_if<C>(&value); }
    bool is(Plain plain) const { auto p = as<Plain>(); return p && *p == plain; }

    std::string line() const;
    std::optional<std::string> detail() const;
    static std::string plannedLine(AskIntent intent);
    Tone tone() const;
    bool isAnnounced() const;

    static std::string_view rungText(Rung rung);
    static std::optional<Rung> rungFromText(std::string_view text);
    // The rung of the same name; nothing for none and replanned.
    static std::optional<Rung> rungForWidening(AskWidening widening);
};

// Why the planner is asked again.
struct AskReplanReason {
    enum class Kind { tooBroad, foundNothing };
    Kind kind = Kind::foundNothing;
    std::int64_t matched = 0; // tooBroad only

    bool operator==(const AskReplanReason&) const = default;

    static AskReplanReason tooBroad(std::int64_t matched) { return {Kind::tooBroad, matched}; }
    static AskReplanReason foundNothing() { return {Kind::foundNothing, 0}; }

    // The sentence the planner reads after "Your last plan for this question ".
    std::string feedback() const;
};

} // namespace vellumo
