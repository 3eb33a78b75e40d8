#include "people/PeopleCopy.h"
#include "people/PeoplePane.h"

#include "PeopleArchiveTest.h"

namespace vellumo {
namespace {

using test::Who;

class PeoplePaneTest : public test::PeopleArchiveTest {
protected:
    void settle()
    {
        ASSERT_TRUE(main.runUntil([&] { return !pane.feedback()().isWorking(); }));
        main.runPending();
    }
    int attempts = 0;
    PeoplePane pane{model, [this] { return "attempt-" + std::to_string(++attempts); }};
};

TEST_F(PeoplePaneTest, OneActionAtATimeAndAMergeClosesItsPanelEitherWay)
{
    openIndex();
    meeting("2025.03.12-1400", "A", {"S1", "S2", "S3"});
    const auto ann = person("Ann");
    const auto bea = person("Bea");
    const auto voice = person("Voice 3", SpeakerState::provisional);
    bind("A", "S1", ann);
    bind("A", "S2", bea);
    bind("A", "S3", voice);
    wait(model.reload());

    const auto voicePerson = *pane.queueHead();
    pane.requestMerge(voicePerson);
    auto candidates = pane.mergeCandidates();
    EXPECT_EQ(candidates.size(), 2u) << "every other voice";
    pane.confirmMerge(ann);
    EXPECT_TRUE(pane.feedback()().isWorking());
    pane.confirmMerge(bea); // a second press while the first runs is ignored
    pane.rename(ann, "Anne"); // and so is any other action
    settle();
    EXPECT_EQ(attempts, 1);
    EXPECT_EQ(pane.modal()().kind, PeopleModal::Kind::none);
    EXPECT_FALSE(pane.feedback()().failure);
    EXPECT_EQ((Who{{{"A", "S1"}, ann}, {{"A", "S2"}, bea}, {{"A", "S3"}, ann}}), onDisk());
    EXPECT_EQ(inIndex(), onDisk());
    EXPECT_EQ(model.people()().size(), 2u);
    EXPECT_FALSE(pane.queueHead()) << "the merged voice left the naming queue";
    EXPECT_TRUE(model.sections()().queue.order.empty());
}

TEST_F(PeoplePaneTest, AFailedMergeClosesThePanelAndAFailedMoveKeepsItOpenWithTheFailure)
{
    // No index at all: every write fails.
    Person voice;
    voice.id = "v";
    voice.name = "Voice 1";
    pane.requestMerge(voice);
    pane.confirmMerge("kept");
    settle();
    EXPECT_EQ(pane.modal()().kind, PeopleModal::Kind::none);
    EXPECT_EQ(pane.feedback()().failure, PeopleAction::merge);

    const PersonMeeting heard{"A", "2025.03.12-1400", std::nullopt, {}, {"S1", "S2"}, 8};
    pane.requestMove(heard);
    pane.confirmMove(StoreGateway::MoveTarget::newPerson("   ")); // a blank new name moves nothing
    EXPECT_FALSE(pane.feedback()().isWorking());
    pane.confirmMove(StoreGateway::MoveTarget::newPerson("Dana"));
    settle();
    EXPECT_EQ(pane.modal()(), PeopleModal::moving(heard));
    EXPECT_EQ(pane.feedback()().failure, PeopleAction::move);
    EXPECT_EQ(model.lastFailure()(), ui::PeopleCopy::shortFailure(ui::PeopleAction::move));

    // Choosing another voice closes the panel and dismisses the failure.
    pane.select("someone");
    EXPECT_EQ(pane.modal()().kind, PeopleModal::Kind::none);
    EXPECT_FALSE(pane.feedback()().failure);
}

TEST_F(PeoplePaneTest, TheNamingCardNamesMergesOrAsksFirstAndMovesOnToTheNextVoice)
{
    openIndex();
    meeting("2025.03.12-1400", "A", {"S1", "S2", "S3"});
    meeting("2025.03.13-1400", "B", {"S1"});
    const auto ann = person("Ann Lee");
    const auto first = person("Voice 1", SpeakerState::provisional);
    const auto second = person("Voice 2", SpeakerState::provisional);
    bind("A", "S1", ann);
    bind("A", "S2", first);
    bind("B", "S1", first); // two meetings: first in the queue
    bind("A", "S3", second);
    wait(model.reload());
    ASSERT_EQ(pane.queueHead()->id, first);
    int voiceChanges = 0;
    pane.setVoiceChangeHandler([&] { ++voiceChanges; });

    // A blank draft does nothing.
    pane.setDraft("   ");
    pane.submitName();
    EXPECT_EQ(attempts, 0);

    // A typed name equal to a named person's, apart from case and spaces, asks to merge.
    pane.setDraft("  ann lee ");
    pane.submitName();
    EXPECT_EQ(attempts, 0);
    ASSERT_TRUE(pane.naming()().confirmingMerge);
    EXPECT_EQ(pane.naming()().confirmingMerge->id, ann);
    pane.confirmNamingMerge();
    settle();
    EXPECT_EQ(onDisk().at({"B", "S1"}), ann);
    EXPECT_EQ(inIndex(), onDisk());
    EXPECT_EQ(pane.queueHead()->id, second) << "the queue moved on";
    EXPECT_EQ(pane.naming()(), NamingDraft{}) << "the new voice starts with an empty card";
    EXPECT_GE(voiceChanges, 1);

    // A highlighted suggestion wins over whatever is typed.
    pane.setDraft("An");
    ASSERT_EQ(pane.suggestions().size(), 1u);
    pane.highlight(0);
    pane.submitName();
    ASSERT_TRUE(pane.naming()().confirmingMerge);
    pane.leaveNamingMerge();

    // A new name is saved trimmed; the voice leaves the queue.
    pane.setDraft("  Cleo\n");
    pane.submitName();
    settle();
    EXPECT_FALSE(pane.queueHead());
    const auto people = model.people()();
    EXPECT_TRUE(std::any_of(people.begin(), people.end(),
                            [&](const Person& p) { return p.id == second && p.name == "Cleo" && p.state == SpeakerState::named; }));
    EXPECT_EQ(voiceBound(), (std::vector<std::string>{"merge", "triage"}));
}

} // namespace
} // namespace vellumo
