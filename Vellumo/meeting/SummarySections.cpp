#include "meeting/SummarySections.h"

#include "meeting/SummaryCopy.h"

namespace vellumo {

namespace SummarySections {

namespace {

SummarySectionView plain(SummarySection section, const std::vector<std::string>& texts, const SummaryEditMarks& marks)
{
    SummarySectionView view;
    view.section = section;
    view.emptyText = ui::SummaryCopy::emptySection(section);
    view.isOverridden = marks.overriddenSections.contains(section);
    for (std::size_t i = 0; i < texts.size(); ++i) {
        const auto index = static_cast<std::int64_t>(i);
        view.rows.push_back({index, index, texts[i], marks.isRowChanged(section, index), false, std::nullopt});
    }
    return view;
}

} // namespace

std::vector<SummarySectionView> make(const MeetingSummary& shown, const SummaryEditMarks& marks)
{
    std::vector<SummarySectionView> sections;
    if (shown.decisions) {
        auto view = plain(SummarySection::decisions, *shown.decisions, marks);
        view.title = ui::SummaryCopy::sectionDecisions();
        if (!view.rows.empty()) view.count = ui::SummaryCountCopy::decisions(static_cast<std::int64_t>(view.rows.size()));
        view.marker = SummaryMarker::settled;
        view.addLabel = ui::SummaryCopy::addDecision();
        sections.push_back(std::move(view));
    }
    if (shown.topics && !shown.topics->empty()) {
        const auto& topics = *shown.topics;
        const auto total = static_cast<std::int64_t>(topics.size());
        const auto keys = shown.validHighlights();
        if (keys.empty()) {
            auto view = plain(SummarySection::topics, topics, marks);
            view.title = ui::SummaryCopy::sectionTopics();
            view.count = ui::SummaryCountCopy::topics(total);
            view.marker = SummaryMarker::quote;
            view.addLabel = ui::SummaryCopy::addTopic();
            sections.push_back(std::move(view));
        } else {
            // Only the marked topics, ranked in the summary's order of highlights; each still
            // edits its own topic. The rest are read in the full list behind the disclosure.
            SummarySectionView view;
            view.section = SummarySection::topics;
            view.isKeyPoints = true;
            view.title = ui::SummaryCopy::sectionKeyPoints();
            view.count = ui::SummaryCopy::keyPointCount(static_cast<std::int64_t>(keys.size()), total);
            view.marker = SummaryMarker::rank;
            view.isOverridden = marks.overriddenSections.contains(SummarySection::topics);
            std::int64_t position = 0;
            for (const auto index : keys)
                view.rows.push_back({index, position++, topics[static_cast<std::size_t>(index)],
                                     marks.isRowChanged(SummarySection::topics, index), false, std::nullopt});
            if (static_cast<std::int64_t>(keys.size()) < total) {
                view.allTopics = topics;
                view.allTopicsTitle = ui::SummaryCopy::sectionAllTopics();
                view.showAllLabel = ui::SummaryCopy::topicsToggle(false, total);
                view.hideLabel = ui::SummaryCopy::topicsToggle(true, total);
            }
            sections.push_back(std::move(view));
        }
    }
    {
        SummarySectionView view;
        view.section = SummarySection::actions;
        view.title = ui::SummaryCopy::sectionActionPoints();
        view.marker = SummaryMarker::square;
        view.emptyText = ui::SummaryCopy::emptySection(SummarySection::actions);
        view.addLabel = ui::SummaryCopy::addActionPoint();
        view.hasChecklist = true;
        view.isOverridden = marks.overriddenSections.contains(SummarySection::actions);
        for (std::size_t i = 0; i < shown.actions.size(); ++i) {
            const auto index = static_cast<std::int64_t>(i);
            view.rows.push_back({index, index, shown.actions[i].text, marks.isRowChanged(SummarySection::actions, index), true,
                                 shown.actions[i].owner});
        }
        if (!view.rows.empty()) view.count = ui::SummaryCountCopy::actionPoints(static_cast<std::int64_t>(view.rows.size()));
        sections.push_back(std::move(view));
    }
    if (shown.questions) {
        auto view = plain(SummarySection::questions, *shown.questions, marks);
        view.title = ui::SummaryCopy::sectionOpenQuestions();
        if (!view.rows.empty()) view.count = ui::SummaryCountCopy::questions(static_cast<std::int64_t>(view.rows.size()));
        view.marker = SummaryMarker::question;
        view.addLabel = ui::SummaryCopy::addQuestion();
        sections.push_back(std::move(view));
    }
    return sections;
}

std::vector<SummaryHeaderControl> headerControls(const SummarySectionView& section, bool isEditing)
{
    std::vector<SummaryHeaderControl> controls;
    if (isEditing && section.isOverridden) controls.push_back(SummaryHeaderControl::restore);
    if (section.hasChecklist) controls.push_back(SummaryHeaderControl::checklist);
    controls.push_back(SummaryHeaderControl::copy);
    return controls;
}

bool offersRestoreAll(const SummaryEditMarks& marks, bool isEditing)
{
    return isEditing && (marks.count() > 0 || !marks.overriddenSections.empty());
}

} // namespace SummarySections

} // namespace vellumo
