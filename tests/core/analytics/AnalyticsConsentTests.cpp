/*
 * Checks what analytics keeps in the settings store: consent, the anonymous identifier, the
 * install date and the first-transcript flag. Each test works on a settings file in its own
 * temporary folder and passes in fixed times instead of reading the clock. Consent decides whether
 * a sink gets installed, and without an installed sink captured events are dropped. Tests that
 * count records flush Analytics first and then read the sink under its lock.
 */
#include "analytics/Analytics.h"
#include "analytics/AnalyticsConsent.h"
#include "analytics/InstallDate.h"
#include "settings/SettingsStore.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <mutex>

using namespace vellumo;
using namespace std::chrono_literals;

namespace {

// Keeps the records it receives, in order of arrival, and ignores person properties and flushes.
// The mutex guards `records`, so a test must hold it while reading them.
class KeepingSink : public AnalyticsSink {
public:
    void record(const AnalyticsRecord& record) override
    {
        std::lock_guard lock(mutex);
        records.push_back(record);
    }
    void setPersonProperties(const AnalyticsProperties&) override {}
    void flush() override {}
    std::mutex mutex;
    std::vector<AnalyticsRecord> records;
};

// Analytics is state shared by the whole process, so it is reset before and after each test;
// otherwise a sink installed by one test would still receive events in the next. `dir` must stay
// declared before `store`, because members are built in that order and the store's path comes from
// it.
class AnalyticsStoreTest : public ::testing::Test {
protected:
    void SetUp() override { Analytics::reset(); }
    void TearDown() override { Analytics::reset(); }
    test::TempDir dir;
    SettingsStore store{dir / "settings.json"};
    const InstallDate::Time day0 = InstallDate::Time(std::chrono::seconds(1741079107));
};

} // namespace

TEST_F(AnalyticsStoreTest, ConsentReadsAsEnabledUnlessABooleanSaysOtherwise)
{
    // A missing value or the text "false" leaves analytics on, since neither is a boolean. The
    // integer 0, however, reads as false.
    struct Case {
        std::optional<SettingsValue> stored;
        bool expected;
    } cases[] = {
        {std::nullopt, true},
        {SettingsValue(std::string("false")), true},
        {SettingsValue(false), false},
        {SettingsValue(true), true},
        {SettingsValue(0LL), false},
    };
    for (const auto& c : cases) {
        // The rows share one store, so the row without a value must remove what an earlier row
        // left.
        if (c.stored)
            store.set(AnalyticsConsent::enabledKey, *c.stored);
        else
            store.remove(AnalyticsConsent::enabledKey);
        EXPECT_EQ(AnalyticsConsent::isEnabled(store), c.expected);
    }
    AnalyticsConsent::setEnabled(false, store);
    EXPECT_FALSE(AnalyticsConsent::isEnabled(store));
    EXPECT_FALSE(Analytics::isActive()) << "storing consent installs nothing";
}

TEST_F(AnalyticsStoreTest, ConsentGatesTheSinkAndNothingIsBufferedWithoutIt)
{
    auto sink = std::make_shared<KeepingSink>();
    AnalyticsConsent::setEnabled(false, store);
    EXPECT_FALSE(AnalyticsConsent::installIfEnabled({sink}, store));
    bool built = false;
    // With no sink installed the closure is not even called, so the event is never built.
    Analytics::capture(day0, [&] {
        built = true;
        return AnalyticsEvent(AnalyticsEvent::MeetingDeleted{});
    });
    EXPECT_FALSE(built);

    AnalyticsConsent::setEnabled(true, store);
    EXPECT_TRUE(AnalyticsConsent::installIfEnabled({sink}, store));
    Analytics::capture(day0, [] { return AnalyticsEvent(AnalyticsEvent::MeetingDeleted{}); });
    Analytics::flush();
    std::lock_guard lock(sink->mutex);
    // One record, not two: the event captured before consent was not kept for later.
    EXPECT_EQ(sink->records.size(), 1u);
}

