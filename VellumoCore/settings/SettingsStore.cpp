/*
 * Keeps typed settings in memory and mirrors the user's values in one JSON file. The constructor
 * loads the file, and lookups then try user values before registered defaults, with the typed
 * getters converting the result. A change updates the map, rewrites the whole file and then
 * notifies observers of the key. writeMutex_ orders the changes and their saves, while stateMutex_
 * guards the maps; where both are needed, writeMutex_ is taken first. File problems do not fail
 * the caller: they are logged, and trouble found while loading is also kept as damage.
 */
#include "settings/SettingsStore.h"

#include "foundation/Base64.h"
#include "foundation/FileSystem.h"
#include "foundation/Json.h"
#include "foundation/StaleTemporaries.h"
#include "log/PipelineLog.h"

#include <cmath>
#include <limits>

namespace vellumo {

namespace {

// JSON has no type of its own for these values, so each is written as an object with one tagged
// key. The tags are part of the file format: after a change, values saved under the old tag would
// no longer decode.
constexpr const char* dateTag = "$date";
constexpr const char* dataTag = "$data";
constexpr const char* doubleTag = "$double"; // numbers JSON cannot hold: nan, inf, -inf

void logProblem(PipelineSeverity severity, const std::string& message)
{
    PipelineLog::log(PipelineStage::app, severity, std::nullopt, PipelinePrivacy::safe, message);
}

// Dates keep microseconds: "2025-03-12T14:05:09.123456Z".
std::string dateText(SystemTime time)
{
    using namespace std::chrono;
    auto micros = duration_cast<microseconds>(time.time_since_epoch()).count();
    // This rounds down for times before 1970 too, so the fraction is never negative: -1
    // microsecond gives second -1 and fraction 999999.
    long long seconds = micros >= 0 ? micros / 1000000 : -((-micros + 999999) / 1000000);
    long long fraction = micros - seconds * 1000000;
    std::string text = Iso8601::format(SystemTime(duration_cast<system_clock::duration>(std::chrono::seconds(seconds))));
    std::string digits = std::to_string(fraction + 1000000); // "1xxxxxx": six digits with leading zeros
    digits[0] = '.';
    // The digits go in just before the final "Z". A fraction of 5 becomes "1000005", then
    // ".000005".
    text.insert(text.size() - 1, digits);
    return text;
}

Json encode(const SettingsValue& value)
{
    // There is one overload for each kind of value. A type added to SettingsValue needs an
    // overload here and a matching branch in decode, or it will not survive a restart.
    struct Visitor {
        Json operator()(bool v) const { return v; }
        Json operator()(long long v) const { return v; }
        Json operator()(double v) const
        {
            if (std::isfinite(v)) return v;
            return Json{{doubleTag, std::isnan(v) ? "nan" : (v > 0 ? "inf" : "-inf")}};
        }
        Json operator()(const std::string& v) const { return v; }
        Json operator()(const SettingsData& v) const { return Json{{dataTag, base64Encode(v)}}; }
        Json operator()(SystemTime v) const { return Json{{dateTag, dateText(v)}}; }
    };
    return std::visit(Visitor{}, value);
}

std::optional<SettingsValue> decode(const Json& json)
{
    if (json.is_boolean()) return SettingsValue(json.get<bool>());
    if (json.is_number_integer()) {
        if (auto integer = exactInteger(json)) return SettingsValue(*integer);
        return SettingsValue(json.get<double>()); // beyond the integer range
    }
    if (json.is_number_float()) return SettingsValue(json.get<double>());
    if (json.is_string()) return SettingsValue(json.get<std::string>());
    // Only a one-key object with a known tag and text content can decode. Arrays, null and other
    // objects fall through to none, and load then keeps them as raw JSON.
    if (json.is_object() && json.size() == 1) {
        auto first = json.begin();
        const std::string& tag = first.key();
        const Json& content = first.value();
        if (!content.is_string()) return std::nullopt;
        const auto text = content.get<std::string>();
        if (tag == dateTag) {
            if (auto date = Iso8601::parse(text, true)) return SettingsValue(*date);
        } else if (tag == dataTag) {
            if (auto bytes = base64Decode(text)) return SettingsValue(std::move(*bytes));
        } else if (tag == doubleTag) {
            constexpr double infinity = std::numeric_limits<double>::infinity();
            if (text == "nan") return SettingsValue(std::numeric_limits<double>::quiet_NaN());
            if (text == "inf") return SettingsValue(infinity);
            if (text == "-inf") return SettingsValue(-infinity);
        }
    }
    return std::nullopt;
}

std::string compactStamp(SystemTime time)
{
    std::string text = Iso8601::format(time); // 2025-03-12T14:05:09Z
    std::string stamp;
    for (char c : text)
        if (c != '-' && c != ':') stamp += c;
    return stamp; // 20250312T140509Z
}

} // namespace

SettingsStore::SettingsStore(std::filesystem::path file, const Clock& clock) : file_(std::move(file)), clock_(clock)
{
    // No lock is needed while loading, as no other thread can have the object during construction.
    load();
}

void SettingsStore::load()
{
    // A write cut short by a crash leaves its temporary file beside ours.
    StaleTemporaries::sweep(file_.parent_path(), clock_.now());
    FileSystem& fs = FileSystem::current();
    FileRead read = fs.readFile(file_, FileSystem::smallFileLimit);
    // A missing file is the normal first start: the store is empty, and the first change creates
    // the file.
    if (read.missing()) return;
    if (!read.ok()) {
        // Perhaps a passing fault: keep the file as it is and do not write over it.
        persists_ = false;
        damage_ = Damage{std::nullopt, "settings file could not be read (" + read.error.message() +
                                           "); using defaults and keeping the file; changes are not saved"};
        logProblem(PipelineSeverity::error, damage_->logLine);
        return;
    }
    auto json = parseJson(read.contents);
    if (!json || !json->is_object()) {
        // Damaged beyond reading: keep it aside for inspection and start afresh.
        std::filesystem::path aside;
        // Starting from file_exists lets the loop run. It tries the plain name, then "-2" up to
        // "-99", and stops at the first success or at any other error.
        std::error_code moved = std::make_error_code(std::errc::file_exists);
        std::string base = file_.filename().string() + ".corrupt-" + compactStamp(clock_.now());
        for (int counter = 1; counter < 100 && moved == std::errc::file_exists; ++counter) {
            aside = file_.parent_path() / (counter == 1 ? base : base + "-" + std::to_string(counter));
            // The name is checked first because a rename can replace an existing file, which would
            // lose an earlier damaged copy.
            moved = fs.exists(aside) ? std::make_error_code(std::errc::file_exists) : fs.rename(file_, aside);
        }
        if (moved) {
            // The damaged file is still in place, so saving is turned off to keep it from being
            // overwritten.
            persists_ = false;
            damage_ = Damage{std::nullopt, "settings file is damaged and could not be moved aside (" + moved.message() +
                                               "); using defaults; changes are not saved"};
        } else {
            // Saving stays on here, since the old path is now free for a fresh file.
            damage_ = Damage{aside, "settings file is damaged; using defaults; kept as " + aside.filename().string()};
        }
        logProblem(PipelineSeverity::error, damage_->logLine);
        return;
    }
    std::size_t skipped = 0;
    for (const auto& [key, content] : json->items()) {
        if (auto value = decode(content)) {
            user_.emplace(key, std::move(*value));
        } else {
            // The raw JSON text is kept so that persist can put it back. Without it, the next save
            // would drop values this build cannot read.
            undecoded_.emplace(key, compactJson(content));
            ++skipped;
        }
    }
    if (skipped)
        logProblem(PipelineSeverity::warn, "settings file holds " + std::to_string(skipped) +
                                               " unreadable values; they read as absent and are kept in the file");
}

std::optional<SettingsStore::Damage> SettingsStore::damage() const
{
    std::shared_lock lock(stateMutex_);
    return damage_;
}

bool SettingsStore::persists() const
{
    std::shared_lock lock(stateMutex_);
    return persists_;
}

void SettingsStore::registerDefaults(const std::vector<std::pair<std::string, SettingsValue>>& defaults)
{
    std::unique_lock lock(stateMutex_);
    // A later registration of the same key replaces the earlier one. Nothing is saved and no
    // observer is told.
    for (const auto& [key, value] : defaults) registered_.insert_or_assign(key, value);
}

std::optional<SettingsValue> SettingsStore::value(std::string_view key) const
{
    std::shared_lock lock(stateMutex_);
    // The user's value wins whatever its type, so one of the wrong type hides the registered
    // default and the typed getters return none.
    if (auto found = user_.find(key); found != user_.end()) return found->second;
    if (auto found = registered_.find(key); found != registered_.end()) return found->second;
    return std::nullopt;
}

std::optional<SettingsValue> SettingsStore::userValue(std::string_view key) const
{
    std::shared_lock lock(stateMutex_);
    if (auto found = user_.find(key); found != user_.end()) return found->second;
    return std::nullopt;
}

std::optional<SettingsValue> SettingsStore::registeredValue(std::string_view key) const
{
    std::shared_lock lock(stateMutex_);
    if (auto found = registered_.find(key); found != registered_.end()) return found->second;
    return std::nullopt;
}

std::optional<bool> SettingsStore::boolean(std::string_view key) const
{
    auto stored = value(key);
    if (!stored) return std::nullopt;
    if (auto b = std::get_if<bool>(&*stored)) return *b;
    // Numbers other than 0 and 1 are not taken as booleans, so a stored 2 reads as absent.
    if (auto i = std::get_if<long long>(&*stored); i && (*i == 0 || *i == 1)) return *i == 1;
    if (auto d = std::get_if<double>(&*stored); d && (*d == 0.0 || *d == 1.0)) return *d == 1.0;
    return std::nullopt;
}

std::optional<double> SettingsStore::number(std::string_view key) const
{
    auto stored = value(key);
    if (!stored) return std::nullopt;
    if (auto d = std::get_if<double>(&*stored)) return *d;
    // Integers beyond 2^53 may be rounded here, as a double cannot hold them all.
    if (auto i = std::get_if<long long>(&*stored)) return static_cast<double>(*i);
    return std::nullopt;
}

std::optional<long long> SettingsStore::integer(std::string_view key) const
{
    auto stored = value(key);
    if (!stored) return std::nullopt;
    if (auto i = std::get_if<long long>(&*stored)) return *i;
    // A stored double is left to exactInteger, which decides whether it has an integer form.
    if (auto d = std::get_if<double>(&*stored)) return exactInteger(Json(*d));
    return std::nullopt;
}

std::optional<std::string> SettingsStore::string(std::string_view key) const
{
    auto stored = value(key);
    // An absent key and a value of another type both lead to a null pointer here, and so to none.
    if (auto s = stored ? std::get_if<std::string>(&*stored) : nullptr) return *s;
    return std::nullopt;
}

std::optional<SettingsData> SettingsStore::data(std::string_view key) const
{
    auto stored = value(key);
    if (auto d = stored ? std::get_if<SettingsData>(&*stored) : nullptr) return *d;
    return std::nullopt;
}

std::optional<SystemTime> SettingsStore::date(std::string_view key) const
{
    auto stored = value(key);
    if (auto d = stored ? std::get_if<SystemTime>(&*stored) : nullptr) return *d;
    return std::nullopt;
}

void SettingsStore::set(std::string_view key, SettingsValue value)
{
    {
        // This lock is held from the change until the file is written, so saves happen in the
        // order of the changes. Otherwise a slower save of an older snapshot could replace a newer
        // one.
        std::lock_guard writing(writeMutex_);
        std::map<std::string, SettingsValue, std::less<>> snapshot;
        {
            std::unique_lock lock(stateMutex_);
            user_.insert_or_assign(std::string(key), std::move(value));
            // The new value takes the place of any unreadable one kept for this key.
            if (auto found = undecoded_.find(key); found != undecoded_.end()) undecoded_.erase(found);
            // Copying the map lets stateMutex_ go before the disk work, so readers do not wait for
            // the file.
            snapshot = user_;
        }
        persist(snapshot);
    }
    // Both locks are released by now, so a handler may read or change this store without deadlock.
    // The post comes even if the value is unchanged or the save failed.
    changes_.post(std::string(key), this);
}

void SettingsStore::remove(std::string_view key)
{
    {
        std::lock_guard writing(writeMutex_);
        std::map<std::string, SettingsValue, std::less<>> snapshot;
        {
            std::unique_lock lock(stateMutex_);
            // Once the user's value is gone, a registered default for the key shows through again.
            if (auto found = user_.find(key); found != user_.end()) user_.erase(found);
            // An unreadable value must go as well, or the next save would write the removed key
            // back.
            if (auto found = undecoded_.find(key); found != undecoded_.end()) undecoded_.erase(found);
            snapshot = user_;
        }
        persist(snapshot);
    }
    changes_.post(std::string(key), this);
}

void SettingsStore::persist(const std::map<std::string, SettingsValue, std::less<>>& values)
{
    // Callers hold writeMutex_ but not stateMutex_, which persists() and the block below each lock
    // for themselves; locking it twice in one thread is undefined.
    if (!persists()) return;
    Json document = Json::object();
    {
        // After loading, undecoded_ changes only under writeMutex_, which the caller holds, so it
        // still matches the snapshot.
        std::shared_lock lock(stateMutex_);
        for (const auto& [key, text] : undecoded_)
            if (auto kept = parseJson(text)) document[key] = std::move(*kept);
    }
    // Readable values are written last, so they would win over a kept raw value with the same key.
    for (const auto& [key, value] : values) document[key] = encode(value);
    FileSystem& fs = FileSystem::current();
    std::error_code error = fs.createDirectories(file_.parent_path());
    if (!error) error = fs.writeFileAtomically(file_, prettyJson(document) + "\n");
    // The change stays in memory, and since each save writes the whole map, a later successful one
    // includes it.
    if (error)
        logProblem(PipelineSeverity::error,
                   "settings could not be saved (" + error.message() + "); the change holds until quit");
}

ObservationToken SettingsStore::observe(std::string key, std::function<void(const std::string& key)> handler)
{
    // Passing this as the object matches what set and remove post, and the notification's name
    // carries the key to the handler.
    return changes_.addObserver(std::move(key), this,
                                [handler = std::move(handler)](const Notification& change) { handler(change.name); });
}

} // namespace vellumo
