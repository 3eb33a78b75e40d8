/*
 * Converts an answered question to and from JSON, handing the plan, chips, result and provenance
 * to their own converters. Both directions use the same keys, so a key changed in one must change
 * in the other. Reading requires every key.
 */
#include "asking/AskTurn.h"

#include "asking/AskRecordsJson.h"
#include "asking/AskUUID.h"
#include "foundation/Json.h"
#include "queries/RecordJson.h"

namespace vellumo {

void to_json(Json& json, const AskTurn& turn)
{
    json = Json::object();
    json["id"] = turn.id;
    json["question"] = turn.question;
    to_json(json["plan"], turn.plan);
    Json chips = Json::array();
    for (const AskChip& chip : turn.chips)
        chips.push_back(chip);
    json["chips"] = std::move(chips);
    to_json(json["result"], turn.result);
    json["provenance"] = turn.provenance;
    json["answer"] = turn.answer;
    json["generated"] = turn.generated;
}

void from_json(const Json& json, AskTurn& turn)
{
    AskTurn out;
    // A lower-case id is accepted and stored in upper case.
    auto id = AskUUID::canonical(RecordJson::requiredText(json, "id"));
    // The dereference below relies on fail not returning.
    if (!id)
        RecordJson::fail("\"id\" is not a UUID");
    out.id = *id;
    out.question = RecordJson::requiredText(json, "question");
    from_json(RecordJson::required(json, "plan"), out.plan);
    const Json& chips = RecordJson::required(json, "chips");
    if (!chips.is_array())
        RecordJson::fail("\"chips\" is not an array");
    for (const Json& chip : chips)
        out.chips.push_back(chip.get<AskChip>());
    from_json(RecordJson::required(json, "result"), out.result);
    from_json(RecordJson::required(json, "provenance"), out.provenance);
    out.answer = RecordJson::requiredText(json, "answer");
    out.generated = RecordJson::requiredBool(json, "generated");
    // Assigned last, so an error thrown while reading leaves the caller's turn as it was.
    turn = std::move(out);
}

} // namespace vellumo
