#include "drafts/SummaryFingerprint.h"

#include "drafts/DraftFile.h"
#include "foundation/Json.h"
#include "summaries/MeetingSummary.h"
#include "summaries/SummaryEdits.h"

#include <openssl/sha.h>

#include <cstdio>

namespace vellumo {

std::string sha256Hex(std::string_view bytes)
{
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
    std::string hex;
    hex.reserve(2 * SHA256_DIGEST_LENGTH);
    char pair[3];
    for (unsigned char byte : digest) {
        std::snprintf(pair, sizeof pair, "%02x", byte);
        hex += pair;
    }
    return hex;
}

SummaryFingerprint SummaryFingerprint::make(const MeetingSummary& summary, const std::optional<SummaryEdits>& edits)
{
    SummaryFingerprint fingerprint{summary.createdAt, std::nullopt};
    if (!edits || edits->editedFrom != summary.createdAt || edits->isEmpty()) return fingerprint;
    // The edits' own encoding, compact with sorted keys: stable from run to run.
    std::optional<Json> document = parseJson(edits->encode());
    if (document) fingerprint.editsSha256 = sha256Hex(compactJson(*document));
    return fingerprint;
}

Json SummaryFingerprint::json() const
{
    Json object = {{"created_at", createdAt}};
    if (editsSha256) object["edits_sha256"] = *editsSha256;
    return object;
}

std::optional<SummaryFingerprint> SummaryFingerprint::fromJSON(const Json& json)
{
    if (!json.is_object()) return std::nullopt;
    auto createdAt = draftfile::text(json, "created_at");
    auto digest = draftfile::optionalText(json, "edits_sha256");
    if (!createdAt || !digest) return std::nullopt;
    return SummaryFingerprint{*createdAt, *digest};
}

} // namespace vellumo
