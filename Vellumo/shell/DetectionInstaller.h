#pragma once

namespace vellumo {

class AppController;

// Builds meeting detection: the worker that carries its commands, the adapter and sink
// that log its diagnostics, and the engine over the sound server's clients; sets its first state.
struct DetectionInstaller {
    static bool commands(AppController& app);
    static bool recordAdapter(AppController& app);
    static bool diagnostics(AppController& app);
    static bool engine(AppController& app);
    static bool startWorker(AppController& app);
    static bool startFirstState(AppController& app);
};

} // namespace vellumo
