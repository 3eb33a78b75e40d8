/*
 * Follows a meeting's labels to the names shown for them. The bindings file in the meeting folder
 * leads from a label to a person's identifier, and that person's file leads on to a name, which
 * enters the map only if the person is named and the trimmed name is not blank or a generic label.
 * Apply then puts the map to work on segments, and nextVoiceName picks a fresh name from a plain
 * list. A break anywhere along the path means a label without a name, not an error.
 */
#include "speakers/Bindings.h"
#include "speakers/SpeakerFiles.h"
#include "speakers/SpeakerNames.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

using namespace vellumo;
using vellumo::test::TempDir;
using vellumo::test::writeText;

namespace {

// The name is passed on exactly as given, blanks and line breaks included, so the cases can show
// what loading does with it.
SpeakerRecord namedPerson(std::string id, std::string name, SpeakerState state = SpeakerState::named)
{
    return {std::move(id), std::move(name), std::nullopt, false, state, "2025-01-01T00:00:00Z", "2025-01-01T00:00:00Z"};
}

TEST(SpeakerNames, OnlyNamedPeopleWithRealNamesLendThem)
{
    TempDir dir;
    auto meeting = dir / "meeting";
    auto people = dir / "Speakers";
    std::filesystem::create_directories(meeting);
    struct Case {
        const char* label;
        SpeakerRecord person;
        std::optional<std::string> expected;
    };
    // Generic names are recognised after trimming and without regard to case, so " ME " and
    // "THEM-12" lend nothing. After "them-" at least one digit is needed: "them-x" and "them-"
    // pass as real names, and so does "Theme", which merely starts with the same letters.
    const Case cases[] = {
        {"trimmed", namedPerson("spkr_ana", "  Ana Lima\n"), "Ana Lima"},
        {"provisional", namedPerson("spkr_voice", "Voice 3", SpeakerState::provisional), std::nullopt},
        {"ignored", namedPerson("spkr_ign", "Radio", SpeakerState::ignored), std::nullopt},
        {"blank", namedPerson("spkr_blank", " \t "), std::nullopt},
        {"me", namedPerson("spkr_me", " ME "), std::nullopt},
        {"them", namedPerson("spkr_them", "Them"), std::nullopt},
        {"them-digits", namedPerson("spkr_t12", "THEM-12"), std::nullopt},
        {"them-letter", namedPerson("spkr_tx", "them-x"), "them-x"},
        {"them-alone", namedPerson("spkr_tdash", "them-"), "them-"},
        {"theme", namedPerson("spkr_theme", "Theme"), "Theme"},
        {"non-ascii", namedPerson("spkr_zoe", "Zoë"), "Zoë"},
    };
    Bindings bindings;
    for (const Case& c : cases) {
        SpeakerFiles::write(c.person, people);
        bindings.labels[c.label] = {c.person.id, "manual", std::nullopt, "2025-01-01T00:00:00Z"};
    }
    // A record outside the people folder is never reached through the identifier.
    SpeakerRecord outside = namedPerson("spkr_out", "Outsider");
    // The file itself is a valid record, and "../spkr_out" seen from the people folder points
    // right at it. Only the refusal of the identifier keeps the name out.
    writeText(dir / "spkr_out.json", outside.encode());
    bindings.labels["escape"] = {"../spkr_out", "manual", std::nullopt, "2025-01-01T00:00:00Z"};
    bindings.labels["gone"] = {"spkr_gone", "auto", 0.9, "2025-01-01T00:00:00Z"};
    Bindings::write(meeting, bindings);

    const SpeakerNames names = SpeakerNames::load(meeting, people);
    for (const Case& c : cases) {
        auto found = names.find(c.label);
        // A label missing from the map is turned into an empty optional, so one comparison covers
        // both outcomes.
        EXPECT_EQ(found == names.end() ? std::nullopt : std::optional(found->second), c.expected) << c.label;
    }
    EXPECT_FALSE(names.contains("escape"));
    EXPECT_FALSE(names.contains("gone"));
}

TEST(SpeakerNames, AMissingOrDamagedBindingsFileGivesNoNames)
{
    TempDir dir;
    auto people = dir / "Speakers";
    SpeakerFiles::write(namedPerson("spkr_ana", "Ana"), people);
    EXPECT_TRUE(SpeakerNames::load(dir.path(), people).empty());
    // One entry without its time spoils the whole file.
    writeText(dir / "bindings.json",
              R"({"labels": {"me": {"speaker_id": "spkr_ana", "method": "self"},
                             "them": {"speaker_id": "spkr_ana", "method": "auto", "bound_at": "2025-01-01T00:00:00Z"}}})");
    EXPECT_TRUE(SpeakerNames::load(dir.path(), people).empty());
    // The entry stands at the top level without the surrounding labels object, so the file does
    // not count as bindings.
    writeText(dir / "bindings.json", R"({"me": {"speaker_id": "spkr_ana"}})");
    EXPECT_TRUE(SpeakerNames::load(dir.path(), people).empty());
}

TEST(SpeakerNames, ApplyRenamesKnownLabelsInPlaceAndKeepsTheRest)
{
    const SpeakerNames names{{"them-1", "Ana"}, {"me", "Bo"}};
    const std::vector<SpeakerSegment> segments = {
        {"them-1", {0, 1, "hi", std::nullopt, std::nullopt}},
        {"them-2", {1, 2, "hello", std::nullopt, std::nullopt}},
        {"me", {2, 3, "hey", std::nullopt, std::nullopt}},
        {"them-1", {3, 4, "bye", std::nullopt, std::nullopt}},
    };
    auto named = SpeakerNames::apply(names, segments);
    ASSERT_EQ(named.size(), segments.size());
    // "them-2" has no entry in the map and keeps its label, while both "them-1" segments get the
    // same name.
    const char* expected[] = {"Ana", "them-2", "Bo", "Ana"};
    for (std::size_t i = 0; i < named.size(); ++i) {
        EXPECT_EQ(named[i].speaker, expected[i]) << i;
        EXPECT_EQ(named[i].segment, segments[i].segment) << i;
    }
}

TEST(SpeakerNames, NextVoiceNameCountsOnFromTheLargestNumber)
{
    EXPECT_EQ(SpeakerNames::nextVoiceName({}), "Voice 1");
    // Only "Voice 2" carries a number; "Voice" and "Voice x" are passed over, so the next is 2 + 1
    // = 3.
    EXPECT_EQ(SpeakerNames::nextVoiceName({"Voice", "Voice x", "Voice 2", "Greta"}), "Voice 3");
    // Leading zeros do not matter: 007 counts as 7 and the new name is written without padding.
    EXPECT_EQ(SpeakerNames::nextVoiceName({"Voice 007"}), "Voice 8");
    // The gap at 2 is not filled, since the count goes on from the largest number, 3.
    EXPECT_EQ(SpeakerNames::nextVoiceName({"Voice 1", "Voice 3"}), "Voice 4");
}

} // namespace
