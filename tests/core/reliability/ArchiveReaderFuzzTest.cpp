// A bounded random-input loop over every reader of the archive's JSON files and over
// the model-file header reader. Seeds are files of the kinds the tests write; each
// input is a seed with a few random mutations. VELLUMO_FUZZ_RUNS sets the inputs per
// reader (a short run by default), VELLUMO_FUZZ_SEED the random seed, VELLUMO_FUZZ_READERS
// the readers to run.
#include "activity/PaceBaselines.h"
#include "audio/MeetingTracks.h"
#include "audio/PeakCache.h"
#include "foundation/FileSystem.h"
#include "foundation/Json.h"
#include "inference/formats/GgmlFile.h"
#include "log/PipelineLog.h"
#include "inference/whisper/WhisperModelFile.h"
#include "search/EmbeddingManifest.h"
#include "sessions/MeetingFile.h"
#include "sessions/MeetingGroup.h"
#include "sessions/Session.h"
#include "sessions/SessionMeta.h"
#include "sessions/Transcript.h"
#include "sessions/TranscriptEdits.h"
#include "settings/SettingsStore.h"
#include "speakers/Bindings.h"
#include "speakers/SessionSpeakers.h"
#include "speakers/SpeakerRecord.h"
#include "summaries/CorrectedTranscript.h"
#include "summaries/MeetingSummary.h"
#include "summaries/SummaryEdits.h"
#include "transcription/LiveTranscriptFile.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <random>
#include <string_view>

namespace vellumo::test {
namespace {

namespace fs = std::filesystem;

// A value that is not a number parses as 0, and then each reader gets only its unmodified seeds.
std::size_t runsPerReader()
{
    const char* text = std::getenv("VELLUMO_FUZZ_RUNS");
    return text ? std::strtoull(text, nullptr, 10) : 300;
}

// Only the readers named in VELLUMO_FUZZ_READERS, separated by commas (all when unset).
bool chosen(const char* reader)
{
    const char* filter = std::getenv("VELLUMO_FUZZ_READERS");
    if (!filter) return true;
    // The commas around both sides make the match cover whole names, so "summary" does not also
    // select "summary edits". Spaces count as part of a name. A variable that is set but empty
    // selects no reader, unlike an unset one.
    const std::string list = std::string(",") + filter + ",";
    return list.find(std::string(",") + reader + ",") != std::string::npos;
}

class DiscardingLogTarget : public PipelineLogTarget {
public:
    // Keeps nothing of the record, so this target does not grow with the number of runs.
    void write(const PipelineLogRecord&) override {}
};

// Replacing a file without fsync: the loop tests readers, not the disk.
class UnsyncedFileSystem : public RealFileSystem {
public:
    std::error_code writeFileAtomically(const std::filesystem::path& path, std::string_view contents) override
    {
        // Forwards to the plain write and returns its error code, so callers still learn of a
        // failed write. The folder-based override below does the same.
        return writeFile(path, contents);
    }
    std::error_code writeFileAtomicallyIn(const FolderDescriptor& folder, std::string_view name, std::string_view contents) override
    {
        return writeFileIn(folder, name, contents);
    }
};

// The fixed default makes ordinary runs repeat the same inputs, so a failure can be reproduced by
// running again.
std::uint64_t randomSeed()
{
    const char* text = std::getenv("VELLUMO_FUZZ_SEED");
    return text ? std::strtoull(text, nullptr, 10) : 20261214;
}

// Turns valid files into damaged ones. All calls draw from a single random stream, so an input
// depends on the seed and on every draw made before it.
class Mutator {
public:
    explicit Mutator(std::uint64_t seed) : random_(seed) {}

