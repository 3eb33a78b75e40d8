/*
 * Derives the age of the installation from a date stored on first use, and reports the first
 * transcript once.
 */
#include "analytics/InstallDate.h"

#include "analytics/Analytics.h"
#include "settings/SettingsStore.h"

namespace vellumo {

namespace {

std::int64_t wholeUnits(std::chrono::system_clock::duration interval, std::chrono::seconds unit)
{
    // Integer division truncates toward zero, also for a date in the future.
    return interval / std::chrono::duration_cast<std::chrono::system_clock::duration>(unit);
}

} // namespace

InstallDate::Time InstallDate::installedAt(SettingsStore& store, Time now)
{
    // The first call stores `now`, so that call yields an age of zero; later calls keep the stored
    // date.
    if (auto stored = store.date(installedAtKey)) return *stored;
    store.set(installedAtKey, now);
    return now;
}

// Must be asked before installedAt or either age method, since those store the date and turn the
// answer false.
bool InstallDate::isFirstLaunch(const SettingsStore& store) { return !store.value(installedAtKey).has_value(); }

std::int64_t InstallDate::daysSinceInstall(SettingsStore& store, Time now)
{
    // Counts full 24-hour spans, not calendar days: 47 hours give 1.
    return wholeUnits(now - installedAt(store, now), std::chrono::seconds(86400));
}

std::int64_t InstallDate::hoursSinceInstall(SettingsStore& store, Time now)
{
    return wholeUnits(now - installedAt(store, now), std::chrono::seconds(3600));
}

void InstallDate::recordFirstTranscript(SettingsStore& store, Time now)
{
    // Returning before the flag is set leaves the event available for a later transcript once
    // analytics is active.
    if (!Analytics::isActive()) return;
    if (store.boolean(firstTranscriptKey).value_or(false)) return;
    store.set(firstTranscriptKey, true);
    // Computed now, so the lambda captures a plain number and not the store.
    const std::int64_t hours = hoursSinceInstall(store, now);
    Analytics::capture(now, [hours] { return AnalyticsEvent(AnalyticsEvent::ActivationFirstTranscript{hours}); });
}

} // namespace vellumo
