#include "transcription/WhisperEngine.h"

#include "activity/PercentGate.h"
#include "downloads/DownloadCancellation.h"
#include "log/PipelineLog.h"
#include "audio/AudioSamples.h"
#include "transcription/CreditLineFilter.h"
#include "transcription/QuietestPoint.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace vellumo {

namespace {

constexpr double sampleRate = 16000;

void logInfo(const std::optional<std::string>& session, PipelinePrivacy privacy, std::string message)
{
    PipelineLog::log(PipelineStage::transcription, PipelineSeverity::info, session, privacy, std::move(message));
}

// How a track's time was spent (seconds), for its summary line.
std::string timesText(double reading, const inference::WhisperRunTimes& times)
{
    return fmt::format("reading {:.3f}s, voice activity {:.3f}s, mel {:.3f}s, encoder {:.3f}s, decoder {:.3f}s in {} "
                       "window(s)",
                       reading, times.voiceActivity, times.mel, times.encoder, times.decoder, times.windows);
}

// A future holding the exception in flight.
template <typename Result>
std::future<Result> failedFuture()
{
    std::promise<Result> failed;
    failed.set_exception(std::current_exception());
    return failed.get_future();
}

} // namespace

WhisperEngine::WhisperEngine(WhisperModel model, std::optional<WhisperModelCatalog> catalog)
    : whisperModel_(model), catalog_(catalog ? std::move(*catalog) : WhisperModelCatalog(std::move(model)))
{
}

WhisperEngine::WhisperEngine(WhisperModel model, DecodeOverride decode)
    : whisperModel_(model), catalog_(std::move(model)), decodeOverride_(std::move(decode))
{
}

WhisperEngine::WhisperEngine(WhisperModel model, std::shared_ptr<WhisperContext> context)
    : whisperModel_(model), catalog_(std::move(model)), context_(std::move(context))
{
}

WhisperEngine::~WhisperEngine()
{
    std::shared_ptr<DownloadCancellation> download;
    {
        std::lock_guard lock(mutex_);
        download = download_;
    }
    // A download under way would otherwise keep the executor (and this destructor) busy for minutes.
    if (download) download->cancel();
    release();
}

std::unique_ptr<WhisperEngine> WhisperEngine::makeLiveDraftEngine()
{
    return std::make_unique<WhisperEngine>(WhisperModel::largeV3Turbo());
}

std::future<void> WhisperEngine::prepare(ModelProgressHandler progress)
{
    return work_.submit([this, progress = std::move(progress)] { prepareNow(progress); });
}

void WhisperEngine::prepareNow(const ModelProgressHandler& progress)
{
    std::shared_ptr<DownloadCancellation> cancellation;
    {
        std::lock_guard lock(mutex_);
        if (context_ || decodeOverride_) return;
        cancellation = download_ = std::make_shared<DownloadCancellation>();
    }
    if (catalog_.state().isAbsent()) {
        PercentGate gate;
        catalog_.downloadNow(
            [&](const ModelDownloadProgress& report) {
                if (progress) progress(report);
                if (gate.shouldReport(report.fraction))
                    logInfo(std::nullopt, PipelinePrivacy::safe,
                            fmt::format("whisper models: {} {}%", report.label,
                                        static_cast<int>(report.fraction * 100)));
            },
            cancellation);
    }
    const auto folder = catalog_.cacheDirectory();
    auto context = WhisperContext::load(folder / whisperModel_.weights.name,
                                        folder / WhisperModelCatalog::voiceActivityFile().name);
    std::lock_guard lock(mutex_);
    context_ = std::move(context);
}

std::shared_ptr<WhisperContext> WhisperEngine::loadedContext() const
{
    std::lock_guard lock(mutex_);
    if (!context_) throw EngineError();
    return context_;
}

std::function<WhisperOutput()> WhisperEngine::queueDecode(std::vector<float> samples, int maxWindows) const
{
    if (decodeOverride_) {
        return [decode = decodeOverride_, samples = std::move(samples)] { return decode(samples); };
    }
    auto decode = std::make_shared<WhisperContext::Decode>(loadedContext()->decode(std::move(samples), maxWindows));
    return [decode] { return decode->result.get(); };
}

WhisperOutput WhisperEngine::decodeCancellable(std::vector<float> samples, const CancellationToken& cancellation) const
{
    if (decodeOverride_) return decodeOverride_(samples);
    auto decode = loadedContext()->decode(std::move(samples));
    // The context polls the decode's flag between its steps, so raising it ends a long piece early.
    while (decode.result.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready) {
        if (cancellation.isCancelled()) {
            decode.cancel();
            break;
        }
    }
    try {
        return decode.result.get();
    } catch (const DecodeCancelled&) {
        cancellation.check();
        throw;
    }
}

WhisperEngine::PieceResult WhisperEngine::finishPiece(const WhisperOutput& output, const std::string& label,
                                                      const std::optional<std::string>& session, double offset) const
{
    PieceResult piece;
    for (auto segment : output.transcriptionResult().segments) {
        if (CreditLineFilter::isCreditLine(segment.text)) {
            ++piece.dropped;
            const auto where = fmt::format("whisper {}: dropped credit line at {:.1f}s", label, offset + segment.start);
            logInfo(session, PipelinePrivacy::safe, where);
            logInfo(session, PipelinePrivacy::sensitive, where + ": " + segment.text);
            continue;
        }
        segment.start += offset;
        segment.end += offset;
        piece.result.segments.push_back(std::move(segment));
    }
    if (!piece.result.segments.empty()) piece.result.language = output.language;
    if (output.decodedUntil) piece.decodedUntil = offset + static_cast<double>(*output.decodedUntil) / sampleRate;
    return piece;
}

