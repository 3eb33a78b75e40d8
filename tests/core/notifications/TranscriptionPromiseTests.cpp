#include "notifications/TranscriptionPromise.h"
#include "settings/Settings.h"
#include "settings/SettingsStore.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

using namespace vellumo;
using namespace vellumo::test;

TEST(TranscriptionPromise, FollowsTheSettingsAndThePowerSource)
{
    struct Case {
        std::optional<bool> transcriptionEnabled;
        std::optional<bool> requiresPower;
        bool onMains;
        TranscriptionPromise promise;
        bool asksPower;
    } cases[] = {
        {false, true, false, TranscriptionPromise::notPromised, false},
        {false, std::nullopt, true, TranscriptionPromise::notPromised, false},
        {std::nullopt, std::nullopt, false, TranscriptionPromise::now, false}, // the defaults: on, off
        {true, false, false, TranscriptionPromise::now, false},
        {true, true, true, TranscriptionPromise::now, true},
        {std::nullopt, true, false, TranscriptionPromise::whenPluggedIn, true},
    };
    for (const auto& c : cases) {
        TempDir dir;
        SettingsStore store(dir / "settings.json");
        if (c.transcriptionEnabled) {
            store.set(Settings::Key::transcriptionEnabled, *c.transcriptionEnabled);
        }
        if (c.requiresPower) {
            store.set(Settings::Key::llmCorrectionRequiresPower, *c.requiresPower);
        }
        bool asked = false;
        const auto promise = TranscriptionPromises::current(store, [&] {
            asked = true;
            return c.onMains;
        });
        EXPECT_EQ(promise, c.promise);
        EXPECT_EQ(asked, c.asksPower);
    }
}
