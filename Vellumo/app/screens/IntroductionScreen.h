#pragma once

#include "onboarding/IntroductionPresentation.h"

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class QQmlEngine;
class QQuickWindow;

namespace vellumo {

class AppController;
class IntroductionModel;
class IntroductionViewModel;
struct ModelCatalogs;
class TranscriptionEngine;

// The first-run introduction in the window: its model over the controller's first-run
// state, permission and download models and the Helper link, its view model installed in
// the engine, and its view placed in the window's introduction slot.
class IntroductionScreen : public QObject {
public:
    struct Links {
        // The desktop's settings for a permission.
        std::function<void(PermissionKind)> openPermissionSettings;
        // The desktop's startup applications.
        std::function<void()> openLoginItems;
        // Opens a web page (the Helper's download page).
        std::function<void(const std::string& url)> openURL;
    };

    IntroductionScreen(std::shared_ptr<AppController> controller, Links links);
    ~IntroductionScreen() override;

    void install(QQmlEngine& engine);
    void place(QQmlEngine& engine, QQuickWindow& window);

    // A model source for the desktop tests, named by VELLUMO_TEST_MODEL_SOURCE: a JSON file
    // giving, per model key id, the address, byte size and SHA-256 of a small stand-in file.
    // Keys it does not name fail at once. None without the variable.
    // An entry may say `"engine": "whisper"` (with "model", its name in transcripts, and
    // "voice_activity", the address, size and SHA-256 of the voice-activity file): its file is
    // then a whisper model, fetched with that file into the key's folder.
    static std::optional<ModelCatalogs> testModelSource();
    // Transcribes with the whisper model the test source serves for the engine setting's key;
    // none without such an entry.
    static std::function<std::shared_ptr<TranscriptionEngine>()> testTranscriptionEngine();

private:
    void refresh();

    std::shared_ptr<AppController> controller_;
    Links links_;
    std::unique_ptr<IntroductionModel> model_;
    std::unique_ptr<IntroductionViewModel> view_;
    QTimer helperPoll_;
    bool refreshQueued_ = false;
    // Counts the model-choice screen's comings and goings, so a late first fetch knows it was left.
    std::uint64_t helperScreenShowing_ = 0;
};

} // namespace vellumo
