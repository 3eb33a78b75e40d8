#include "DetectionTestSupport.h"

#include "detection/MeetingActivityClassification.h"
#include "detection/MeetingApplicationCatalog.h"
#include "detection/ProcessIdentity.h"

#include <gtest/gtest.h>

using namespace vellumo;
using vellumo::test::audioProcess;
using Tier = MeetingSourceTier;

TEST(ProcessIdentity, BundlePathEndsAtTheOutermostApplication)
{
    struct Case {
        std::optional<std::string> path;
        std::optional<std::string> bundle;
    } cases[] = {
        {"/Applications/Google Chrome.app/Contents/Frameworks/Helpers/Google Chrome Helper.app/Contents/MacOS/"
         "Google Chrome Helper",
         "/Applications/Google Chrome.app"},
        {"/Applications/zoom.us.app/Contents/MacOS/zoom.us", "/Applications/zoom.us.app"},
        {"/opt/.app/bin/thing", std::nullopt}, // ".app" alone does not end a bundle
        {"/opt/x/.app/Real.app/bin", "/opt/x/.app/Real.app"},
        {"/usr/bin/zoom", std::nullopt},
        {"", std::nullopt},
        {std::nullopt, std::nullopt},
        {"Relative.app/x", "Relative.app"},
    };
    for (const auto& c : cases) EXPECT_EQ(ProcessIdentity::applicationBundlePath(c.path), c.bundle) << c.path.value_or("<none>");

    EXPECT_EQ(ProcessIdentity::displayName("/Applications/zoom.us.app"), "Zoom");
    EXPECT_EQ(ProcessIdentity::displayName("/Applications/Google Chrome.app"), "Google Chrome");
}

TEST(MeetingApplicationCatalog, TierByIdentifierPrefixAndLinuxName)
{
    struct Case {
        std::string bundleID;
        Tier tier;
    } cases[] = {
        {"us.zoom.xos", Tier::meetingApplication},
        {"com.microsoft.teams2", Tier::meetingApplication},
        {"com.microsoft.teams", Tier::meetingApplication},
        {"com.microsoft.teamsX", Tier::application}, // continues the prefix without a dot
        {"com.google.Chrome.helper", Tier::browser},
        {"com.apple.avconferenced", Tier::meetingApplication},
        {"COM.GOOGLE.CHROME", Tier::application}, // case-sensitive
        {"zoom", Tier::meetingApplication},
        {"teams-for-linux", Tier::meetingApplication},
        {"skypeforlinux", Tier::meetingApplication},
        {"Discord", Tier::meetingApplication},
        {"com.slack.Slack", Tier::meetingApplication},
        {"chromium", Tier::browser},
        {"firefox-esr", Tier::browser},
        {"msedge", Tier::browser},
        {"brave", Tier::browser},
        {"mpv", Tier::application},
        {"", Tier::application},
    };
    for (const auto& c : cases) EXPECT_EQ(MeetingApplicationCatalog::tier(c.bundleID), c.tier) << c.bundleID;
    EXPECT_EQ(MeetingApplicationCatalog::entries().size(), 14u);
}

