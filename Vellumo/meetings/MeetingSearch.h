#pragma once

#include "meetings/MeetingSearchHit.h"
#include "queries/QueryRecords.h"

#include <map>
#include <set>
#include <string>
#include <vector>

namespace vellumo {

// The meetings list's search over its own rows: titles and names here, spoken
// lines from the index's transcript hits.
struct MeetingSearch {
    // The rows whose title or a participant's name contains the query (folded),
    // or that have transcript hits (by row id), in the rows' order. A query of
    // only white space keeps every row with nothing matched; otherwise the
    // query's own leading and trailing blanks stay part of the needle. The hits
    // point into `rows`, which must outlive them unchanged.
    static std::vector<MeetingSearchHit> hits(const std::vector<MeetingListItem>& rows,
                                              const std::map<std::string, SegmentMatch>& transcriptHits,
                                              const std::string& query, const std::string& localeTag);
    static MeetingSearchCounts counts(const std::vector<MeetingSearchHit>& hits, const std::vector<MeetingListItem>& rows);
    // Hits matching any chosen facet; all hits when none is chosen.
    static std::vector<MeetingSearchHit> filter(const std::vector<MeetingSearchHit>& hits,
                                                const std::set<MeetingSearchFacet>& facets);

    // Case- and diacritic-insensitive form for comparison ("Café" and "CAFE"
    // fold alike), with the locale's case rules; blanks and punctuation stay.
    static std::string fold(const std::string& text, const std::string& localeTag);

    // The name of the first participant under the label, else the label.
    static std::string speakerName(const std::string& label, const std::vector<Participant>& participants);
    // The matched line's start as "m:ss", from an hour on "h:mm:ss".
    static std::string matchTime(const SegmentMatch& match);

    // Folds many texts under one locale with its ICU objects made once.
    class Folder {
    public:
        explicit Folder(const std::string& localeTag);
        Folder(Folder&&) noexcept;
        ~Folder();
        std::string operator()(const std::string& text) const;

    private:
        struct Impl;
        std::unique_ptr<Impl> impl_;
    };
};

} // namespace vellumo