    // Needs at least one seed: for an empty list below() gives 0, and index 0 would not exist. The
    // seeds are left unchanged, since the work is done on a copy.
    std::string mutate(const std::vector<std::string>& seeds)
    {
        std::string input = seeds[below(seeds.size())];
        // One to eight changes are stacked on one input, each working on the result of the one
        // before. The input may become empty on the way, which is why the cases below check for
        // it.
        const std::size_t steps = 1 + below(8);
        for (std::size_t step = 0; step < steps; ++step) {
            // An insertion point may equal the size, which appends. It is drawn before the switch
            // and stays valid because each case changes the input at most once.
            const std::size_t at = input.empty() ? 0 : below(input.size() + 1);
            switch (below(9)) {
            case 0:
                // Flips a single bit, a small change that often leaves the text nearly valid: bit
                // 0 turns the digit "0" into "1".
                if (!input.empty()) input[below(input.size())] ^= static_cast<char>(1u << below(8));
                break;
            case 1:
                if (!input.empty()) input[below(input.size())] = static_cast<char>(below(256));
                break;
            case 2: input.insert(at, 1, static_cast<char>(below(256))); break;
            case 3:
                // Removes up to 16 bytes. erase stops at the end of the string, so the length
                // needs no check.
                if (!input.empty()) input.erase(below(input.size()), 1 + below(16));
                break;
            case 4: input.insert(at, tokens[below(std::size(tokens))]); break;
            case 5: {
                // Another seed's piece spliced in.
                const std::string& other = seeds[below(seeds.size())];
                if (!other.empty()) {
                    const std::size_t from = below(other.size());
                    // Copies 1 to 64 bytes, or fewer near the end of the seed. A reader with one
                    // seed gets a piece of that same seed.
                    input.insert(at, other.substr(from, 1 + below(64)));
                }
                break;
            }
            case 6:
                // Cuts the input to a length from 0 to size - 1, so it always gets shorter, as a
                // file whose writing was broken off would.
                if (!input.empty()) input.resize(below(input.size()));
                break;
            case 7: {
                // A 32-bit field of a binary header set to an extreme.
                if (input.size() >= 4) {
                    const std::uint32_t values[] = {0, 1, 0x7fffffff, 0x80000000, 0xffffffff, 65536, 1024};
                    const std::uint32_t value = values[below(std::size(values))];
                    // The last possible start is size - 4, so the four bytes always fit: with 10
                    // bytes the start is 0 to 6. memcpy also allows offsets that are not aligned
                    // for a 32-bit value.
                    std::memcpy(input.data() + below(input.size() - 3), &value, 4);
                }
                break;
            }
            default:
                // Repeats a piece of the input inside itself, such as a key or a list element. The
                // limit of 65536 bytes stops this case from enlarging an input that is already
                // big. substr makes a copy first, so the string is not read while it is being
                // changed.
                if (!input.empty() && input.size() < (1u << 16)) {
                    const std::size_t from = below(input.size());
                    input.insert(at, input.substr(from, 1 + below(32)));
                }
                break;
            }
        }
        return input;
    }

private:
    // Gives a number from 0 to n - 1, and 0 for n = 0 to avoid dividing by zero. Callers that use
    // the result as an index must therefore rule out an empty container themselves.
    std::size_t below(std::size_t n) { return n == 0 ? 0 : static_cast<std::size_t>(random_() % n); }

