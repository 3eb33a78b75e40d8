/*
 * Keeps the user's meeting groups in one JSON file and can copy them into a database table. The
 * operations that return a future run as tasks on `executor_`; each reads the file afresh through
 * readGroups(), and those that change something write the whole list back, so no list is cached
 * between calls. readGroups() may itself write, because it seeds default groups when no usable
 * file exists. readQuietly() and mirrorGroups() never change the file.
 */
#include "sessions/MeetingGroupStore.h"

#include "Strings.h"
#include "foundation/Clock.h"
#include "foundation/FileSystem.h"
#include "foundation/Iso8601.h"
#include "log/PipelineLog.h"
#include "database/Connection.h"
#include "foundation/Identifier.h"

#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <memory>
#include <set>
#include <system_error>

namespace vellumo {

namespace {

// `text` is a name for duplicateName and an id for noSuchGroup; emptyName ignores it and falls to
// the last return.
std::string describe(MeetingGroupStore::GroupError::Kind kind, const std::string& text)
{
    switch (kind) {
    case MeetingGroupStore::GroupError::Kind::duplicateName:
        return "a group named " + text + " already exists";
    case MeetingGroupStore::GroupError::Kind::noSuchGroup:
        return "no group " + text;
    case MeetingGroupStore::GroupError::Kind::emptyName:
        break;
    }
    return "a group name can't be empty";
}

// Trimmed of white space and line breaks, then cut to the first 60 user-perceived characters.
std::string cleanedName(const std::string& name)
{
    icu::UnicodeString text = icu::UnicodeString::fromUTF8(name);
    int32_t start = 0, end = text.length();
    // moveIndex32 steps by whole code points, so a surrogate pair is never split. A name of only
    // white space ends up empty, which the callers reject as emptyName.
    while (start < end && u_isUWhiteSpace(text.char32At(start)))
        start = text.moveIndex32(start, 1);
    while (end > start && u_isUWhiteSpace(text.char32At(text.moveIndex32(end, -1))))
        end = text.moveIndex32(end, -1);
    text = icu::UnicodeString(text, start, end - start);

    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> characters(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    // Without a break iterator the name is trimmed but not cut.
    if (U_SUCCESS(status)) {
        characters->setText(text);
        int32_t boundary = characters->first();
        // A name of 75 characters takes 60 steps and is cut after the 60th. A shorter one reaches
        // DONE first and stays whole. Counting character boundaries keeps a letter together with
        // its combining accents.
        for (std::size_t count = 0; count < MeetingGroupStore::maxNameLength && boundary != icu::BreakIterator::DONE; ++count)
            boundary = characters->next();
        if (boundary != icu::BreakIterator::DONE)
            text.truncate(boundary);
    }
    std::string out;
    text.toUTF8String(out);
    return out;
}

// Compares by Unicode case folding, so "Client" clashes with "CLIENT", while names that differ in
// an accent do not clash.
bool namesClash(const std::string& a, const std::string& b)
{
    return icu::UnicodeString::fromUTF8(a).caseCompare(icu::UnicodeString::fromUTF8(b), U_FOLD_CASE_DEFAULT) == 0;
}

// The reserved id means "no group", so an entry carrying it must not appear in a list or count
// toward the next ordinal.
std::vector<MeetingGroup> withoutUnfiled(std::vector<MeetingGroup> groups)
{
    std::erase_if(groups, [](const MeetingGroup& group) { return group.id == MeetingGroup::unfiledID; });
    return groups;
}

void sortByOrdinal(std::vector<MeetingGroup>& groups)
{
    // The sort is stable, so groups with equal ordinals keep their file order.
    std::stable_sort(groups.begin(), groups.end(), [](const auto& a, const auto& b) { return a.ordinal < b.ordinal; });
}

// Gives ordinals 0 to n-1 in the current order. After the middle of three groups is removed, 0 and
// 2 become 0 and 1, and create() then takes 2.
void renumber(std::vector<MeetingGroup>& groups)
{
    std::int64_t ordinal = 0;
    for (MeetingGroup& group : groups)
        group.ordinal = ordinal++;
}

} // namespace

// The base class is initialized first, so describe() reads `text` before it is moved into the
// member.
MeetingGroupStore::GroupError::GroupError(Kind kind, std::string text)
    : std::runtime_error(describe(kind, text))
    , kind(kind)
    , text(std::move(text))
{
}

MeetingGroupStore::MeetingGroupStore(std::filesystem::path support)
    : MeetingGroupStore(std::move(support), Clock::system())
{
}

MeetingGroupStore::MeetingGroupStore(std::filesystem::path support, const Clock& clock)
    : support_(std::move(support))
    , clock_(clock)
{
}

std::filesystem::path MeetingGroupStore::fileURL(const std::filesystem::path& support)
{
    return support / MeetingGroupFile::fileName;
}

void MeetingGroupStore::writeFile(const std::filesystem::path& support, const std::vector<MeetingGroup>& groups)
{
    // The folder has to exist before the atomic write can put a file in it.
    if (auto error = FileSystem::current().createDirectories(support))
        throw std::system_error(error, "can't create " + support.string());
    if (auto error = writeFileAtomically(fileURL(support), MeetingGroupFile{groups}.encode()))
        throw std::system_error(error, "can't write " + fileURL(support).string());
}

// Any failure, a missing file included, gives nothing. Unlike readGroups() it neither seeds, sorts
// nor filters out the reserved id.
std::optional<std::vector<MeetingGroup>> MeetingGroupStore::readQuietly(const std::filesystem::path& support)
{
    FileRead read = readFile(fileURL(support));
    if (!read.ok())
        return std::nullopt;
    auto file = MeetingGroupFile::decode(read.contents);
    if (!file)
        return std::nullopt;
    // A member of a local object is not moved implicitly; without std::move the list would be
    // copied.
    return std::move(file->groups);
}

// The order here sets the ordinals of a newly seeded file. The localized names are stored as plain
// text, so a later change of language does not rename groups already saved.
std::vector<std::string> MeetingGroupStore::seedGroups()
{
    return {
        Strings::localized("groups.seed.oneToOne", "Default group for one-to-one meetings."),
        Strings::localized("groups.seed.teamSync", "Default group for team sync meetings."),
        Strings::localized("groups.seed.client", "Default group for client or external meetings."),
        Strings::localized("groups.seed.planning", "Default group for planning meetings."),
        Strings::localized("groups.seed.review", "Default group for reviews or retrospectives."),
        Strings::localized("groups.seed.interview", "Default group for interviews."),
    };
}

std::string MeetingGroupStore::nowText() const
{
    return Iso8601::format(clock_.now());
}

// There are three ways through: a file that decodes is returned filtered and sorted, a missing one
// is seeded, and any other is moved aside and then seeded. Its callers here all run it inside an
// `executor_` task.
std::vector<MeetingGroup> MeetingGroupStore::readGroups()
{
    auto& fs = FileSystem::current();
    const auto path = fileURL(support_);
    FileRead read = fs.readFile(path);
    // Text that reads but does not decode falls through to the damaged case. A valid empty list is
    // returned as it is, so a user who removed every group does not get the defaults back.
    if (read.ok())
        if (auto file = MeetingGroupFile::decode(read.contents)) {
            auto groups = withoutUnfiled(std::move(file->groups));
            sortByOrdinal(groups);
            return groups;
        }

    if (!read.missing()) {
        // A damaged file is the user's taxonomy: move it aside before seeding,
        // and when it can't be moved, keep it and say so rather than overwrite it.
        std::optional<std::string> aside;
        // Tries "MeetingGroups.json.corrupt", then "MeetingGroups.json.2.corrupt" up to
        // ".10.corrupt", and takes the first unused name so that earlier damaged copies survive.
        for (int n = 1; n <= 10 && !aside; ++n) {
            std::string name = std::string(MeetingGroupFile::fileName) + (n == 1 ? "" : "." + std::to_string(n)) + ".corrupt";
            if (!fs.exists(support_ / name))
                aside = name;
        }
        // With all ten names taken no rename is tried; file_exists stands in as the error and
        // leads to the throw below.
        std::error_code moveError = aside ? fs.rename(path, support_ / *aside)
                                          : std::make_error_code(std::errc::file_exists);
        if (moveError)
            throw DamagedFileError(std::string(MeetingGroupFile::fileName) + " could not be read and could not be moved aside ("
                                   + moveError.message() + "); it was left in place");
        PipelineLog::log(PipelineStage::store, PipelineSeverity::warn, std::nullopt, PipelinePrivacy::safe,
                         std::string(MeetingGroupFile::fileName) + " could not be read and was moved to " + *aside
                             + " and reseeded");
    }

    const std::string stamp = nowText();
    std::vector<MeetingGroup> groups;
    // size() is read before the push, so the six seeds get ordinals 0 to 5.
    for (const std::string& name : seedGroups())
        groups.push_back({Identifier::make("grp"), name, static_cast<std::int64_t>(groups.size()), stamp, stamp});
    // The ids are freshly made, so they must be saved before they are returned; otherwise the next
    // read would seed again under other ids.
    writeFile(support_, groups);
    return groups;
}

std::future<std::vector<MeetingGroup>> MeetingGroupStore::groups()
{
    return executor_.submit([this] { return readGroups(); });
}

std::future<MeetingGroup> MeetingGroupStore::create(std::string name)
{
    return executor_.submit([this, name = std::move(name)] {
        auto groups = readGroups();
        // Cleaning comes before the comparison, so " Client " is found to clash with "client".
        std::string clean = cleanedName(name);
        if (clean.empty())
            throw GroupError(GroupError::Kind::emptyName);
        if (std::any_of(groups.begin(), groups.end(), [&](const auto& g) { return namesClash(g.name, clean); }))
            throw GroupError(GroupError::Kind::duplicateName, clean);
        const std::string stamp = nowText();
        // Existing ordinals of 0 to 5 give the new group 6, which sorts it last.
        MeetingGroup group{Identifier::make("grp"), clean, static_cast<std::int64_t>(groups.size()), stamp, stamp};
        groups.push_back(group);
        writeFile(support_, groups);
        return group;
    });
}

std::future<void> MeetingGroupStore::rename(std::string id, std::string name)
{
    return executor_.submit([this, id = std::move(id), name = std::move(name)] {
        auto groups = readGroups();
        auto target = std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.id == id; });
        if (target == groups.end())
            throw GroupError(GroupError::Kind::noSuchGroup, id);
        std::string clean = cleanedName(name);
        if (clean.empty())
            throw GroupError(GroupError::Kind::emptyName);
        // The target itself is skipped, so a rename that only changes case, such as "client" to
        // "Client", is accepted.
        for (auto it = groups.begin(); it != groups.end(); ++it)
            if (it != target && namesClash(it->name, clean))
                throw GroupError(GroupError::Kind::duplicateName, clean);
        target->name = clean;
        // Only a rename moves this time on; reorder() and remove() change ordinals and leave it
        // alone.
        target->updatedAt = nowText();
        writeFile(support_, groups);
    });
}

