#include "transcription/UnavailableSpeechEngine.h"

#include "foundation/FileSystem.h"

#include <system_error>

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

std::future<void> UnavailableModelCatalog::download(ModelProgressHandler, std::shared_ptr<const DownloadCancellation>)
{
    return failed<void>(std::make_exception_ptr(EngineUnavailable(engine_)));
}

void UnavailableModelCatalog::remove()
{
    if (auto error = FileSystem::current().removeAll(folder_); error && error != std::errc::no_such_file_or_directory)
        throw std::system_error(error, "removing " + folder_.filename().string());
}

} // namespace vellumo
