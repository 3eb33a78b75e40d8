#include "downloads/DownloadPace.h"

#include "Strings.h"
#include "models/ModelSize.h"

#include <algorithm>
#include <cmath>

namespace vellumo {

void DownloadPace::add(std::chrono::nanoseconds at, double amount)
{
    if (!samples_.empty() && (amount < samples_.back().amount || at < samples_.back().at)) samples_.clear();
    samples_.push_back({at, amount});
    while (samples_.size() > 2 && at - samples_.front().at > window) samples_.pop_front();
}

std::optional<double> DownloadPace::perSecond() const
{
    if (samples_.size() < 2) return std::nullopt;
    const auto span = samples_.back().at - samples_.front().at;
    if (span < std::chrono::milliseconds(250)) return std::nullopt;
    const double seconds = std::chrono::duration<double>(span).count();
    return (samples_.back().amount - samples_.front().amount) / seconds;
}

std::optional<std::int64_t> DownloadPace::secondsLeft(double total) const
{
    const auto rate = perSecond();
    if (!rate || *rate <= 0 || samples_.empty()) return std::nullopt;
    const double left = std::max(0.0, total - samples_.back().amount);
    return static_cast<std::int64_t>(std::ceil(left / *rate));
}

std::string downloadSpeedText(double bytesPerSecond, const std::string& locale)
{
    const auto bytes = static_cast<std::int64_t>(std::llround(std::max(0.0, bytesPerSecond)));
    // Below a megabyte a second the size text would read "0 MB": slow links count kilobytes.
    if (bytes < 1'000'000)
        return Strings::format("modelDownload.speedKilobytes", "A slow model download's rate, in whole kilobytes a second.",
                               {static_cast<long long>(std::max<std::int64_t>(1, bytes / 1000))});
    return Strings::format("modelDownload.speed", "A model download's rate; the argument is a size such as 12 MB.",
                           {ModelSize::label(bytes, locale)});
}

std::string downloadTimeLeftText(std::int64_t seconds)
{
    if (seconds < 60)
        return Strings::plural("modelDownload.secondsLeft", "Time a model download has left, in seconds.",
                               std::max<std::int64_t>(seconds, 1));
    const std::int64_t minutes = (seconds + 59) / 60;
    if (minutes < 60)
        return Strings::plural("modelDownload.minutesLeft", "Time a model download has left, in minutes.", minutes);
    return Strings::plural("modelDownload.hoursLeft", "Time a model download has left, in whole hours.", (minutes + 59) / 60);
}

std::string downloadPaceText(std::optional<double> bytesPerSecond, std::optional<std::int64_t> secondsLeft,
                             const std::string& locale)
{
    if (!bytesPerSecond) return {};
    if (!secondsLeft) return downloadSpeedText(*bytesPerSecond, locale);
    return Strings::format("modelDownload.pace", "A model download's rate, then the time it has left.",
                           {downloadSpeedText(*bytesPerSecond, locale), downloadTimeLeftText(*secondsLeft)});
}

std::string downloadPausedText(std::int64_t arrivedBytes, const std::string& locale)
{
    return Strings::format("modelDownload.paused", "Status of a paused model download; the argument is how much arrived.",
                           {ModelSize::label(std::max<std::int64_t>(1, arrivedBytes), locale)});
}

} // namespace vellumo
