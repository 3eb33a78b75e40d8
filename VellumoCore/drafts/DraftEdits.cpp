#include "drafts/DraftEdits.h"

#include "drafts/DraftFile.h"
#include "drafts/DraftProvenance.h"
#include "foundation/FileSystem.h"
#include "foundation/Json.h"

#include <system_error>

namespace vellumo {

bool DraftEdits::matches(const DraftProvenance& provenance) const { return editedFrom == provenance.createdAt; }

std::optional<DraftEdits> DraftEdits::load(ShareDraftKind kind, const std::filesystem::path& folder)
{
    auto document = draftfile::readObject(folder / draftEditsFileName(kind));
    if (!document) return std::nullopt;
    auto editedFrom = draftfile::text(*document, "edited_from");
    auto subject = draftfile::optionalText(*document, "subject");
    auto body = draftfile::optionalText(*document, "body");
    if (!editedFrom || !subject || !body) return std::nullopt;
    return DraftEdits{*editedFrom, *subject, *body};
}

void DraftEdits::writeFile(const std::string& name, const std::filesystem::path& folder) const
{
    Json document = {{"edited_from", editedFrom}};
    if (subject) document["subject"] = *subject;
    if (body) document["body"] = *body;
    draftfile::write(folder / name, document);
}

void DraftEdits::save(const std::optional<DraftEdits>& edits, ShareDraftKind kind, const std::filesystem::path& folder)
{
    if (edits && !edits->isEmpty()) return edits->writeFile(draftEditsFileName(kind), folder);
    const std::filesystem::path file = folder / draftEditsFileName(kind);
    const FolderDescriptor descriptor = FolderDescriptor::open(folder);
    std::error_code error = descriptor.valid() ? FileSystem::current().removeFileIn(descriptor, file.filename().string()) : descriptor.error();
    if (error && error != std::errc::no_such_file_or_directory)
        throw std::system_error(error, "could not remove " + file.filename().string());
}

} // namespace vellumo
