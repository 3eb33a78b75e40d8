#include "drafts/DraftProvenance.h"

#include "drafts/DraftFile.h"
#include "foundation/Json.h"

namespace vellumo {

Json DraftProvenance::json() const
{
    return {{"model", model}, {"task", task}, {"created_at", createdAt}, {"from_summary", fromSummary.json()}};
}

std::optional<DraftProvenance> DraftProvenance::fromJSON(const Json& json)
{
    if (!json.is_object()) return std::nullopt;
    auto model = draftfile::text(json, "model");
    auto task = draftfile::text(json, "task");
    auto createdAt = draftfile::text(json, "created_at");
    auto from = json.find("from_summary");
    if (!model || !task || !createdAt || from == json.end()) return std::nullopt;
    auto fingerprint = SummaryFingerprint::fromJSON(*from);
    if (!fingerprint) return std::nullopt;
    return DraftProvenance{*model, *task, *createdAt, *fingerprint};
}

} // namespace vellumo