std::future<void> MeetingGroupStore::reorder(std::vector<std::string> ids)
{
    return executor_.submit([this, ids = std::move(ids)] {
        auto groups = readGroups();
        std::vector<MeetingGroup> ordered;
        std::set<std::string> taken;
        // Repeated and unknown ids are skipped. With groups a, b, c and ids c, x, c, a, this loop
        // yields c, a and the next one adds b.
        for (const std::string& id : ids) {
            if (taken.contains(id))
                continue;
            auto found = std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.id == id; });
            if (found == groups.end())
                continue;
            taken.insert(id);
            // Copied, not moved, because `groups` is scanned again below.
            ordered.push_back(*found);
        }
        // Groups the caller did not list keep their relative order at the end, so an outdated list
        // can't delete a group.
        for (const MeetingGroup& group : groups)
            if (!taken.contains(group.id))
                ordered.push_back(group);
        renumber(ordered);
        writeFile(support_, ordered);
    });
}

std::future<void> MeetingGroupStore::remove(std::string id)
{
    return executor_.submit([this, id = std::move(id)] {
        auto groups = readGroups();
        // An unknown id is no error; the list is still renumbered and written. Meeting files that
        // name the removed id are not touched here.
        std::erase_if(groups, [&](const auto& g) { return g.id == id; });
        renumber(groups);
        writeFile(support_, groups);
    });
}

