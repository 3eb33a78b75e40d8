/*
 * Carries a session's question from admission to its result and stores sessions as JSON. A
 * question passes through admit, which yields a queued session and a queue item, then begin, then
 * complete, which records a turn or a failure. The first two return changed copies for the caller
 * to store, while complete edits the list in place. Session and item are tied together by the
 * session id alone.
 */
#include "asking/AskSession.h"

#include "asking/AskRecordsJson.h"
#include "asking/AskUUID.h"
#include "foundation/Json.h"
#include "foundation/Text.h"
#include "queries/RecordJson.h"

#include <algorithm>

namespace vellumo {

std::optional<std::string> AskSessionState::questionInHand() const
{
    if (kind == Kind::queued || kind == Kind::answering || kind == Kind::failed)
        return question;
    return std::nullopt;
}

AskSession AskSession::make(SystemTime now)
{
    AskSession session;
    session.id = AskUUID::make();
    session.createdAt = now;
    session.updatedAt = now;
    return session;
}

std::optional<std::string> AskSession::title() const
{
    // Answered turns come first, so a follow-up waiting in the state does not change the title. A
    // session with no turns and no question in hand has none.
    if (!conversation.turns.empty())
        return conversation.turns.front().question;
    return state.questionInHand();
}

std::optional<std::string> AskSessionTransitions::normalizedQuestion(const std::string& question)
{
    std::string text = trimmedWhitespace(question);
    if (text.empty())
        return std::nullopt;
    return text;
}

std::optional<AskSessionTransitions::Admission> AskSessionTransitions::admit(const std::string& question, const AskSession& session,
                                                                             SystemTime now)
{
    auto text = normalizedQuestion(question);
    if (!text)
        return std::nullopt;
    // One question at a time per session. A composing, answered or failed session may be given a
    // new one, so asking again after a failure works.
    if (session.state.kind == AskSessionState::Kind::queued || session.state.kind == AskSessionState::Kind::answering)
        return std::nullopt;
    // Nothing is stored or queued here: the caller has to keep the session and enqueue the item
    // together. Both carry the same trimmed text and time, and the session passed in stays
    // unchanged.
    Admission admission{session, AskQueueItem{AskUUID::make(), session.id, *text, now}};
    admission.session.state = AskSessionState::queued(*text, now);
    admission.session.updatedAt = now;
    // The new question clears the mark of an earlier answer; complete sets it again when a turn
    // arrives.
    admission.session.hasUnseenAnswer = false;
    return admission;
}

AskSession AskSessionTransitions::begin(const AskQueueItem& item, const AskSession& session, SystemTime now)
{
    AskSession begun = session;
    // The question comes from the item, not from the session's state, so the caller must pass the
    // session that the item belongs to.
    begun.state = AskSessionState::answering(item.question, now);
    begun.updatedAt = now;
    return begun;
}

void AskSessionTransitions::complete(const AskQueueItem& item, const AskSessionCompletion& completion,
                                     std::vector<AskSession>& sessions, SystemTime now)
{
    // The session is looked up afresh by id because it may have left the list since the item was
    // queued.
    auto session = std::find_if(sessions.begin(), sessions.end(), [&item](const AskSession& s) { return s.id == item.sessionID; });
    if (session == sessions.end())
        return;
    if (completion.turn) {
        session->conversation.append(*completion.turn);
        session->state = AskSessionState::answered();
        session->hasUnseenAnswer = true;
    } else {
        // A failure leaves the conversation and the unseen mark alone. The question is kept in the
        // state, so questionInHand still returns it.
        session->state = AskSessionState::failed(item.question, completion.message);
    }
    session->updatedAt = now;
}

void to_json(Json& json, const AskSessionState& state)
{
    // The single time field is stored under a name that depends on the kind: "enqueuedAt" when
    // queued, "startedAt" when answering. States without data still write an empty object, since
    // the reader refuses a payload that is not an object.
    switch (state.kind) {
    case AskSessionState::Kind::composing:
        json = askCase("composing", Json::object());
        break;
    case AskSessionState::Kind::queued:
        json = askCase("queued", {{"question", state.question}, {"enqueuedAt", RecordJson::dateJson(state.at)}});
        break;
    case AskSessionState::Kind::answering:
        json = askCase("answering", {{"question", state.question}, {"startedAt", RecordJson::dateJson(state.at)}});
        break;
    case AskSessionState::Kind::answered:
        json = askCase("answered", Json::object());
        break;
    case AskSessionState::Kind::failed:
        json = askCase("failed", {{"question", state.question}, {"message", state.message}});
        break;
    }
}

void from_json(const Json& json, AskSessionState& state)
{
    auto [name, payload] = askSingleCase(json, {"composing", "queued", "answering", "answered", "failed"});
    if (!payload->is_object())
        RecordJson::fail("a session state's payload is not an object");
    if (name == "composing")
        state = AskSessionState::composing();
    else if (name == "queued")
        state = AskSessionState::queued(RecordJson::requiredText(*payload, "question"), RecordJson::requiredDate(*payload, "enqueuedAt"));
    else if (name == "answering")
        state = AskSessionState::answering(RecordJson::requiredText(*payload, "question"), RecordJson::requiredDate(*payload, "startedAt"));
    else if (name == "answered")
        state = AskSessionState::answered();
    else
        state = AskSessionState::failed(RecordJson::requiredText(*payload, "question"), RecordJson::requiredText(*payload, "message"));
}

void to_json(Json& json, const AskSession& session)
{
    json = Json::object();
    json["id"] = session.id;
    json["createdAt"] = RecordJson::dateJson(session.createdAt);
    json["updatedAt"] = RecordJson::dateJson(session.updatedAt);
    json["conversation"] = session.conversation;
    json["state"] = session.state;
    json["hasUnseenAnswer"] = session.hasUnseenAnswer;
}

void from_json(const Json& json, AskSession& session)
{
    AskSession out;
    // Ids are compared as plain strings when items are matched to sessions, so the stored id is
    // brought to its canonical form first. Text that is not a UUID fails the whole session.
    auto id = AskUUID::canonical(RecordJson::requiredText(json, "id"));
    if (!id)
        RecordJson::fail("\"id\" is not a UUID");
    out.id = *id;
    out.createdAt = RecordJson::requiredDate(json, "createdAt");
    out.updatedAt = RecordJson::requiredDate(json, "updatedAt");
    from_json(RecordJson::required(json, "conversation"), out.conversation);
    from_json(RecordJson::required(json, "state"), out.state);
    out.hasUnseenAnswer = RecordJson::requiredBool(json, "hasUnseenAnswer");
    session = std::move(out);
}

} // namespace vellumo