    // Pieces that random bytes would rarely form: stray JSON punctuation, numbers beyond a double
    // or a 64-bit integer (18446744073709551616 is one more than the largest unsigned value), a
    // lone surrogate, a byte that is not valid UTF-8, and deep nesting. The years 2262 and 1677
    // lie at the edges of what 64-bit nanoseconds around 1970 can hold.
    static constexpr const char* tokens[] = {
        "[", "]", "{", "}", "\"", ",", ":", "null", "true", "-1", "0", "1e999", "-1e999", "1e18", "-9223372036854775808",
        "18446744073709551616", "0.5", "\"\\ud800\"", "\"\\u0000\"", "\"\xff\"", "{\"$date\":\"9999-12-31T00:00:00Z\"}",
        "\"2262-04-12T00:00:00Z\"", "\"1677-01-01T00:00:00Z\"", "[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[["};
    std::mt19937_64 random_;
};

// Pairs one reader with the valid inputs to start from. The read function must catch the errors
// its reader is meant to throw, because any exception that leaves it fails the test.
struct Reader {
    const char* name;
    std::vector<std::string> seeds;
    std::function<void(const std::string&)> read;
};

// Builds a small model file in memory: a header followed by three tensor records of different
// types and shapes. The sizes are tiny so that mutations often hit the header and record fields
// and not just tensor data.
std::string whisperHeaderSeed()
{
    using namespace inference;
    WhisperHyperParameters hp;
    hp.vocabularySize = 8;
    hp.audioContext = 4;
    hp.audioState = 8;
    hp.audioHeads = 2;
    hp.audioLayers = 1;
    hp.textContext = 4;
    hp.textState = 8;
    hp.textHeads = 2;
    hp.textLayers = 1;
    hp.melBins = 4;
    hp.fileType = 1;
    std::vector<std::uint8_t> bytes;
    appendWhisperHeader(bytes, hp, 8, std::vector<float>(32, 0.5f), {"a", "b", "c", "<|endoftext|>"});
    // The records receive a bare pointer without a length, so this buffer must cover the largest
    // tensor. The shapes need 64, 4 * 2 * 2 * 2 = 32 and 32 * 2 = 64 values. Raise the 64 before
    // enlarging a shape.
    const std::vector<float> values(64, 0.25f);
    appendTensorRecord(bytes, "decoder.ln.weight", DType::F16, {64}, values.data());
    appendTensorRecord(bytes, "decoder.w", DType::F32, {4, 2, 2, 2}, values.data());
    // Q8_0 stores values in blocks of 32, so the first dimension has to be a multiple of 32.
    appendTensorRecord(bytes, "decoder.q", DType::Q8_0, {32, 2}, values.data());
    // Built from iterators and not from a C string, because the bytes contain zeros that would end
    // the text early.
    return {bytes.begin(), bytes.end()};
}

// Results are ignored throughout: a reader may accept or refuse an input, but it must return or
// throw its own error type. The valid samples come first, then the table of readers, then the loop
// that feeds each of them its seeds and their mutations.
TEST(ArchiveReaderFuzz, RandomInputsNeverCrashHangOrExhaustMemory)
{
    TempDir dir;
    const fs::path folder = dir / "2025.03.12-1400";
    fs::create_directories(folder);
    // Overwrites one file in the shared meeting folder. Nothing here empties that folder between
    // readers, so a later reader can also find the last input an earlier one was given.
    auto put = [&](const char* name, const std::string& bytes) { writeText(folder / name, bytes); };

    const std::string meta = R"({"id":"mtg_1","started":"2025-03-12T14:00:00Z","ended":"2025-03-12T15:00:00Z",)"
                             R"("duration_seconds":3600,"files":{"mic":"mic.opus","system":"system.opus"},)"
                             R"("start_offset_ms":{"mic":0,"system":412}})";
    // Spliced as raw text into the transcript, corrected transcript and live samples, so it must
    // remain one complete JSON object. The accented letter takes two bytes in UTF-8, which gives
    // mutations a character to split.
    const std::string line = R"({"speaker":"me","start_ms":0,"end_ms":4000,"text":"Welcome to the Café","confidence":0.5})";
    const std::string transcript = R"({"engine":"whisper-cpp","model":"large-v3","created_at":"2025-03-12T15:05:00Z",)"
                                   R"("languages":{"me":"en"},"diarizer":"pyannote","segments":[)" + line + "," + line + "]}";
    const std::string edits = R"({"edited_from":"2025-03-12T15:05:00Z","segment_count":2,"lines":{"1":{"text":"Thanks","speaker":"Ann"}},)"
                              R"("labels":{"me":"Kim"}})";
    const std::string corrected = R"({"model":"gemma","task":"review-v2","base_model":"gemma-base","created_at":"2025-03-12T15:07:00Z",)"
                                  R"("failed_windows":0,"segments":[)" + line + "]}";
    const std::string summary = R"({"model":"gemma","task":"summary-v3","base_model":"gemma-base","source":"corrected",)"
                                R"("source_segments":3,"created_at":"2025-03-12T15:10:00Z","title":"Café planning","summary":"We planned.",)"
                                R"("topics":["Budget"],"highlights":[1],"questions":["Who?"],"decisions":["Ship"],)"
                                R"("actions":[{"text":"Send notes","owner":"Ann"}],"group_id":"grp","chunks":2,"failed_chunks":0})";
    const std::string summaryEdits = R"({"edited_from":"2025-03-12T15:10:00Z","topics":["Edited","Risks"],"highlights":[2,0]})";
    const std::string speakers = R"({"diarizer":"pyannote","labels":{"me":{"track":"mic","speech_seconds":8.0},)"
                                 R"("S1":{"track":"system","speech_seconds":35.0,"space":"emb256","vector":"AACAPwAAAAA="}}})";
    const std::string bindings = R"({"labels":{"S1":{"speaker_id":"spkr_known","method":"manual","score":0.8,"bound_at":"2025-03-12T16:00:00Z"}}})";
    const std::string person = R"({"id":"spkr_known","name":"Greta","picture":"greta.png","is_self":false,"state":"named",)"
                               R"("created_at":"2025-01-01T00:00:00Z","updated_at":"2025-01-01T00:00:00Z"})";
    const std::string embeddings = R"({"model":"embeddinggemma-300m-4bit-mlx","dimensions":2,"variant":"original","window_ms":30000,)"
                                   R"("source":{"size":1,"mtime":1.0},"created_at":"2025-03-12T15:05:00Z",)"
                                   R"("chunks":[{"start_ms":0,"end_ms":30000,"first_segment":0,"last_segment":1,"vector":"AACAPwAAAAA="}]})";
    const std::string groups = R"({"version":1,"groups":[{"id":"grp_1","name":"Weekly","created_at":"2025-01-01T00:00:00Z"}]})";
    const std::string meeting = R"({"title":"My title","group_id":"grp_user"})";
    // Mixes plain values with tagged ones such as $date and $data. The key "t" must stay, as it is
    // the one the settings reader asks for.
    const std::string settings = R"({"a":true,"n":5,"d":0.5,"s":"text","t":{"$date":"2025-03-12T14:05:09.250Z"},)"
                                 R"("b":{"$data":"AAEC"},"x":{"$double":"nan"},"pace.baselines":"{}"})";
    const std::string peaks = R"({"version":1,"barCount":4,"heights":[0.1,0.5,1.0,0.0],"tracks":[]})";
    const std::string live = R"({"state":"recording","segments":[)" + line + "]}";
    const std::string pace = R"({"baselines":{"transcribe":{"secondsPerAudioSecond":0.2,"samples":3}}})";

    // The lambdas for files on disk capture dir, folder and put by reference, so this table must
    // not outlive the test body. The "json" entry has three seeds, which lets splicing mix
    // different kinds of document.
    std::vector<Reader> readers = {
        {"json", {transcript, meta, summary}, [](const std::string& s) { (void)parseJson(s); }},
        {"transcript", {transcript}, [](const std::string& s) { (void)Transcript::decode(s); }},
        {"transcript edits", {edits}, [](const std::string& s) { (void)TranscriptEdits::decode(s); }},
        {"corrected transcript", {corrected}, [](const std::string& s) { (void)CorrectedTranscript::decode(s); }},
        {"summary", {summary}, [](const std::string& s) { (void)MeetingSummary::decode(s); }},
        {"summary edits", {summaryEdits}, [](const std::string& s) { (void)SummaryEdits::decode(s); }},
        {"speakers", {speakers}, [](const std::string& s) { (void)SessionSpeakers::decode(s); }},
        {"bindings", {bindings}, [](const std::string& s) { (void)Bindings::decode(s); }},
        {"person", {person}, [](const std::string& s) { (void)SpeakerRecord::decode(s); }},
        {"groups", {groups}, [](const std::string& s) { (void)MeetingGroupFile::decode(s); }},
        {"live transcript", {live}, [](const std::string& s) { (void)LiveTranscriptFile::decode(s); }},
        {"pace baselines", {pace}, [](const std::string& s) { (void)PaceBaselines::decode(s); }},
        {"embeddings", {embeddings},
         [](const std::string& s) {
             // Only the manifest's own Problem counts as a refusal. Anything else it throws gets
             // through and fails the test.
             try {
                 (void)EmbeddingManifest::parse(s);
             } catch (const EmbeddingManifest::Problem&) {
             }
         }},
        {"meta.json", {meta},
         [&](const std::string& s) {
             // These readers take a folder and not text, so the input has to be on disk first. All
             // of them then see the same damaged file.
             put("meta.json", s);
             try {
                 (void)SessionMeta::read(folder);
             } catch (const SessionMeta::MetaError&) {
             }
             (void)MeetingAudioManifest::tracks(folder);
             (void)Session::initFromFolder(folder);
             // Accepts any standard exception, a wider net than for SessionMeta::read above, which
             // may throw only MetaError.
             try {
                 (void)SessionMeta::ensureMeetingID(folder);
             } catch (const std::exception&) {
             }
         }},
        {"meeting.json", {meeting},
         [&](const std::string& s) {
             put("meeting.json", s);
             (void)MeetingFile::read(folder);
         }},
        {"settings.json", {settings},
         [&](const std::string& s) {
             const fs::path settingsFolder = dir / "settings";
             // Starts from an empty folder each time, so the store loads this input alone and
             // nothing left over from the previous one.
             fs::remove_all(settingsFolder);
             fs::create_directories(settingsFolder);
             writeText(settingsFolder / "settings.json", s);
             SettingsStore store(settingsFolder / "settings.json");
             (void)store.value("t");
         }},
        {"peak cache", {peaks},
         [&](const std::string& s) {
             // The cache is made for 4 bars, the same number as barCount in the seed.
             put(PeakCache::fileName, s);
             (void)PeakCache(4).bars(folder);
         }},
        {"model header", {whisperHeaderSeed()},
         [](const std::string& s) {
             // The string is copied into a byte vector that is handed over to the parser, so the
             // mutated input itself stays untouched.
             try {
                 (void)inference::WhisperModelFile::parse(
                     inference::ModelBytes::adopt(std::vector<std::uint8_t>(s.begin(), s.end())));
             } catch (const inference::ModelFileError&) {
             }
         }},
    };

    // Declared before the override that refers to it, so it is destroyed after the override has
    // ended.
    UnsyncedFileSystem unsynced;
    FileSystem::Override use(unsynced);
    // The readers' complaints are expected by the million: collected in memory, not sent to the system log.
    PipelineLog::install({std::make_shared<DiscardingLogTarget>()});
    const std::size_t runs = runsPerReader();
    // Shared by all readers, and skipped readers draw nothing from it. Choosing fewer readers with
    // the same seed therefore gives the later ones different inputs than in a full run.
    Mutator mutator(randomSeed());
    for (const Reader& reader : readers) {
        if (!chosen(reader.name)) continue;
        SCOPED_TRACE(reader.name);
        // The unmodified seeds go first, so a reader that fails on a valid file is caught before
        // any mutation is involved.
        for (const std::string& seed : reader.seeds)
            reader.read(seed);
        for (std::size_t i = 0; i < runs; ++i)
            reader.read(mutator.mutate(reader.seeds));
        // The total includes the seeds: with the default of 300 runs, "json" reports 303 inputs.
        std::printf("%s: %zu inputs\n", reader.name, runs + reader.seeds.size());
    }
    // Flushed while the discarding target is still installed, so that records not yet written end
    // there before the list of targets is emptied.
    PipelineLog::flush();
    PipelineLog::install({});
}

} // namespace
} // namespace vellumo::test
