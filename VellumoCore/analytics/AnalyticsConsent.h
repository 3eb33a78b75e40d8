#pragma once

#include "analytics/Analytics.h"
#include "analytics/Uuid.h"

namespace vellumo {

class SettingsStore;

// The user's consent to analytics and this installation's anonymous identifier,
// both kept in the settings store.
struct AnalyticsConsent {
    static constexpr const char* enabledKey = "analyticsEnabled";
    static constexpr const char* anonymousIDKey = "analytics.anonymousID";

    // Missing, or not a boolean: enabled.
    static bool isEnabled(const SettingsStore& store);
    // Only stores the choice; installs, resets or flushes nothing.
    static void setEnabled(bool enabled, SettingsStore& store);
    // The stored identifier, or a new one stored in place of a missing or malformed one.
    static Uuid anonymousID(SettingsStore& store);
    static void resetAnonymousID(SettingsStore& store);
    // Installs the sinks when consent is on; returns whether it did.
    static bool installIfEnabled(Analytics::Sinks sinks, const SettingsStore& store);
};

} // namespace vellumo
