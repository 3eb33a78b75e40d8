/*
 * Stores the e-mail draft as one JSON object and reads it back. Loading is all or nothing: if a
 * key is missing or does not decode, the caller gets no draft rather than a partial one.
 */
#include "drafts/FollowUpEmail.h"

#include "drafts/DraftFile.h"
#include "drafts/ShareDraftKind.h"
#include "foundation/Json.h"

namespace vellumo {

// load looks under the standard e-mail name, so a file written here under another name is not
// found by it.
void FollowUpEmail::writeFile(const std::string& name, const std::filesystem::path& folder) const
{
    draftfile::write(folder / name, {{"provenance", provenance.json()}, {"subject", subject}, {"body", body}});
}

void FollowUpEmail::write(const std::filesystem::path& folder) const
{
    writeFile(draftFileName(ShareDraftKind::email), folder);
}

std::optional<FollowUpEmail> FollowUpEmail::load(const std::filesystem::path& folder)
{
    auto document = draftfile::readObject(folder / draftFileName(ShareDraftKind::email));
    if (!document) return std::nullopt;
    auto provenance = document->find("provenance");
    auto subject = draftfile::text(*document, "subject");
    auto body = draftfile::text(*document, "body");
    // The iterator must be tested against end() before it is dereferenced below.
    if (provenance == document->end() || !subject || !body) return std::nullopt;
    auto decoded = DraftProvenance::fromJSON(*provenance);
    if (!decoded) return std::nullopt;
    return FollowUpEmail{*decoded, *subject, *body};
}

} // namespace vellumo
