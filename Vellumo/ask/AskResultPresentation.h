#pragma once

#include "asking/AskTurn.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vellumo {

// One example question of the Ask panel, with what it returns and its glyph.
struct AskExample {
    std::string question;
    std::string shape;
    std::string icon;
    bool operator==(const AskExample&) const = default;
};
// The five examples, one per result shape.
std::vector<AskExample> askExamples();

enum class AskResultShape { meetings, digest, lines, actions, stats };
AskResultShape askResultShape(const AskResult& result);

// A date in the medium date and short time styles of a locale, in a time zone (empty: the system's).
std::string askResultDateText(SystemTime date, const std::string& locale, const std::string& timeZone);

namespace AskMeetingPresentation {
std::string title(const MeetingBrief& meeting);
// A length as a transcript timestamp; negative counts as 0.
std::string duration(std::int64_t seconds);
} // namespace AskMeetingPresentation

// One entry of a digest answer.
struct AskDigestPresentation {
    static constexpr int summaryLineLimit = 3;
    static constexpr std::size_t topicLimit = 4;
    bool summarised = false;
    std::string text;
    std::vector<std::string> topics;
    bool operator==(const AskDigestPresentation&) const = default;

    static AskDigestPresentation of(const MeetingDigest& digest);
};

// The topics to show and how many are left over: all below five, else the first four.
struct VisibleRows {
    std::vector<std::string> shown;
    std::size_t hidden = 0;
    bool operator==(const VisibleRows&) const = default;
};
VisibleRows visibleResultRows(const std::vector<std::string>& rows);

// What a quoted line needs to open its transcript at its moment.
struct TranscriptFocusSeed {
    std::string sessionFolderID;
    std::int64_t startMs = 0;
    std::optional<std::string> label;
    bool operator==(const TranscriptFocusSeed&) const = default;
};
namespace AskQuotePresentation {
std::string title(const Utterance& line);
TranscriptFocusSeed focusSeed(const Utterance& line);
} // namespace AskQuotePresentation

namespace AskActionPresentation {
std::string owner(const ActionRow& row);
std::string meetingTitle(const ActionRow& row);
} // namespace AskActionPresentation

struct AskStatsPresentation {
    struct Person {
        std::string id, name, meetings, duration;
        bool operator==(const Person&) const = default;
    };
    std::string headline;
    std::optional<std::string> actualRange;
    std::vector<Person> people;
    bool operator==(const AskStatsPresentation&) const = default;

    static AskStatsPresentation of(const AskStats& stats, const std::string& locale, const std::string& timeZone);
};

// A capped result list: its first rows, or all of them.
struct AskDisclosure {
    bool expanded = false;
    std::int64_t visible = 0; // collapsed
    std::int64_t total = 0;
    bool operator==(const AskDisclosure&) const = default;

    static AskDisclosure of(std::int64_t count, bool expanded, std::int64_t limit);
    // "Show all n" from five rows on, "Show fewer" when open, else nothing.
    std::optional<std::string> toggleLabel() const;
};

} // namespace vellumo
