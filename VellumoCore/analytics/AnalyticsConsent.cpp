#include "analytics/AnalyticsConsent.h"

#include "settings/SettingsStore.h"

namespace vellumo {

bool AnalyticsConsent::isEnabled(const SettingsStore& store) { return store.boolean(enabledKey).value_or(true); }

void AnalyticsConsent::setEnabled(bool enabled, SettingsStore& store) { store.set(enabledKey, enabled); }

Uuid AnalyticsConsent::anonymousID(SettingsStore& store)
{
    if (auto text = store.string(anonymousIDKey))
        if (auto parsed = Uuid::parse(*text)) return *parsed;
    Uuid fresh = Uuid::random();
    store.set(anonymousIDKey, fresh.text());
    return fresh;
}

void AnalyticsConsent::resetAnonymousID(SettingsStore& store) { store.remove(anonymousIDKey); }

bool AnalyticsConsent::installIfEnabled(Analytics::Sinks sinks, const SettingsStore& store)
{
    if (!isEnabled(store)) return false;
    Analytics::install(std::move(sinks));
    return true;
}

} // namespace vellumo
