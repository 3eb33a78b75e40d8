/*
 * Stores sessions as versioned JSON files and reads them back. save() and remove() post their work
 * to the serial executor, so the caller does not wait for the disk, and a removal asked for after
 * a save also runs after it. load() works on the calling thread: it drains the executor, then
 * keeps, leaves, moves aside or deletes each session file it meets. Write failures go to the log
 * callback instead of the caller of save(), and that callback can then run on the executor.
 */
#include "asking/AskHistoryStore.h"

#include "foundation/AppPaths.h"
#include "foundation/FileSystem.h"
#include "foundation/StaleTemporaries.h"
#include "foundation/Json.h"
#include "foundation/SharedQueues.h"
#include "queries/RecordJson.h"

#include "Strings.h"

#include <algorithm>

namespace vellumo {

std::filesystem::path AskHistoryStore::defaultDirectory()
{
    return AppPaths::dataRoot() / "AskSessions";
}

AskHistoryStore::AskHistoryStore(std::filesystem::path directory, Log log)
    : directory_(std::move(directory)), log_(std::move(log)), executor_(SharedQueues::askHistory)
{
}

void AskHistoryStore::report(const std::string& message) const
{
    if (log_)
        log_(message);
}

bool AskHistoryStore::isExpired(const AskSession& session, SystemTime now)
{
    // Strictly longer: 7776000 seconds is 90 days, and a session exactly 90 days old is kept.
    return now - session.updatedAt > retention;
}

AskSession AskHistoryStore::markInterrupted(AskSession session)
{
    // Left as they are, these states would show a question as pending with no run behind it.
    // updatedAt is not touched, so the session keeps its age and its place in the order.
    if (session.state.kind == AskSessionState::Kind::queued || session.state.kind == AskSessionState::Kind::answering)
        session.state = AskSessionState::failed(
            session.state.question,
            Strings::localized("ask.failure.interrupted", "A question that was being answered when Vellumo quit."));
    return session;
}

void AskHistoryStore::save(const AskSession& session)
{
    // An empty session in another state, such as a queued first question, is still written.
    if (session.conversation.turns.empty() &&
        (session.state.kind == AskSessionState::Kind::composing || session.state.kind == AskSessionState::Kind::answered))
        return;
    // The session is copied into the task, so later changes by the caller do not reach this write.
    executor_.post([this, session, path = directory_ / fileName(session.id)] {
        FileSystem& files = FileSystem::current();
        std::error_code error = files.createDirectories(directory_);
        std::string contents;
        if (!error) {
            try {
                Json file = Json::object();
                file["version"] = version;
                file["session"] = session;
                contents = compactJson(file);
            } catch (const std::exception& e) {
                // Caught inside the task because the caller of save() has already moved on; the
                // file from an earlier save stays as it was.
                report(std::string("ask history save failed: ") + e.what());
                return;
            }
            error = files.writeFileAtomically(path, contents);
        }
        if (error)
            report("ask history save failed: " + error.message());
    });
}

void AskHistoryStore::remove(const std::string& sessionID)
{
    executor_.post([path = directory_ / fileName(sessionID)] { FileSystem::current().removeFile(path); });
}

void AskHistoryStore::flush()
{
    executor_.drain();
}

std::vector<AskSession> AskHistoryStore::load(SystemTime now)
{
    // Without this wait a queued save could be missed, or a session whose removal is still queued
    // could come back.
    flush();
    // A save cut short by a crash leaves its temporary file among the sessions.
    StaleTemporaries::sweep(directory_, now);
    FileSystem& files = FileSystem::current();
    std::vector<DirectoryEntry> entries;
    // A folder that cannot be listed gives an empty history, not an error.
    if (files.listDirectory(directory_, entries))
        return {};
    // Name order decides between sessions with equal updatedAt, because the sort at the end is
    // stable.
    std::sort(entries.begin(), entries.end(), [](const DirectoryEntry& a, const DirectoryEntry& b) { return a.name < b.name; });

    // Moved aside, the file is kept for the user but no longer met at every launch.
    auto setAside = [&](const std::string& name) {
        report("ask history skipped " + name);
        files.rename(directory_ / name, directory_ / (name + ".bad"));
    };

    std::vector<AskSession> sessions;
    for (const DirectoryEntry& entry : entries) {
        const std::filesystem::path path = directory_ / entry.name;
        // A file set aside as "x.json.bad" has the extension ".bad", so it is passed over here.
        if (entry.isDirectory || path.extension() != ".json")
            continue;
        FileRead read = files.readFile(path);
        if (read.missing())
            continue;
        if (!read.ok()) {
            // Perhaps only for now: the file stays where it is.
            report("ask history skipped " + entry.name);
            continue;
        }
        std::optional<Json> json = parseJson(read.contents);
        const Json* versionValue = json && json->is_object() ? RecordJson::optionalMember(*json, "version") : nullptr;
        if (!versionValue || !versionValue->is_number_integer()) {
            setAside(entry.name);
            continue;
        }
        // Checked before the session is decoded, since another layout could fail to decode and be
        // moved aside.
        if (versionValue->get<long long>() != version) {
            // Another version's file is that version's to read; it stays.
            report("ask history skipped " + entry.name);
            continue;
        }
        AskSession session;
        try {
            from_json(RecordJson::required(*json, "session"), session);
        } catch (const std::exception&) {
            setAside(entry.name);
            continue;
        }
        // A copy named "a copy.json" that holds the session "a" is caught here.
        if (entry.name != fileName(session.id)) {
            setAside(entry.name);
            continue;
        }
        // Checked last, so a file is deleted as expired only after it has decoded as a session
        // under its own name.
        if (isExpired(session, now)) {
            files.removeFile(path);
            continue;
        }
        // Names are unique and each must be its session's id, so no id loads twice.
        sessions.push_back(markInterrupted(std::move(session)));
    }
    std::stable_sort(sessions.begin(), sessions.end(),
                     [](const AskSession& a, const AskSession& b) { return a.updatedAt < b.updatedAt; });
    return sessions;
}

} // namespace vellumo