TEST(MeetingApplicationCatalog, IdentifiesProcessesBySourceKey)
{
    struct Case {
        AudioProcessSnapshot process;
        std::optional<MeetingSource> source;
        std::string displayName;
    } cases[] = {
        {audioProcess(1, "us.zoom.xos", "/Applications/zoom.us.app/Contents/MacOS/zoom.us", true, true),
         MeetingSource{"app:/Applications/zoom.us.app", "", Tier::meetingApplication}, "Zoom"},
        {audioProcess(2, "com.apple.avconferenced", "/usr/libexec/avconferenced", true, true),
         MeetingSource{"bundle:com.apple.avconferenced", "", Tier::meetingApplication}, "FaceTime"},
        {audioProcess(3, "com.example.daemon", "/usr/libexec/daemon", true, true),
         MeetingSource{"bundle:com.example.daemon", "", Tier::service}, "com.example.daemon"},
        {audioProcess(4, "com.example.player", "/Applications/Player.app/Contents/MacOS/Player", false, true),
         MeetingSource{"app:/Applications/Player.app", "", Tier::application}, "Player"},
        {audioProcess(5, "", "/usr/bin/thing", true, true), std::nullopt, ""},
        {audioProcess(6, "", "/Applications/Player.app/x", true, true),
         MeetingSource{"app:/Applications/Player.app", "", Tier::application}, "Player"},
        {audioProcess(7, "com.tessaloom.vellumo", "/Applications/Vellumo.app/x", true, true), std::nullopt, ""},
        {audioProcess(8, "com.tessaloom.vellumo.helper", std::nullopt, true, true), std::nullopt, ""},
        {audioProcess(9, "com.tessaloom.vellumoX", std::nullopt, true, true),
         MeetingSource{"bundle:com.tessaloom.vellumoX", "", Tier::service}, "com.tessaloom.vellumoX"},
        {audioProcess(10, "zoom", "/opt/zoom/zoom", true, true),
         MeetingSource{"bundle:zoom", "", Tier::meetingApplication}, "Zoom"},
        {audioProcess(12, "com.discordapp.Discord", std::nullopt, true, true),
         MeetingSource{"bundle:com.discordapp.Discord", "", Tier::meetingApplication}, "Discord"},
        {audioProcess(13, "firefox-esr", "/usr/lib/firefox-esr/firefox-esr", true, true),
         MeetingSource{"bundle:firefox-esr", "", Tier::browser}, "Firefox"},
    };
    for (const auto& c : cases) {
        auto source = MeetingApplicationCatalog::identify(c.process);
        ASSERT_EQ(source.has_value(), c.source.has_value()) << c.process.pid;
        if (!source) continue;
        EXPECT_EQ(source->key, c.source->key);
        EXPECT_EQ(source->tier, c.source->tier) << source->key;
        EXPECT_EQ(source->displayName, c.displayName);
    }

    // The catalogue's name beats the one a known client gives the sound server (often its
    // binary's); an unknown client's own name beats its identifier.
    auto zoom = audioProcess(11, "zoom", "/opt/zoom/zoom", true, true);
    zoom.applicationName = "zoom";
    EXPECT_EQ(MeetingApplicationCatalog::identify(zoom)->displayName, "Zoom");
    auto named = audioProcess(14, "jitsi-meet", "/usr/bin/jitsi-meet", true, true);
    named.applicationName = "Jitsi Meet";
    EXPECT_EQ(MeetingApplicationCatalog::identify(named)->displayName, "Jitsi Meet");
}

TEST(MeetingActivityClassification, FoldsProcessesIntoOneActivityPerSource)
{
    const std::string chromeBundle = "/Applications/Google Chrome.app";
    const std::vector<AudioProcessSnapshot> processes = {
        audioProcess(40, "org.example.music", "/Applications/Music.app/Contents/MacOS/Music", false, true),
        audioProcess(31, "", chromeBundle + "/Contents/Frameworks/Helper.app/Contents/MacOS/Helper", true, true),
        audioProcess(30, "com.google.Chrome", chromeBundle + "/Contents/MacOS/Google Chrome", false, true),
        audioProcess(50, "com.tessaloom.vellumo", "/Applications/Vellumo.app/Contents/MacOS/Vellumo", true, false),
        audioProcess(51, "com.tessaloom.vellumo.helper", std::nullopt, true, true),
        audioProcess(60, "", "/usr/bin/anonymous", true, true),
        audioProcess(20, "us.zoom.xos", "/Applications/zoom.us.app/Contents/MacOS/zoom.us", true, false),
        audioProcess(70, "org.example.a", "/Applications/A.app/x", true, true),
    };
    const auto classification = MeetingActivityClassification::classify(processes);

    std::vector<std::string> keys;
    for (const auto& activity : classification.activities) keys.push_back(activity.source.key);
    EXPECT_EQ(keys, (std::vector<std::string>{"app:/Applications/zoom.us.app", "app:" + chromeBundle,
                                               "app:/Applications/A.app", "app:/Applications/Music.app"}));

    const auto& chrome = classification.activities[1];
    EXPECT_EQ(chrome.source.tier, Tier::browser); // lifted by the main process's identifier
    EXPECT_EQ(chrome.source.displayName, "Google Chrome");
    EXPECT_EQ(chrome.pids, (std::set<std::int32_t>{30, 31}));
    EXPECT_EQ(chrome.bundleIDs, (std::set<std::string>{"", "com.google.Chrome"}));
    EXPECT_TRUE(chrome.isActive());
    EXPECT_FALSE(classification.activities[0].isActive()); // zoom: input only

    EXPECT_EQ(classification.excludedBundleIDs,
              (std::set<std::string>{"com.tessaloom.vellumo", "com.tessaloom.vellumo.helper"}));
    std::vector<std::string> active;
    for (const auto& source : classification.activeSources()) active.push_back(source.key);
    EXPECT_EQ(active, (std::vector<std::string>{"app:" + chromeBundle, "app:/Applications/A.app"}));
}
