/*
 * Runs TranscriptionPromises::current over a table of settings, power source and speech model
 * state. Each row checks the promise that comes back and whether the power source was asked for on
 * the way. A row gets a fresh store in its own temporary folder, so a setting it leaves out is
 * really unset and the default decides.
 */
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
        std::optional<bool> speechModelReady = std::nullopt; // none: not asked
    } cases[] = {
        {false, true, false, TranscriptionPromise::notPromised, false},
        {false, std::nullopt, true, TranscriptionPromise::notPromised, false},
        {std::nullopt, std::nullopt, false, TranscriptionPromise::now, false}, // the defaults: on, off
        {true, false, false, TranscriptionPromise::now, false},
        {true, true, true, TranscriptionPromise::now, true},
        {std::nullopt, true, false, TranscriptionPromise::whenPluggedIn, true},
        // Without the speech model nothing is transcribed yet, whatever the power source.
        {std::nullopt, std::nullopt, true, TranscriptionPromise::whenModelDownloaded, false, false},
        {std::nullopt, true, false, TranscriptionPromise::whenModelDownloaded, false, false},
        {false, std::nullopt, true, TranscriptionPromise::notPromised, false, false},
        {std::nullopt, true, false, TranscriptionPromise::whenPluggedIn, true, true},
        {std::nullopt, std::nullopt, true, TranscriptionPromise::now, false, true},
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
        std::function<bool()> modelReady;
        // Left empty when the row names no model state, as from a caller that has no model check;
        // the promise then rests on the settings and the power alone.
        if (c.speechModelReady) modelReady = [ready = *c.speechModelReady] { return ready; };
        const auto promise = TranscriptionPromises::current(
            store,
            [&] {
                // Power matters last: with transcription off, no power requirement or a missing
                // model the answer is settled without it, so asked must stay false.
                asked = true;
                return c.onMains;
            },
            modelReady);
        EXPECT_EQ(promise, c.promise);
        EXPECT_EQ(asked, c.asksPower);
    }
}
