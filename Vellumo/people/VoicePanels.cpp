#include "people/VoicePanels.h"

#include "people/PeopleCopy.h"
#include "people/PeopleDecisions.h"

#include "sessions/Transcript.h"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>

namespace vellumo {

namespace {

// Decomposed, without its combining marks, case-folded: "JOSÉ" and "jose" fold alike.
icu::UnicodeString folded(std::string_view text)
{
    icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
    if (U_SUCCESS(status)) {
        icu::UnicodeString decomposed = nfd->normalize(unicode, status);
        if (U_SUCCESS(status)) unicode = decomposed;
    }
    icu::UnicodeString bare;
    for (int32_t i = 0; i < unicode.length();) {
        const UChar32 c = unicode.char32At(i);
        if (u_charType(c) != U_NON_SPACING_MARK) bare.append(c);
        i += U16_LENGTH(c);
    }
    return bare.foldCase();
}

std::vector<Person> matching(const std::vector<Person>& candidates, const std::string& query)
{
    const std::string needle = trimmedName(query);
    if (needle.empty()) return candidates;
    std::vector<Person> out;
    for (const auto& person : candidates)
        if (nameContainsFolded(person.name, needle)) out.push_back(person);
    return out;
}

const Person* findPerson(const std::vector<Person>& candidates, const std::optional<std::string>& id)
{
    if (!id) return nullptr;
    const auto found = std::find_if(candidates.begin(), candidates.end(), [&](const Person& p) { return p.id == *id; });
    return found == candidates.end() ? nullptr : &*found;
}

VoicePanelRow candidateRow(const Person& person, bool picked)
{
    return {person.id, person.isSelf && person.name.empty() ? ui::PeopleCopy::yourVoice() : person.name,
            voicePanelRowNote(person), picked, false, person.isSelf};
}

} // namespace

bool nameContainsFolded(std::string_view name, std::string_view needle)
{
    const icu::UnicodeString folding = folded(needle);
    return folding.isEmpty() || folded(name).indexOf(folding) >= 0;
}

bool namesEqualFolded(std::string_view a, std::string_view b) { return folded(a) == folded(b); }

std::string voicePanelRowNote(const Person& person)
{
    return ui::PeopleCopy::candidateMeta(ui::PeopleCopy::countMeetings(person.meetingCount),
                                         timestampText(static_cast<std::int64_t>(person.speechSeconds * 1000)));
}

std::optional<Person> MergeVoicePanel::picked(const std::vector<Person>& candidates) const
{
    const Person* person = findPerson(candidates, targetID_);
    return person ? std::optional<Person>(*person) : std::nullopt;
}

std::vector<Person> MergeVoicePanel::matches(const std::vector<Person>& candidates) const
{
    // Without a field to type in, nothing narrows the list.
    if (candidates.size() < searchThreshold) return candidates;
    return matching(candidates, query_);
}

VoicePanelView MergeVoicePanel::view(const std::vector<Person>& candidates) const
{
    VoicePanelView out;
    const auto target = picked(candidates);
    out.copy = ui::Confirmations::mergeVoice(voice_.name, target ? std::optional(target->name) : std::nullopt);
    out.showsSearch = candidates.size() >= searchThreshold;
    for (const auto& person : matches(candidates))
        out.rows.push_back(candidateRow(person, targetID_ == person.id));
    if (out.rows.empty()) {
        const std::string typed = out.showsSearch ? query_ : std::string();
        out.noMatch = VoicePanelNoMatch{ui::PeopleCopy::stateNoMatchTitle(typed), ui::PeopleCopy::stateNoMatchMessage(),
                                        ui::PeopleCopy::stateNoMatchAction()};
    }
    out.canConfirm = target.has_value();
    return out;
}

std::vector<Person> MoveVoicePanel::matches(const std::vector<Person>& candidates) const { return matching(candidates, query_); }

std::optional<std::string> MoveVoicePanel::newName(const std::vector<Person>& candidates) const
{
    const std::string name = trimmedName(query_);
    if (name.empty()) return std::nullopt;
    // Names compare as stored: a candidate kept with a trailing space does not take the name.
    for (const auto& person : candidates)
        if (namesEqualFolded(person.name, name)) return std::nullopt;
    return name;
}

void MoveVoicePanel::pickNewPerson(const std::vector<Person>& candidates)
{
    if (const auto name = newName(candidates)) target_ = VoiceMoveTarget::newPerson(*name);
}

std::optional<std::string> MoveVoicePanel::targetName(const std::vector<Person>& candidates) const
{
    if (!target_) return std::nullopt;
    if (target_->kind == VoiceMoveTarget::Kind::newPerson) return target_->value;
    const Person* person = findPerson(candidates, target_->value);
    return person ? std::optional(person->name) : std::nullopt;
}

std::optional<VoiceMoveTarget> MoveVoicePanel::confirmTarget(const std::vector<Person>& candidates) const
{
    if (!target_) return std::nullopt;
    if (target_->kind == VoiceMoveTarget::Kind::person && !findPerson(candidates, target_->value)) return std::nullopt;
    return target_;
}

VoicePanelView MoveVoicePanel::view(const std::vector<Person>& candidates) const
{
    VoicePanelView out;
    const bool creates = target_ && target_->kind == VoiceMoveTarget::Kind::newPerson;
    out.copy = ui::Confirmations::moveVoice(personName_, meetingTitle_, targetName(candidates), creates);
    out.showsSearch = true;
    if (const auto name = newName(candidates)) {
        VoicePanelRow create;
        create.title = ui::PeopleCopy::moveCreate(*name);
        create.isCreate = true;
        create.picked = target_ == VoiceMoveTarget::newPerson(*name);
        out.rows.push_back(std::move(create));
    }
    for (const auto& person : matches(candidates))
        out.rows.push_back(candidateRow(person, target_ == VoiceMoveTarget::person(person.id)));
    out.canConfirm = confirmTarget(candidates).has_value();
    return out;
}

} // namespace vellumo
