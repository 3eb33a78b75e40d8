/*
 * Decides which application a process that uses audio belongs to. A process is first checked
 * against the product's own identifier, then ranked by matching its identifier against a constant
 * table, and at last given a key made from its application bundle's path or, without one, from the
 * identifier. The table settles the rank and, where there is no bundle path, the display name; an
 * application missing from it can still become a source. No state is kept between calls.
 */
#include "detection/MeetingApplicationCatalog.h"

#include "detection/ProcessIdentity.h"

#include <array>

namespace vellumo {

namespace {

using Names = std::string_view;
using T = MeetingSourceTier;

// The lists hold prefixes for matchesPrefix, so "us.zoom" also covers "us.zoom.xos".
constexpr Names zoomIDs[] = {"us.zoom"};
constexpr Names zoomLinux[] = {"zoom", "ZoomWebviewHost", "us.zoom.Zoom"};
constexpr Names teamsIDs[] = {"com.microsoft.teams2", "com.microsoft.teams"};
constexpr Names teamsLinux[] = {"teams-for-linux", "teams", "com.github.IsmaelMartinez.teams_for_linux"};
constexpr Names slackIDs[] = {"com.tinyspeck.slackmacgap"};
constexpr Names slackLinux[] = {"slack", "com.slack.Slack"};
constexpr Names facetimeIDs[] = {"com.apple.FaceTime", "com.apple.avconferenced"};
constexpr Names webexIDs[] = {"Cisco-Systems.Spark", "com.cisco.webexmeetingsapp"};
constexpr Names webexLinux[] = {"webex", "CiscoCollabHost"};
constexpr Names skypeIDs[] = {"com.skype.skype"};
constexpr Names skypeLinux[] = {"skypeforlinux", "com.skype.Client"};
constexpr Names whatsappIDs[] = {"net.whatsapp"};
constexpr Names discordIDs[] = {"com.hnc.Discord"};
// Both spellings are needed because the comparison is case-sensitive.
constexpr Names discordLinux[] = {"Discord", "discord", "com.discordapp.Discord"};
// A helper such as "com.apple.WebKit.GPU" does not begin with Safari's own identifier; the second
// prefix is what ranks it as a browser.
constexpr Names safariIDs[] = {"com.apple.Safari", "com.apple.WebKit"};
constexpr Names chromeIDs[] = {"com.google.Chrome"};
constexpr Names chromeLinux[] = {"chrome", "google-chrome", "chromium", "chromium-browser", "org.chromium.Chromium"};
constexpr Names edgeIDs[] = {"com.microsoft.edgemac"};
constexpr Names edgeLinux[] = {"msedge", "microsoft-edge", "com.microsoft.Edge"};
constexpr Names firefoxIDs[] = {"org.mozilla.firefox", "org.mozilla.plugincontainer"};
constexpr Names firefoxLinux[] = {"firefox", "firefox-esr", "firefox-bin"};
constexpr Names braveIDs[] = {"com.brave.Browser"};
constexpr Names braveLinux[] = {"brave", "brave-browser"};
constexpr Names arcIDs[] = {"company.thebrowser.Browser"};

// Order matters if two rows could match one identifier, since entry returns the first. The size is
// written out, so a new row needs a larger count.
const std::array<MeetingApplicationCatalog::Entry, 14> catalog{{
    {"zoom", "Zoom", T::meetingApplication, zoomIDs, zoomLinux},
    {"teams", "Microsoft Teams", T::meetingApplication, teamsIDs, teamsLinux},
    {"slack", "Slack", T::meetingApplication, slackIDs, slackLinux},
    {"facetime", "FaceTime", T::meetingApplication, facetimeIDs, {}},
    {"webex", "Webex", T::meetingApplication, webexIDs, webexLinux},
    {"skype", "Skype", T::meetingApplication, skypeIDs, skypeLinux},
    {"whatsapp", "WhatsApp", T::meetingApplication, whatsappIDs, {}},
    {"discord", "Discord", T::meetingApplication, discordIDs, discordLinux},
    {"safari", "Safari", T::browser, safariIDs, {}},
    {"chrome", "Google Chrome", T::browser, chromeIDs, chromeLinux},
    {"edge", "Microsoft Edge", T::browser, edgeIDs, edgeLinux},
    {"firefox", "Firefox", T::browser, firefoxIDs, firefoxLinux},
    {"brave", "Brave Browser", T::browser, braveIDs, braveLinux},
    {"arc", "Arc", T::browser, arcIDs, {}},
}};

} // namespace

std::span<const MeetingApplicationCatalog::Entry> MeetingApplicationCatalog::entries() { return catalog; }

bool MeetingApplicationCatalog::matchesPrefix(std::string_view identifier, std::string_view prefix)
{
    if (!identifier.starts_with(prefix)) return false;
    // The "." test keeps "zoom" from claiming "zoomer", where identifier[4] is 'e'. The sizes are
    // compared first because with equal lengths that index would lie past the end.
    return identifier.size() == prefix.size() || identifier[prefix.size()] == '.';
}

bool MeetingApplicationCatalog::isOwnBundleID(std::string_view bundleID)
{
    return matchesPrefix(bundleID, ownBundleID);
}

const MeetingApplicationCatalog::Entry* MeetingApplicationCatalog::entry(std::string_view bundleID)
{
    // Only a shortcut: an empty identifier begins with none of the names in the table.
    if (bundleID.empty()) return nullptr;
    for (const auto& entry : catalog) {
        for (auto prefix : entry.bundlePrefixes)
            if (matchesPrefix(bundleID, prefix)) return &entry;
        for (auto name : entry.linuxNames)
            if (matchesPrefix(bundleID, name)) return &entry;
    }
    return nullptr;
}

MeetingSourceTier MeetingApplicationCatalog::tier(std::string_view bundleID)
{
    const Entry* known = entry(bundleID);
    return known ? known->tier : MeetingSourceTier::application;
}

std::optional<MeetingSource> MeetingApplicationCatalog::identify(const AudioProcessSnapshot& process)
{
    // Comes before the path lookup, so the product is left out even when its executable sits in a
    // bundle.
    if (isOwnBundleID(process.bundleID)) return std::nullopt;
    // The tier follows the identifier even where the path gives the key, so processes of one
    // bundle can differ in tier; classify keeps the lowest value.
    const MeetingSourceTier t = tier(process.bundleID);
    if (auto bundlePath = ProcessIdentity::applicationBundlePath(process.executablePath))
        return MeetingSource{"app:" + *bundlePath, ProcessIdentity::displayName(*bundlePath), t};
    // With neither a path nor an identifier there is nothing to build a key from.
    if (process.bundleID.empty()) return std::nullopt;
    // A known application by the catalogue's name ("Zoom", where the sound server reports the
    // binary's "zoom"); another by the name it gives the sound server; else by its identifier.
    std::string name;
    if (const Entry* known = entry(process.bundleID))
        name = known->displayName;
    else
        name = process.applicationName.empty() ? process.bundleID : process.applicationName;
    // The full identifier is the key, so "zoom" and "zoom.helper" would be two sources, both shown
    // as "Zoom". An identifier outside the table gets the service tier here; the application tier
    // is left to processes with a bundle path.
    return MeetingSource{"bundle:" + process.bundleID, std::move(name),
                         t == MeetingSourceTier::application ? MeetingSourceTier::service : t};
}

} // namespace vellumo
