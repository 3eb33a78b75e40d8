#include "people/VoicePanels.h"
#include "people/PeopleCopy.h"

#include "Strings.h"

#include <gtest/gtest.h>

namespace vellumo {
namespace voice_panels_tests {

Person person(std::string id, std::string name, std::int64_t meetings = 1, double seconds = 0)
{
    Person out;
    out.id = std::move(id);
    out.name = std::move(name);
    out.meetingCount = meetings;
    out.speechSeconds = seconds;
    return out;
}

std::vector<std::string> rowIds(const VoicePanelView& view)
{
    std::vector<std::string> out;
    for (const auto& row : view.rows)
        out.push_back(row.isCreate ? "+" + row.title : row.personId);
    return out;
}

std::string format(const char* key, const StringArguments& values) { return Strings::format(key, "", values); }

// Seven people, enough for the merge panel to offer its search field.
std::vector<Person> seven()
{
    return {person("a", "Ana"), person("b", "Joanna"), person("c", "José"), person("d", "JOSÉ Luis"),
            person("e", "Bob"), person("f", "Eve"), person("g", "Zoë")};
}

TEST(VoicePanels, NamesMatchIgnoringCaseAndDiacriticalMarks)
{
    struct Case {
        const char* name;
        const char* needle;
        bool contains;
    };
    for (const Case& c : {Case{"José", "jose", true}, Case{"JOSÉ", "jose", true}, Case{"Jose", "JOSÉ", true},
                          Case{"Ana", "an", true}, Case{"Joanna", "an", true}, Case{"Zoë", "zoe", true},
                          Case{"Ana", "anna", false}, Case{"Bob", "", true}})
        EXPECT_EQ(nameContainsFolded(c.name, c.needle), c.contains) << c.name << " / " << c.needle;
    EXPECT_TRUE(namesEqualFolded("Anna", "ÀNNA"));
    EXPECT_FALSE(namesEqualFolded("Anna ", "Anna")) << "names compare as stored";
}

TEST(VoicePanels, TheMergePanelSearchesOnlyFromSevenPeopleAndSaysWhenNothingMatches)
{
    MergeVoicePanel panel(person("v", "Voice 3"));
    auto six = seven();
    six.pop_back();
    EXPECT_FALSE(panel.view(six).showsSearch);
    EXPECT_EQ(panel.view(six).rows.size(), 6u);
    EXPECT_TRUE(panel.view(seven()).showsSearch);

    struct Case {
        const char* query;
        std::vector<std::string> rows;
    };
    for (const Case& c : {Case{"", {"a", "b", "c", "d", "e", "f", "g"}}, Case{"   ", {"a", "b", "c", "d", "e", "f", "g"}},
                          Case{"  an ", {"a", "b"}}, Case{"AN", {"a", "b"}}, Case{"ana", {"a"}}, Case{"jose", {"c", "d"}},
                          Case{"Zoe", {"g"}}}) {
        panel.setQuery(c.query);
        const auto view = panel.view(seven());
        EXPECT_EQ(rowIds(view), c.rows) << c.query;
        EXPECT_FALSE(view.noMatch) << c.query;
    }

    panel.setQuery(" xyz ");
    const auto none = panel.view(seven());
    EXPECT_TRUE(none.rows.empty());
    ASSERT_TRUE(none.noMatch);
    EXPECT_NE(none.noMatch->title.find(" xyz "), std::string::npos) << "the title carries the text as typed";
    EXPECT_FALSE(none.noMatch->action.empty());

    // Given nobody at all, the panel says so at once, from an empty search.
    const auto empty = MergeVoicePanel(person("v", "Voice 3")).view({});
    EXPECT_FALSE(empty.showsSearch);
    ASSERT_TRUE(empty.noMatch);
    EXPECT_EQ(empty.noMatch->title, format("people.state.noMatch.title", {""}));
}

TEST(VoicePanels, AMergePickStaysThroughSearchesAndRepeatedPicks)
{
    MergeVoicePanel panel(person("v", "Voice 3"));
    const auto people = seven();
    auto view = panel.view(people);
    EXPECT_FALSE(view.canConfirm);
    EXPECT_EQ(view.copy.confirm, format("confirm.mergeVoice.merge", {}));
    EXPECT_EQ(view.copy.title, format("confirm.mergeVoice.title", {"Voice 3"}));

    panel.pick("b");
    panel.pick("b"); // picking the picked row keeps it picked
    view = panel.view(people);
    EXPECT_TRUE(view.canConfirm);
    EXPECT_TRUE(view.rows[1].picked);
    EXPECT_EQ(view.copy.confirm, format("confirm.mergeVoice.mergeInto", {"Joanna"}));

    panel.pick("c");
    view = panel.view(people);
    EXPECT_FALSE(view.rows[1].picked) << "a new pick moves the mark";
    EXPECT_TRUE(view.rows[2].picked);

    // A search that hides the picked row keeps the pick and the confirm naming them.
    panel.setQuery("bob");
    view = panel.view(people);
    EXPECT_EQ(rowIds(view), std::vector<std::string>{"e"});
    EXPECT_TRUE(view.canConfirm);
    EXPECT_EQ(view.copy.confirm, format("confirm.mergeVoice.mergeInto", {"José"}));
    EXPECT_EQ(panel.picked(people)->id, "c");

    // The picked person leaves the candidates: nothing to confirm, though the pick is kept.
    auto fewer = people;
    fewer.erase(fewer.begin() + 2);
    EXPECT_FALSE(panel.view(fewer).canConfirm);
    EXPECT_EQ(panel.view(fewer).copy.confirm, format("confirm.mergeVoice.merge", {}));
    EXPECT_EQ(panel.targetID(), "c");
}

TEST(VoicePanels, ARowNoteSaysHowOftenAndHowLongAVoiceWasHeard)
{
    const auto note = voicePanelRowNote(person("a", "Ana", 3, 65.9));
    EXPECT_NE(note.find(Strings::plural("people.count.meetings", "", 3)), std::string::npos) << note;
    EXPECT_NE(note.find("1:05"), std::string::npos) << "speech truncated to whole seconds: " << note;
}

TEST(VoicePanels, TheMoveOffersATrimmedNewNameUnlessACandidateHasIt)
{
    const std::vector<Person> people{person("a", "Anna"), person("b", "Joanne"), person("c", "José"), person("d", "Kim ")};
    struct Case {
        const char* query;
        std::vector<std::string> rows;
    };
    const auto offer = [](const std::string& name) { return "+" + ui::PeopleCopy::moveCreate(name); };
    for (const Case& c : {Case{"", {"a", "b", "c", "d"}}, Case{"   ", {"a", "b", "c", "d"}},
                          Case{"ann", {offer("ann"), "a", "b"}}, Case{" Ann ", {offer("Ann"), "a", "b"}},
                          Case{"anna", {"a"}}, Case{"ÀNNA", {"a"}}, Case{"Jose", {"c"}}, Case{"bo", {offer("bo")}},
                          Case{"Kim", {offer("Kim"), "d"}}}) {
        MoveVoicePanel panel("Voice 2", "Standup");
        panel.setQuery(c.query);
        const auto view = panel.view(people);
        EXPECT_TRUE(view.showsSearch);
        EXPECT_FALSE(view.noMatch);
        EXPECT_EQ(rowIds(view), c.rows) << c.query;
    }
}

TEST(VoicePanels, TheMoveTargetIsPickedByRowOrReturnAndKeepsItsName)
{
    const std::vector<Person> people{person("a", "Anna"), person("b", "Joanne")};
    MoveVoicePanel panel("Voice 2", "Standup");
    EXPECT_EQ(panel.view(people).copy.title, format("confirm.moveVoice.title", {"Standup"}));
    EXPECT_EQ(panel.view(people).copy.body, format("confirm.moveVoice.body", {"Voice 2"}));

    // Typing offers a new person but picks nobody; Return with nothing to offer does nothing.
    panel.setQuery("anna");
    panel.pickNewPerson(people);
    EXPECT_FALSE(panel.target());
    panel.setQuery("  Linus ");
    auto view = panel.view(people);
    EXPECT_FALSE(view.canConfirm);
    EXPECT_FALSE(view.rows.front().picked);

    panel.pickNewPerson(people); // Return, or the create row
    view = panel.view(people);
    EXPECT_TRUE(view.rows.front().picked);
    EXPECT_TRUE(view.canConfirm);
    EXPECT_EQ(view.copy.confirm, format("confirm.moveVoice.createAndMove", {"Linus"}));
    EXPECT_EQ(panel.confirmTarget(people), VoiceMoveTarget::newPerson("Linus")) << "the move gets the name trimmed";

    // Typing on: the row shows the new text unmarked, the target keeps the old name.
    panel.setQuery("Linus T");
    view = panel.view(people);
    EXPECT_FALSE(view.rows.front().picked);
    EXPECT_EQ(view.copy.confirm, format("confirm.moveVoice.createAndMove", {"Linus"}));
    EXPECT_EQ(panel.confirmTarget(people), VoiceMoveTarget::newPerson("Linus"));

    // Picking a candidate moves the mark; its row may be hidden by the search and stays picked.
    panel.pick("b");
    view = panel.view(people);
    EXPECT_EQ(view.copy.confirm, format("confirm.moveVoice.moveTo", {"Joanne"}));
    EXPECT_EQ(panel.confirmTarget(people), VoiceMoveTarget::person("b"));
    EXPECT_FALSE(view.rows.front().picked);

    // The picked person leaves the candidates: the confirm falls back and does nothing.
    const std::vector<Person> without{person("a", "Anna")};
    EXPECT_FALSE(panel.confirmTarget(without));
    EXPECT_FALSE(panel.view(without).canConfirm);
    EXPECT_EQ(panel.view(without).copy.confirm, format("confirm.moveVoice.move", {}));
}

} // namespace voice_panels_tests
} // namespace vellumo
