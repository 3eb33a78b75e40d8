#include "drafts/DraftMarkers.h"

#include "foundation/FileSystem.h"
#include "language/HelperError.h"

#include <string_view>
#include <utility>

namespace vellumo {

bool DraftMarkers::hasFailed(ShareDraftKind kind, const std::filesystem::path& folder)
{
    return FileSystem::current().exists(folder / draftFailedMarkerName(kind));
}

namespace {

constexpr std::pair<DraftMarkers::Reason, std::string_view> reasonNames[] = {
    {DraftMarkers::Reason::helperNotPaired, "helperNotPaired"},   {DraftMarkers::Reason::helperNotRunning, "helperNotRunning"},
    {DraftMarkers::Reason::helperOutdated, "helperOutdated"},     {DraftMarkers::Reason::helperBusy, "helperBusy"},
    {DraftMarkers::Reason::helperTimeout, "helperTimeout"},
};

} // namespace

void DraftMarkers::markFailed(ShareDraftKind kind, const std::filesystem::path& folder, Reason reason)
{
    std::string_view text;
    for (const auto& [known, name] : reasonNames)
        if (known == reason) text = name;
    (void)FileSystem::current().writeFile(folder / draftFailedMarkerName(kind), text);
}

std::optional<DraftMarkers::Reason> DraftMarkers::failure(ShareDraftKind kind, const std::filesystem::path& folder)
{
    FileRead read = FileSystem::current().readFile(folder / draftFailedMarkerName(kind));
    if (read.missing()) return std::nullopt;
    for (const auto& [known, name] : reasonNames)
        if (read.ok() && read.contents == name) return known;
    return Reason::other;
}

DraftMarkers::Reason DraftMarkers::reasonOf(const std::exception_ptr& error)
{
    if (!error) return Reason::other;
    try {
        std::rethrow_exception(error);
    } catch (const HelperError& helper) {
        switch (helper.kind()) {
        case HelperError::Kind::notPaired: return Reason::helperNotPaired;
        case HelperError::Kind::notRunning: return Reason::helperNotRunning;
        case HelperError::Kind::outdated: return Reason::helperOutdated;
        case HelperError::Kind::busy: return Reason::helperBusy;
        case HelperError::Kind::timeout:
        case HelperError::Kind::requestTimedOut: return Reason::helperTimeout;
        default: return Reason::other;
        }
    } catch (...) {
        return Reason::other;
    }
}

void DraftMarkers::clear(ShareDraftKind kind, const std::filesystem::path& folder)
{
    (void)FileSystem::current().removeFile(folder / draftFailedMarkerName(kind));
}

} // namespace vellumo
