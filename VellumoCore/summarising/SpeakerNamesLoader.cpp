/*
 * Follows each speaker label of a meeting through its binding to a person record, leaving out
 * labels that yield no usable name.
 */
#include "summarising/SpeakerNamesLoader.h"

#include "foundation/Text.h"
#include "language/LanguageReply.h"
#include "speakers/Bindings.h"
#include "speakers/SpeakerFiles.h"
#include "speakers/SpeakerRecord.h"

namespace vellumo {

SpeakerNames loadSpeakerNames(const std::filesystem::path& folder, const std::filesystem::path& peopleFolder)
{
    SpeakerNames names;
    std::optional<Bindings> bindings = Bindings::read(folder);
    if (!bindings) return names;
    for (const auto& [label, entry] : bindings->labels) {
        std::optional<SpeakerRecord> person = SpeakerFiles::load(entry.speakerID, peopleFolder);
        if (!person || person->state != SpeakerState::named) continue;
        // Trimmed before the checks, so a name of spaces alone counts as empty and the generic
        // test sees the text that is stored.
        std::string name = trimmedWhitespace(person->name);
        if (name.empty() || isGenericSpeakerLabel(name)) continue;
        names[label] = std::move(name);
    }
    return names;
}

} // namespace vellumo
