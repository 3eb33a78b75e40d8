/*
 * Builds a gallery of voices from stored sessions and uses it to name the voices of a live one.
 * Loading joins three sources: the people's records give the names, each session's bindings tie a
 * label to a person, and the same session's speakers file gives that label's print. Naming then
 * only reads the gallery, matching each live print against the candidates and numbering the voices
 * that match nobody.
 */
#include "speakers/KnownVoices.h"

#include "foundation/FileSystem.h"
#include "speakers/Bindings.h"
#include "speakers/SessionSpeakers.h"
#include "speakers/SpeakerFiles.h"
#include "speakers/SpeakerNames.h"
#include "speakers/VectorCoding.h"

#include <algorithm>
#include <string_view>

namespace vellumo {

namespace {

// A plain range test, so neither the locale nor a negative char matters, as they could with
// isdigit.
bool isLabelDigit(char c) { return c >= '0' && c <= '9'; }

// Byte order, except that runs of digits compare by their value; the same on every locale.
// Runs of equal value ("2", "02") fall back to plain order, so the order stays strict.
bool labelLess(std::string_view a, std::string_view b)
{
    std::size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (isLabelDigit(a[i]) && isLabelDigit(b[j])) {
            std::size_t runA = i, runB = j;
            while (runA < a.size() && isLabelDigit(a[runA]))
                ++runA;
            while (runB < b.size() && isLabelDigit(b[runB]))
                ++runB;
            std::string_view digitsA = a.substr(i, runA - i), digitsB = b.substr(j, runB - j);
            // With leading zeros gone, the longer run is the larger number and runs of equal
            // length compare as text. Nothing is converted, so a long run cannot overflow. "007"
            // against "12" becomes "7" against "12", and one digit sorts before two. In an
            // all-zero run the search gives npos, which min cuts to the run's length, leaving it
            // empty.
            digitsA.remove_prefix(std::min(digitsA.find_first_not_of('0'), digitsA.size()));
            digitsB.remove_prefix(std::min(digitsB.find_first_not_of('0'), digitsB.size()));
            if (digitsA.size() != digitsB.size())
                return digitsA.size() < digitsB.size();
            if (digitsA != digitsB)
                return digitsA < digitsB;
            i = runA;
            j = runB;
            continue;
        }
        // Compared as unsigned so that bytes above 127 sort after ASCII whether or not char is
        // signed.
        if (a[i] != b[j])
            return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[j]);
        ++i;
        ++j;
    }
    // At least one label has run out; if b still has characters, a is the one that ended and comes
    // first.
    if (i < a.size() || j < b.size())
        return j < b.size();
    return a < b;
}

} // namespace

const KnownVoices& KnownVoices::empty()
{
    static const KnownVoices none;
    return none;
}

KnownVoices KnownVoices::load(const std::filesystem::path& sessionsRoot, const std::filesystem::path& supportFolder,
                              const std::string& leftOut)
{
    KnownVoices gallery;
    for (const SpeakerRecord& person : SpeakerFiles::loadAll(SpeakerFiles::folder(supportFolder))) {
        if (person.state != SpeakerState::ignored)
            gallery.names[person.id] = person.name;
        gallery.allNames.push_back(person.name);
    }

    std::vector<DirectoryEntry> entries;
    // A true result is an error: the names gathered so far are still returned, with no candidates.
    if (FileSystem::current().listDirectory(sessionsRoot, entries))
        return gallery;
    for (const DirectoryEntry& entry : entries) {
        if (entry.name == leftOut)
            continue;
        const std::filesystem::path folder = sessionsRoot / entry.name;
        auto bindings = Bindings::read(folder);
        if (!bindings)
            continue;
        auto speakers = SessionSpeakers::read(folder);
        if (!speakers)
            continue;
        for (const auto& [label, binding] : bindings->labels) {
            auto voice = speakers->labels.find(label);
            // A print needs both its space and its vector, so a label with only one of them adds
            // no candidate.
            if (voice == speakers->labels.end() || !voice->second.space || !voice->second.vector)
                continue;
            auto vector = VectorCoding::decodeBase64(*voice->second.vector);
            if (!vector)
                continue;
            gallery.candidates.push_back({binding.speakerID, Voiceprint{*voice->second.space, std::move(*vector)}});
        }
    }
    return gallery;
}

std::map<std::string, std::string> KnownVoices::nameLiveSpeakers(const std::map<std::string, Voiceprint>& prints,
                                                                 float threshold, float margin) const
{
    std::vector<const std::pair<const std::string, Voiceprint>*> ordered;
    for (const auto& item : prints)
        ordered.push_back(&item);
    // Generic names are handed out in this order, so it decides which unmatched voice gets its
    // name first; the map's own order would put "them-10" before "them-2".
    std::sort(ordered.begin(), ordered.end(), [](auto* a, auto* b) { return labelLess(a->first, b->first); });

    std::vector<std::string> taken = allNames;
    std::map<std::string, std::string> shown;
    for (const auto* item : ordered) {
        const auto& [label, print] = *item;
        if (auto match = Voiceprint::bestMatch(print, candidates, threshold, margin)) {
            // A match whose person is not in names still ends here: the label stays out of the
            // result and uses up no generic name.
            if (auto name = names.find(match->speakerID); name != names.end())
                shown[label] = name->second;
            continue;
        }
        std::string name = SpeakerNames::nextVoiceName(taken);
        // Recorded at once, so that the next unmatched label is named with this one already taken.
        taken.push_back(name);
        shown[label] = std::move(name);
    }
    return shown;
}

} // namespace vellumo
