#include "people/PeopleModel.h"
#include "people/PeopleSections.h"

#include "QueueMainThread.h"
#include "pipeline/StoreGateway.h"
#include "TestSupport.h"
#include "settings/Settings.h"
#include "settings/SettingsStore.h"
#include "store/Store.h"

#include <gtest/gtest.h>

namespace vellumo {
namespace {

Person voice(std::string id, std::string name, SpeakerState state)
{
    Person person;
    person.id = std::move(id);
    person.name = std::move(name);
    person.state = state;
    return person;
}

const auto provisional = SpeakerState::provisional;
const auto named = SpeakerState::named;
const auto ignored = SpeakerState::ignored;

TEST(PeopleSections, TheNamingQueueKeepsItsOrderSkipsAndNarrowsToASearch)
{
    std::vector<Person> voices{voice("u1", "Voice 1", provisional), voice("n1", "Ada", named),
                               voice("u2", "Voice 2", provisional), voice("u3", "Caller", provisional)};
    PeopleSections sections(PeopleCategory::people, voices);
    EXPECT_EQ(sections.openCategory(PeopleCategory::unnamed, voices), "u1");

    sections.skipQueueHead();
    EXPECT_EQ(sections.queue.order, (std::vector<std::string>{"u2", "u3", "u1"}));
    EXPECT_EQ(sections.currentSelection(), "u2");

    // A new voice goes to the back; a vanished one leaves; the others keep their place.
    voices.erase(voices.begin() + 2);
    voices.push_back(voice("u4", "Voice 4", provisional));
    sections.refreshQueue(voices);
    EXPECT_EQ(sections.queue.order, (std::vector<std::string>{"u3", "u1", "u4"}));
    EXPECT_EQ(sections.currentSelection(), "u3");

    sections.setMatching(std::set<std::string>{"u1", "u4"});
    EXPECT_EQ(sections.currentSelection(), "u1");
    sections.skipQueueHead();
    EXPECT_EQ(sections.currentSelection(), "u4");
    sections.setMatching(std::set<std::string>{"u4"});
    sections.skipQueueHead(); // one visible voice: nothing to skip to
    EXPECT_EQ(sections.currentSelection(), "u4");
    sections.setMatching(std::set<std::string>{});
    EXPECT_EQ(sections.currentSelection(), std::nullopt);
    sections.setMatching(std::nullopt);
    EXPECT_EQ(sections.currentSelection(), "u3");
}

TEST(PeopleSections, EachCategoryRemembersItsSelectionAndSearch)
{
    const std::vector<Person> voices{voice("n1", "Ada", named), voice("n2", "Bea", named),
                                     voice("i1", "Hum", ignored), voice("u1", "Voice 1", provisional)};
    PeopleSections sections(PeopleCategory::unnamed, voices);
    sections.switchCategory(PeopleCategory::people, voices);
    sections.setQuery("  bE ");
    EXPECT_EQ(sections.openCategory(PeopleCategory::people, voices), "n2") << "the search picks the first voice";
    sections.setSelection("n1");
    EXPECT_EQ(sections.switchCategory(PeopleCategory::ignored, voices), "i1");
    EXPECT_EQ(sections.switchCategory(PeopleCategory::people, voices), "n1");
    EXPECT_EQ(sections.currentQuery(), "  bE ");
    EXPECT_EQ(sections.switchCategory(PeopleCategory::people, voices), "n1") << "already current";

    // Ada became ignored: the people category forgets her, the current one (ignored) would not.
    sections.switchCategory(PeopleCategory::ignored, voices);
    sections.reconcile({voice("n1", "Ada", ignored), voice("i1", "Hum", ignored)});
    EXPECT_EQ(sections.currentSelection(), "i1");
    EXPECT_EQ(sections.states[PeopleCategory::people].selection, std::nullopt);
    EXPECT_EQ(sections.states[PeopleCategory::people].query, "  bE ");
}

TEST(PeopleSections, TheSearchMatchesNamesWhateverTheirCaseButMindsAccents)
{
    const std::vector<Person> voices{voice("a", "Zoë Brandt", named), voice("b", "Joe", named)};
    EXPECT_EQ(matchingVoices(voices, "  "), std::nullopt);
    EXPECT_EQ(matchingVoices({}, "zoe"), std::nullopt);
    EXPECT_EQ(matchingVoices(voices, " ZOË "), (std::set<std::string>{"a"}));
    EXPECT_EQ(matchingVoices(voices, "zoe"), std::set<std::string>{});
    EXPECT_EQ(matchingVoices(voices, "oe"), (std::set<std::string>{"b"}));
    EXPECT_EQ(matchingVoices(voices, "xavier"), std::set<std::string>{});
}

// The model over a real index of named and ignored people.
class PeopleModelTest : public ::testing::Test {
protected:
    PeopleModelTest()
    {
        Settings::registerDefaults(defaults);
        std::filesystem::create_directories(data / "Sessions");
    }
    std::shared_ptr<Store> openIndex()
    {
        EXPECT_TRUE(gateway.open(data / "vellumo.sqlite", data / "Sessions", defaults).get());
        return gateway.opened();
    }
    void wait(const std::shared_future<void>& done)
    {
        ASSERT_TRUE(main.runUntil([&] { return done.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    }

    test::ScopedXdgHome home;
    std::filesystem::path data = home.root() / "data";
    SettingsStore defaults{home.root() / "settings.json"};
    test::QueueMainThread main;
    StoreGateway gateway;
    int looks = 0;
    PeopleModel model{gateway, data / "Sessions", main, [this](std::chrono::milliseconds) { ++looks; }};
};

TEST_F(PeopleModelTest, WithoutAnIndexItWaitsTwentyLooksThenIsUnavailable)
{
    std::vector<PeopleModel::Phase> phases;
    model.phase().observe([&](const PeopleModel::Phase& phase) { phases.push_back(phase); });
    wait(model.reload());
    EXPECT_EQ(looks, PeopleModel::indexLooks);
    EXPECT_EQ(phases, (std::vector<PeopleModel::Phase>{PeopleModel::Phase::unavailable}));
    EXPECT_EQ(model.phase()(), PeopleModel::Phase::unavailable);

    // A later reload shows "loading" while it waits again, then reads the people.
    auto store = openIndex();
    store->createSpeaker("Ada").get();
    wait(model.reload());
    EXPECT_EQ(model.phase()(), PeopleModel::Phase::ready);
    EXPECT_EQ(looks, PeopleModel::indexLooks);
    ASSERT_EQ(model.people()().size(), 1u);
}

TEST_F(PeopleModelTest, OpensTheFirstCategoryThatHasVoicesAndKeepsItLater)
{
    auto store = openIndex();
    const auto ada = store->createSpeaker("Ada").get();
    const auto hum = store->createSpeaker("Hum").get();
    store->setSpeakerState(hum.id, SpeakerState::ignored).get();
    wait(model.reload());
    EXPECT_EQ(model.sections()().current, PeopleCategory::people);
    EXPECT_EQ(model.selection()(), ada.id);
    EXPECT_EQ(model.named().size(), 1u);
    EXPECT_EQ(model.ignored().size(), 1u);
    EXPECT_EQ(model.unnamedCount(), 0u);

    store->setSpeakerState(ada.id, SpeakerState::ignored).get();
    wait(model.reload());
    EXPECT_EQ(model.sections()().current, PeopleCategory::people) << "the opening category is chosen once";
    EXPECT_EQ(model.selection()(), ada.id) << "the current category keeps a voice that is still listed";

    PeopleModel empty(gateway, data / "Sessions", main);
    store->deleteSpeaker(ada.id).get();
    store->deleteSpeaker(hum.id).get();
    wait(empty.reload());
    EXPECT_EQ(empty.sections()().current, PeopleCategory::ignored);
    EXPECT_FALSE(empty.selection()());
}

TEST_F(PeopleModelTest, AnOvertakenDetailLoadIsNeitherShownNorCachedAndACachedOneShowsAtOnce)
{
    auto store = openIndex();
    const auto ada = store->createSpeaker("Ada").get();
    const auto bea = store->createSpeaker("Bea").get();
    wait(model.reload());
    model.setSelection(std::nullopt);
    EXPECT_FALSE(model.loadingSelection()());
    model.clearDetailCache();

    model.setSelection(ada.id);
    EXPECT_TRUE(model.loadingSelection()());
    model.setSelection(bea.id); // before Ada's details arrive
    ASSERT_TRUE(main.runUntil([&] { return !model.loadingSelection()(); }));
    main.runPending();
    EXPECT_EQ(model.detailCache().count(ada.id), 0u);
    EXPECT_EQ(model.detailCache().count(bea.id), 1u);
    EXPECT_EQ(model.samples()().absence, store->voiceSamples(bea.id).get().absence);

    model.setLastFailure("rename failed");
    model.setSelection(bea.id); // the same voice: nothing at all
    EXPECT_EQ(model.lastFailure()(), "rename failed");
    model.setSelection(ada.id);
    EXPECT_FALSE(model.lastFailure()());
    model.setSelection(bea.id); // cached: shown at once, nothing to wait for
    EXPECT_FALSE(model.loadingSelection()());
    EXPECT_EQ(model.samples()().absence, store->voiceSamples(bea.id).get().absence);
    EXPECT_EQ(model.clipIndex()(), 0u);
    // Ada's load, overtaken again, may still be on its way; once it is back it has changed nothing.
    wait(model.refreshDetail());
    EXPECT_EQ(model.selection()(), bea.id);
    EXPECT_EQ(model.detailCache().count(ada.id), 0u);

    // The same list again keeps the cache; a changed one empties it.
    wait(model.reload());
    EXPECT_EQ(model.detailCache().count(bea.id), 1u);
    store->renameSpeaker(bea.id, "Beatrix").get();
    wait(model.reload());
    EXPECT_TRUE(model.detailCache().empty());
}

TEST_F(PeopleModelTest, WithNoClipsTheClipIndexStaysAndThereIsNoCurrentClip)
{
    model.nextClip();
    EXPECT_EQ(model.clipIndex()(), 0u);
    EXPECT_FALSE(model.currentClip());
}

} // namespace
} // namespace vellumo
