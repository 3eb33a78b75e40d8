#include "people/PeopleCopy.h"
#include "people/PeopleModel.h"

#include "PeopleArchiveTest.h"

namespace vellumo {
namespace {

namespace fs = std::filesystem;
using test::Who;
using PeopleActionsTest = test::PeopleArchiveTest;

TEST_F(PeopleActionsTest, AMergeMovesEveryBindingToTheKeptPersonOnDiskAndInTheIndex)
{
    openIndex();
    meeting("2025.03.12-1400", "A", {"S1", "S2"});
    meeting("2025.03.13-1400", "B", {"S1", "S2"});
    const auto ann = person("Ann");
    const auto voice = person("Voice 2", SpeakerState::provisional);
    const auto cleo = person("Cleo");
    bind("A", "S1", ann);
    bind("A", "S2", voice);
    bind("B", "S1", voice);
    bind("B", "S2", cleo);
    wait(model.reload());
    model.setSelection(voice);
    wait(model.refreshDetail());
    ASSERT_EQ(model.detailCache().count(voice), 1u);

    wait(model.merge(voice, ann));

    const Who expected{{{"A", "S1"}, ann}, {{"A", "S2"}, ann}, {{"B", "S1"}, ann}, {{"B", "S2"}, cleo}};
    EXPECT_EQ(onDisk(), expected);
    EXPECT_EQ(inIndex(), expected);
    EXPECT_EQ(model.selection()(), ann);
    EXPECT_FALSE(model.lastFailure()());
    EXPECT_EQ(model.people()().size(), 2u);
    EXPECT_EQ(model.detailCache().count(voice), 0u);
    // The kept person's details were read again after the merge, past any cache.
    ASSERT_EQ(model.meetings()().size(), 2u);
    for (const auto& heard : model.meetings()())
        EXPECT_EQ(heard.labels, (heard.id == "A" ? std::vector<std::string>{"S1", "S2"} : std::vector<std::string>{"S1"}));
    EXPECT_EQ(voiceBound(), std::vector<std::string>{"merge"});
    EXPECT_GE(speakerChanges.load(), 1);
}

TEST_F(PeopleActionsTest, MovingOneMeetingsVoiceToANewPersonBindsEachLabelOnceAndLeavesOtherMeetings)
{
    openIndex();
    meeting("2025.03.12-1400", "A", {"S1", "S2", "S3"});
    meeting("2025.03.13-1400", "B", {"S1"});
    const auto voice = person("Voice 1", SpeakerState::provisional);
    const auto ann = person("Ann");
    bind("A", "S1", voice);
    bind("A", "S3", voice); // the same voice under two labels of one meeting
    bind("A", "S2", ann);
    bind("B", "S1", voice);
    wait(model.reload());
    model.setSelection(voice);
    wait(model.refreshDetail());
    const auto heardInA = *std::find_if(model.meetings()().begin(), model.meetings()().end(),
                                        [](const PersonMeeting& m) { return m.id == "A"; });
    ASSERT_EQ(heardInA.labels, (std::vector<std::string>{"S1", "S3"}));
    const int changesBefore = speakerChanges;

    EXPECT_TRUE(waitFor(model.moveMeeting(heardInA, StoreGateway::MoveTarget::newPerson("Dana"))));

    auto people = gateway.opened()->people().get();
    const auto dana = std::find_if(people.begin(), people.end(), [](const Person& p) { return p.name == "Dana"; });
    ASSERT_NE(dana, people.end());
    EXPECT_EQ(dana->state, SpeakerState::named);
    EXPECT_EQ(std::count_if(people.begin(), people.end(), [](const Person& p) { return p.name == "Dana"; }), 1);
    const Who expected{{{"A", "S1"}, dana->id}, {{"A", "S2"}, ann}, {{"A", "S3"}, dana->id}, {{"B", "S1"}, voice}};
    EXPECT_EQ(onDisk(), expected);
    EXPECT_EQ(inIndex(), expected);
    const auto entry = Bindings::read(folders["A"])->labels.at("S3");
    EXPECT_EQ(entry.method, "manual");
    EXPECT_FALSE(entry.score);
    EXPECT_EQ(speakerChanges - changesBefore, 2);
    EXPECT_EQ(voiceBound(), (std::vector<std::string>{"move", "move"}));
    // The selected voice now shows only the meeting it is still heard in.
    ASSERT_EQ(model.meetings()().size(), 1u);
    EXPECT_EQ(model.meetings()()[0].id, "B");
    EXPECT_FALSE(model.lastFailure()());

    // Moving the last meeting to an existing person: the voice leaves the list.
    EXPECT_TRUE(waitFor(model.moveMeeting(model.meetings()()[0], StoreGateway::MoveTarget::person(ann))));
    EXPECT_EQ(onDisk().at({"B", "S1"}), ann);
    EXPECT_EQ(inIndex(), onDisk());
}

TEST_F(PeopleActionsTest, RenameTrimsTheNameMarksTheVoiceNamedAndABlankNameDoesNothing)
{
    openIndex();
    meeting("2025.03.12-1400", "A", {"S1"});
    const auto voice = person("Voice 1", SpeakerState::provisional);
    bind("A", "S1", voice);
    wait(model.reload());
    ASSERT_EQ(model.unnamedCount(), 1u);
    model.setLastFailure("earlier");
    const int changesBefore = speakerChanges;

    wait(model.rename(voice, " \n\t "));
    EXPECT_EQ(model.lastFailure()(), "earlier") << "a blank rename is not an attempt";
    EXPECT_EQ(speakerChanges - changesBefore, 0) << "no write at all";

    wait(model.rename(voice, "  Ann Lee\n"));
    ASSERT_EQ(model.people()().size(), 1u);
    EXPECT_EQ(model.people()()[0].name, "Ann Lee");
    EXPECT_EQ(model.people()()[0].state, SpeakerState::named);
    EXPECT_FALSE(model.lastFailure()());
    EXPECT_EQ(model.selection()(), voice) << "the voice stays selected in its old category";
    EXPECT_EQ(voiceBound(), std::vector<std::string>{"triage"});

    // Marking it as not a person and taking that back records nothing.
    wait(model.setState(voice, SpeakerState::ignored));
    EXPECT_EQ(model.ignored().size(), 1u);
    wait(model.setState(voice, SpeakerState::named));
    EXPECT_EQ(model.named().size(), 1u);
    EXPECT_EQ(voiceBound(), std::vector<std::string>{"triage"});
}

TEST_F(PeopleActionsTest, DeletingAVoiceUnbindsItEverywhereAndClearsTheSelection)
{
    openIndex();
    meeting("2025.03.12-1400", "A", {"S1", "S2"});
    const auto ann = person("Ann");
    const auto bea = person("Bea");
    bind("A", "S1", ann);
    bind("A", "S2", bea);
    wait(model.reload());
    model.setSelection(bea);

    wait(model.remove(bea));
    EXPECT_FALSE(model.selection()());
    EXPECT_FALSE(model.lastFailure()());
    EXPECT_TRUE(model.meetings()().empty());
    EXPECT_EQ(onDisk(), (Who{{{"A", "S1"}, ann}}));
    EXPECT_EQ(inIndex(), onDisk());
}

// A voice whose person file is damaged cannot be renamed or marked: the pane says so, and
// the voice keeps its name and state in the index and its file as it was.
TEST_F(PeopleActionsTest, ARenameOrStateChangeOverADamagedPersonFileShowsItsFailure)
{
    openIndex();
    meeting("2025.03.12-1400", "A", {"S1"});
    const auto voice = person("Voice 1", SpeakerState::provisional);
    bind("A", "S1", voice);
    wait(model.reload());
    const auto file = data / "Speakers" / (voice + ".json");
    ASSERT_TRUE(fs::exists(file));
    test::writeText(file, "{\"id\": \"" + voice + "\", \"name\": ");

    wait(model.rename(voice, "Ann Lee"));
    EXPECT_EQ(model.lastFailure()(), ui::PeopleCopy::shortFailure(ui::PeopleAction::rename));
    wait(model.setState(voice, SpeakerState::ignored));
    EXPECT_EQ(model.lastFailure()(), ui::PeopleCopy::shortFailure(ui::PeopleAction::status));
    ASSERT_EQ(model.people()().size(), 1u);
    EXPECT_EQ(model.people()()[0].name, "Voice 1");
    EXPECT_EQ(model.people()()[0].state, SpeakerState::provisional);
    EXPECT_TRUE(voiceBound().empty());
    EXPECT_EQ(test::readText(file), "{\"id\": \"" + voice + "\", \"name\": ");
}

// Every action against an index that never opened: each reports its own failure text, the
// merge still selects the kept person and the delete still clears the selection.
TEST_F(PeopleActionsTest, WithoutAnIndexEachActionLeavesItsFailureText)
{
    struct Case {
        const char* what;
        std::function<std::shared_future<void>()> run;
        ui::PeopleAction failure;
        std::optional<std::string> selectionAfter;
    };
    model.setSelection("someone");
    const std::vector<Case> cases{
        {"rename", [&] { return model.rename("someone", "Ann"); }, ui::PeopleAction::rename, "someone"},
        {"state", [&] { return model.setState("someone", SpeakerState::ignored); }, ui::PeopleAction::status, "someone"},
        {"merge", [&] { return model.merge("someone", "kept"); }, ui::PeopleAction::merge, "kept"},
        {"delete", [&] { return model.remove("kept"); }, ui::PeopleAction::remove, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        wait(c.run());
        EXPECT_EQ(model.lastFailure()(), ui::PeopleCopy::shortFailure(c.failure));
        EXPECT_EQ(model.selection()(), c.selectionAfter);
        EXPECT_EQ(model.phase()(), PeopleModel::Phase::unavailable);
    }
    const PersonMeeting heard{"A", "2025.03.12-1400", std::nullopt, {}, {"S1"}, 4};
    EXPECT_FALSE(waitFor(model.moveMeeting(heard, StoreGateway::MoveTarget::newPerson("Dana"))));
    EXPECT_EQ(model.lastFailure()(), ui::PeopleCopy::shortFailure(ui::PeopleAction::move));
    EXPECT_TRUE(voiceBound().empty());
}

} // namespace
} // namespace vellumo
