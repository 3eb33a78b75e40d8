#include "people/NamingCard.h"

#include "people/PeopleDecisions.h"

#include "copy/ComponentCopy.h"
#include "sessions/Transcript.h"

#include "Strings.h"

#include <algorithm>
#include <cmath>

namespace vellumo {

TriageDotsGeometry TriageDotsGeometry::of(double width, std::size_t count)
{
    TriageDotsGeometry geometry;
    geometry.count = count;
    geometry.width = std::isnan(width) ? 0 : std::max(width, 0.0);
    if (count > 0 && geometry.width > 0) {
        const double n = static_cast<double>(count);
        geometry.gap = std::min(geometry.width / n * 0.4, 8.0);
        geometry.pitch = (geometry.width + geometry.gap) / n;
        geometry.barWidth = std::max(geometry.pitch - geometry.gap, 1.0);
    }
    return geometry;
}

TriageDotsPartition TriageDotsPartition::of(const TriageQueue& queue)
{
    TriageDotsPartition out;
    const std::size_t p = queue.position().value_or(1);
    const auto head = queue.next();
    const auto pending = TriageQueue::filtered(queue.natural, queue.matching);
    for (std::size_t i = 0; i < pending.size(); ++i) {
        if (head && pending[i] == *head)
            out.current.push_back(i);
        else if (i + 1 < p)
            out.before.push_back(i);
        else
            out.after.push_back(i);
    }
    return out;
}

namespace NamingCard {

int sampleBarCount(double width)
{
    const double steps = std::round(std::max(std::isnan(width) ? 0.0 : width, 0.0) / 128.0);
    return static_cast<int>(std::clamp(8.0 * steps, 48.0, 160.0));
}

std::string progressText(const PeopleSections& sections)
{
    const std::string query = trimmedName(sections.currentQuery());
    const auto position = static_cast<long long>(sections.queue.position().value_or(1));
    const auto count = static_cast<long long>(sections.queue.count());
    const std::string total = std::to_string(count);
    if (sections.queue.matching && !query.empty())
        return Strings::format("triage.progress.matching",
                               "Where the naming queue stands while a search narrows it: the voice's place, the "
                               "number of voices matching, and the search text.",
                               {std::to_string(position), total, query});
    if (count <= 1) return Strings::localized("triage.progress.single", "The naming queue holds one voice only.");
    return Strings::format("triage.progress.plain", "Where the naming queue stands: the voice's place and how many voices wait.",
                           {std::to_string(position), total});
}

std::string detailLine(const PeopleSections& sections, std::int64_t meetingCount, double speechSeconds,
                       std::size_t namedCount)
{
    const std::string separator = " " + ui::Separator::middot() + " ";
    const std::string heard = Strings::format(
        "triage.meetingCount", "How often and how long the voice on offer was heard: meetings, then speaking time.",
        {Strings::plural("people.count.meetings", "How many meetings a voice was heard in.", meetingCount),
         timestampText(static_cast<std::int64_t>(speechSeconds * 1000))});
    const std::string named =
        namedCount > 0 ? Strings::plural("triage.alreadyNamed.some", "How many people are already named.",
                                         static_cast<long long>(namedCount))
                       : Strings::localized("triage.alreadyNamed.none", "Nobody is named yet.");
    return progressText(sections) + separator + heard + separator + named;
}

MergeConfirmation mergeConfirmation(const std::string& personName, std::int64_t voiceMeetingCount)
{
    return {Strings::format("triage.merge.title", "Asks whether the voice on offer is this named person.", {personName}),
            Strings::plural("triage.merge.message",
                            "What merging does: the voice's meetings (their number) join the named person.",
                            voiceMeetingCount),
            Strings::localized("triage.merge.action", "Confirms merging the voice into the named person.")};
}

std::string queueEmptyMessage(std::size_t namedCount)
{
    return Strings::format("triage.queueEmpty.message",
                           "Shown when every voice has a name: where the next voices to name will come from; the "
                           "argument counts the people named so far.",
                           {Strings::plural("triage.queueEmpty.people", "How many people are named so far.",
                                            static_cast<long long>(namedCount))});
}

} // namespace NamingCard

} // namespace vellumo