// Replaces all rows but opens no transaction itself. mirrorGroups() wraps it in one, so that a
// failed insert does not leave the table emptied or half filled.
void MeetingGroupStore::writeTable(Connection& connection, std::vector<MeetingGroup> groups)
{
    connection.run("DELETE FROM meeting_groups");
    sortByOrdinal(groups);
    // When an id occurs twice in the list, the entry later in ordinal order overwrites the earlier
    // row instead of failing the insert.
    for (const MeetingGroup& group : groups)
        connection.run("INSERT INTO meeting_groups (id, name, ordinal) VALUES (?, ?, ?)\n"
                       "ON CONFLICT(id) DO UPDATE SET\n"
                       "  name = excluded.name,\n"
                       "  ordinal = excluded.ordinal",
                       {group.id, group.name, group.ordinal});
}

// Returns false, with the table untouched, only when the file is there but can't be read. A
// missing file or one that does not decode counts as no groups and empties the table; nothing is
// seeded here.
bool MeetingGroupStore::mirrorGroups(const std::filesystem::path& support, Connection& connection)
{
    FileRead read = readFile(fileURL(support));
    if (!read.ok() && !read.missing())
        return false;
    auto file = read.ok() ? MeetingGroupFile::decode(read.contents) : std::nullopt;
    auto groups = withoutUnfiled(file ? std::move(file->groups) : std::vector<MeetingGroup>{});
    connection.transaction([&] { writeTable(connection, std::move(groups)); });
    return true;
}

} // namespace vellumo
