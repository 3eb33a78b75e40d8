#pragma once

#include "speakers/Voiceprint.h"

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace vellumo {

// The voices of earlier meetings' people, for naming live speakers while recording.
struct KnownVoices {
    // Every stored print of a meeting label bound to a person. Bindings are taken as they
    // are, so prints of ignored or deleted people may be here; `names` decides what shows.
    std::vector<Voiceprint::Candidate> candidates;
    // Person id -> name, for the people who are not ignored.
    std::map<std::string, std::string> names;
    // Every person's name, ignored ones too, for numbering new generic names.
    std::vector<std::string> allNames;

    bool operator==(const KnownVoices&) const = default;

    static const KnownVoices& empty();

    // Reads the people of the "Speakers" folder under `supportFolder` and the bound prints
    // of every session folder but `leftOut` (the one being recorded). Never fails: folders
    // and files that cannot be read or decoded are skipped.
    static KnownVoices load(const std::filesystem::path& sessionsRoot, const std::filesystem::path& supportFolder,
                            const std::string& leftOut);

    // Label -> name to show. Labels are taken in numeric order of their digit runs
    // ("them-2" before "them-10"); a matched label gets its person's name (none for a
    // person without one in `names`), an unmatched one the next free "Voice N".
    std::map<std::string, std::string> nameLiveSpeakers(const std::map<std::string, Voiceprint>& prints,
                                                        float threshold, float margin) const;
};

} // namespace vellumo