TEST_F(AnalyticsStoreTest, AnonymousIdentifierIsKeptAndAMalformedOneReplaced)
{
    // Text that is not a UUID is replaced by a new identifier, which is written back so that the
    // next call returns the same one.
    store.set(AnalyticsConsent::anonymousIDKey, std::string("not-a-uuid"));
    Uuid first = AnalyticsConsent::anonymousID(store);
    EXPECT_EQ(store.string(AnalyticsConsent::anonymousIDKey), first.text());
    EXPECT_EQ(AnalyticsConsent::anonymousID(store), first);
    // A second store on the same file finds the identifier, so it must already be on disk while
    // the first store is still open.
    SettingsStore reopened(dir / "settings.json");
    EXPECT_EQ(AnalyticsConsent::anonymousID(reopened), first) << "it persists";

    // A valid identifier in lower case is accepted and comes back in upper case.
    store.set(AnalyticsConsent::anonymousIDKey, std::string("0f6a2c5e-1b3d-4e7f-8a9b-c0d1e2f3a4b5"));
    EXPECT_EQ(AnalyticsConsent::anonymousID(store).text(), "0F6A2C5E-1B3D-4E7F-8A9B-C0D1E2F3A4B5");

    AnalyticsConsent::resetAnonymousID(store);
    EXPECT_FALSE(store.value(AnalyticsConsent::anonymousIDKey));
    EXPECT_NE(AnalyticsConsent::anonymousID(store), first);
}

TEST_F(AnalyticsStoreTest, InstallDateIsStoredOnFirstAskAndCountsWholeUnits)
{
    EXPECT_TRUE(InstallDate::isFirstLaunch(store));
    EXPECT_EQ(InstallDate::installedAt(store, day0), day0);
    EXPECT_FALSE(InstallDate::isFirstLaunch(store));
    // The time passed in is used just when no date is stored: 50 hours later the answer is still
    // day0.
    EXPECT_EQ(InstallDate::installedAt(store, day0 + 50h), day0);

    EXPECT_EQ(InstallDate::daysSinceInstall(store, day0 + 24h - 1s), 0);
    EXPECT_EQ(InstallDate::daysSinceInstall(store, day0 + 24h), 1);
    EXPECT_EQ(InstallDate::hoursSinceInstall(store, day0 + 59min), 0);
    EXPECT_EQ(InstallDate::hoursSinceInstall(store, day0 + 3h + 59min), 3);
    // Minus 90 minutes is -1.5 hours, which gives -1; rounding down would give -2.
    EXPECT_EQ(InstallDate::hoursSinceInstall(store, day0 - 90min), -1) << "a clock set back truncates toward zero";

    store.set(InstallDate::installedAtKey, std::string("yesterday"));
    EXPECT_FALSE(InstallDate::isFirstLaunch(store)) << "anything stored counts";
    EXPECT_EQ(InstallDate::installedAt(store, day0 + 5h), day0 + 5h) << "a value of the wrong type is replaced";
}

TEST_F(AnalyticsStoreTest, FirstTranscriptIsRecordedOncePerInstallationWhileActive)
{
    // The install date has to be stored first, because the event's hours are counted from it.
    InstallDate::installedAt(store, day0);
    InstallDate::recordFirstTranscript(store, day0 + 5h);
    EXPECT_FALSE(store.value(InstallDate::firstTranscriptKey)) << "analytics off: nothing stored, a later call tries again";

    auto sink = std::make_shared<KeepingSink>();
    Analytics::install({sink});
    InstallDate::recordFirstTranscript(store, day0 + 5h + 30min);
    // The flag stored by the call before makes this one do nothing, so the single record says 5
    // hours (5 h 30 min cut to whole hours), not 9.
    InstallDate::recordFirstTranscript(store, day0 + 9h);
    Analytics::flush();
    EXPECT_EQ(store.boolean(InstallDate::firstTranscriptKey), true);
    std::lock_guard lock(sink->mutex);
    ASSERT_EQ(sink->records.size(), 1u);
    EXPECT_EQ(sink->records[0], (AnalyticsRecord{"activation.first_transcript",
                                                 {{"hours_since_install", AnalyticsProperty::integer(5)}},
                                                 day0 + 5h + 30min}));
}