std::future<TranscriptionResult> WhisperEngine::transcribe(std::vector<float> piece, std::string label,
                                                           std::optional<std::string> session, double startingAt)
{
    std::function<WhisperOutput()> decoded;
    try {
        decoded = queueDecode(std::move(piece));
    } catch (...) {
        return failedFuture<TranscriptionResult>();
    }
    return pieces_.submit([this, decoded = std::move(decoded), label = std::move(label), session = std::move(session),
                           startingAt] { return finishPiece(decoded(), label, session, startingAt).result; });
}

std::future<PieceTranscribing::FirstWindow> WhisperEngine::transcribeFirstWindow(std::vector<float> piece,
                                                                                 std::string label,
                                                                                 std::optional<std::string> session,
                                                                                 double startingAt)
{
    std::function<WhisperOutput()> decoded;
    try {
        decoded = queueDecode(std::move(piece), 1);
    } catch (...) {
        return failedFuture<FirstWindow>();
    }
    return pieces_.submit([this, decoded = std::move(decoded), label = std::move(label), session = std::move(session),
                           startingAt] {
        auto done = finishPiece(decoded(), label, session, startingAt);
        return FirstWindow{std::move(done.result), done.decodedUntil};
    });
}

std::future<TranscriptionResult> WhisperEngine::transcribe(const std::filesystem::path& file,
                                                           std::vector<double> changePoints,
                                                           std::optional<std::string> session,
                                                           std::function<void(double)> progress,
                                                           CancellationToken cancellation)
{
    return work_.submit([this, file, changePoints = std::move(changePoints), session = std::move(session),
                         progress = std::move(progress), cancellation = std::move(cancellation)] {
        return transcribeNow(file, changePoints, session, progress, cancellation);
    });
}

TranscriptionResult WhisperEngine::transcribeNow(const std::filesystem::path& file,
                                                 const std::vector<double>& changePoints,
                                                 const std::optional<std::string>& session,
                                                 const std::function<void(double)>& progress,
                                                 const CancellationToken& cancellation)
{
    {
        std::lock_guard lock(mutex_);
        if (!context_ && !decodeOverride_) throw EngineError();
    }
    const auto readStart = std::chrono::steady_clock::now();
    const auto samples = AudioSamples::read(file);
    const double reading = std::chrono::duration<double>(std::chrono::steady_clock::now() - readStart).count();
    const auto count = static_cast<std::int64_t>(samples.size());
    std::vector<std::int64_t> hints;
    for (double point : changePoints)
        if (std::isfinite(point)) hints.push_back(static_cast<std::int64_t>(point * sampleRate));
    const auto pieces = planPieces(samples, count, pieceLength, pieceTolerance, std::move(hints));

    const std::string label = file.filename().string();
    TranscriptionResult result;
    int dropped = 0;
    inference::WhisperRunTimes times;
    for (const auto& piece : pieces) {
        cancellation.check();
        std::vector<float> part(samples.begin() + piece.start, samples.begin() + piece.end);
        const WhisperOutput output = decodeCancellable(std::move(part), cancellation);
        // A piece that finished as the cancel came in is not taken: the result would be partial.
        cancellation.check();
        times += output.times;
        auto done = finishPiece(output, label, session, static_cast<double>(piece.start) / sampleRate);
        for (auto& segment : done.result.segments) result.segments.push_back(std::move(segment));
        dropped += done.dropped;
        if (!result.language) result.language = done.result.language;
        if (progress) progress(static_cast<double>(piece.end) / static_cast<double>(count));
    }
    const double lastEnd = result.segments.empty() ? 0.0 : result.segments.back().end;
    logInfo(session, PipelinePrivacy::safe,
            fmt::format("whisper {}: {} span(s), {} segment(s), {} credit line(s) dropped, last segment ends at "
                        "{:.1f}s of {:.1f}s; {}",
                        label, pieces.size(), result.segments.size(), dropped, lastEnd,
                        static_cast<double>(count) / sampleRate, timesText(reading, times)));
    return result;
}

std::future<void> WhisperEngine::release()
{
    std::shared_ptr<WhisperContext> context;
    {
        std::lock_guard lock(mutex_);
        context = std::move(context_);
    }
    if (context) context->flag().raise();
    std::promise<void> done;
    done.set_value();
    return done.get_future();
}

std::vector<WhisperEngine::Piece> WhisperEngine::planPieces(const std::vector<float>& samples, std::int64_t count,
                                                            std::int64_t length, std::int64_t tolerance,
                                                            std::vector<std::int64_t> hints)
{
    std::vector<Piece> pieces;
    if (count <= 0) return pieces;
    if (count <= length + tolerance) return {{0, count}};
    std::sort(hints.begin(), hints.end());
    std::int64_t start = 0;
    for (;;) {
        const std::int64_t target = start + length;
        const std::int64_t lo = std::max(target - tolerance, start + 1);
        const std::int64_t hi = std::min(target + tolerance, count);
        std::optional<std::int64_t> cut;
        for (auto hint : hints) {
            if (hint < lo || hint >= hi) continue;
            // Sorted, so on a tie the earlier hint is kept.
            if (!cut || std::llabs(hint - target) < std::llabs(*cut - target)) cut = hint;
        }
        if (!cut) cut = std::clamp(quietestPoint(samples, lo, hi), lo, hi - 1);
        pieces.push_back({start, *cut});
        if (count - *cut <= length + tolerance) {
            start = *cut;
            break;
        }
        start = *cut;
    }
    pieces.push_back({start, count});
    return pieces;
}

} // namespace vellumo
