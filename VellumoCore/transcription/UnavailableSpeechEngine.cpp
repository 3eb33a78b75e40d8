#include "transcription/UnavailableSpeechEngine.h"

namespace vellumo {

namespace {

template <typename T>
std::future<T> failed(std::exception_ptr error)
{
    std::promise<T> promise;
    promise.set_exception(std::move(error));
    return promise.get_future();
}

} // namespace

std::future<void> UnavailableSpeechEngine::prepare(ModelProgressHandler)
{
    return failed<void>(std::make_exception_ptr(EngineUnavailable(name_)));
}

std::future<TranscriptionResult> UnavailableSpeechEngine::transcribe(const std::filesystem::path&, std::vector<double>,
                                                                     std::optional<std::string>,
                                                                     std::function<void(double)>)
{
    return failed<TranscriptionResult>(std::make_exception_ptr(EngineUnavailable(name_)));
}

std::future<void> UnavailableSpeechEngine::release()
{
    std::promise<void> done;
    done.set_value();
    return done.get_future();
}

} // namespace vellumo
