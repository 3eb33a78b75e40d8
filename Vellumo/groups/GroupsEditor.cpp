#include "groups/GroupsEditor.h"

#include "groups/GroupsCopy.h"
#include "groups/MeetingGroupsModel.h"


namespace vellumo {
namespace {

std::string trimmed(const std::string& text)
{
    const auto first = text.find_first_not_of(" \t\n\r\v\f");
    if (first == std::string::npos) return {};
    const auto last = text.find_last_not_of(" \t\n\r\v\f");
    return text.substr(first, last - first + 1);
}

// The name as the store keeps it: trimmed and cut to its first 60 characters (not bytes).
std::string storedName(const std::string& name)
{
    const std::string text = trimmed(name);
    std::size_t characters = 0;
    for (std::size_t at = 0; at < text.size(); ++at) {
        if ((static_cast<unsigned char>(text[at]) & 0xC0) != 0x80 && characters++ == 60) return text.substr(0, at);
    }
    return text;
}

} // namespace

GroupsEditor::GroupsEditor(MeetingGroupsModel& model, Mutated onSuccessfulMutation)
    : model_(model), onSuccessfulMutation_(std::move(onSuccessfulMutation)),
      alive_(std::make_shared<GroupsEditor*>(this))
{
}

GroupsEditor::~GroupsEditor() { alive_.reset(); }

std::optional<std::string> GroupsEditor::draftOf(const std::string& groupID) const
{
    const auto found = names_.find(groupID);
    return found == names_.end() ? std::nullopt : std::optional(found->second);
}

std::string GroupsEditor::nameDraft(const std::string& groupID) const
{
    if (auto draft = draftOf(groupID)) return *draft;
    for (const auto& group : model_.groups()())
        if (group.id == groupID) return group.name;
    return {};
}

void GroupsEditor::setNameDraft(const std::string& groupID, std::string text)
{
    names_[groupID] = std::move(text);
    touch();
}

void GroupsEditor::setNewName(std::string text)
{
    newName_ = std::move(text);
    touch();
}

bool GroupsEditor::isNameInvalid(const std::string& groupID) const
{
    return model_.lastFailure()().has_value() && draftOf(groupID) == attemptedFailureName_;
}

bool GroupsEditor::isNewNameInvalid() const
{
    return model_.lastFailure()().has_value() && attemptedFailureName_ && *attemptedFailureName_ == newName_;
}

bool GroupsEditor::canAdd() const { return !trimmed(newName_).empty(); }

std::optional<std::string> GroupsEditor::failureLine() const
{
    const auto& failure = model_.lastFailure()();
    if (!failure) return std::nullopt;
    if (ui::GroupsCopy::isDuplicate(*failure) && attemptedFailureName_ && !trimmed(*attemptedFailureName_).empty())
        return ui::GroupsCopy::duplicateGuidance(trimmed(*attemptedFailureName_));
    return failure;
}

bool GroupsEditor::renameSettled(const std::string& groupID, const std::string& attempted,
                                 const std::optional<std::string>& currentDraft,
                                 const std::optional<std::string>& failure, const std::vector<MeetingGroup>& groups)
{
    if (failure || currentDraft != attempted) return false;
    for (const auto& group : groups)
        if (group.id == groupID) return group.name == storedName(attempted);
    return false;
}

void GroupsEditor::commitRename(const std::string& groupID)
{
    const auto draft = draftOf(groupID);
    if (!draft) return;
    for (const auto& group : model_.groups()())
        if (group.id == groupID && group.name == *draft) return;
    const auto attempt = std::make_pair(groupID, *draft);
    if (!pendingRenames_.insert(attempt).second) return; // the same rename is queued or running
    touch();
    enqueue([this, attempt](std::function<void()> finished) {
        attemptedFailureName_ = attempt.second;
        touch();
        model_.renameGroup(attempt.first, attempt.second, [this, attempt, finished] {
            const auto& groups = model_.groups()();
            const auto& failure = model_.lastFailure()();
            if (renameSettled(attempt.first, attempt.second, attempt.second, failure, groups) && onSuccessfulMutation_)
                onSuccessfulMutation_(groups);
            if (renameSettled(attempt.first, attempt.second, draftOf(attempt.first), failure, groups)) {
                names_.erase(attempt.first);
                attemptedFailureName_.reset();
            }
            pendingRenames_.erase(attempt);
            touch();
            finished();
        });
    });
}

void GroupsEditor::createGroup()
{
    if (!canAdd()) return;
    enqueue([this, name = newName_](std::function<void()> finished) {
        attemptedFailureName_ = name;
        touch();
        model_.createGroup(name, [this, finished] {
            if (!model_.lastFailure()()) {
                newName_.clear();
                attemptedFailureName_.reset();
            }
            touch();
            finished();
        });
    });
}

void GroupsEditor::requestDeletion(const MeetingGroup& group)
{
    pendingDeletion_ = group;
    touch();
}

void GroupsEditor::cancelDeletion()
{
    pendingDeletion_.reset();
    touch();
}

void GroupsEditor::confirmDeletion()
{
    if (!pendingDeletion_) return;
    const std::string id = pendingDeletion_->id;
    pendingDeletion_.reset();
    touch();
    enqueue([this, id](std::function<void()> finished) {
        model_.deleteGroup(id, [this, finished] {
            if (!model_.lastFailure()() && onSuccessfulMutation_) onSuccessfulMutation_(model_.groups()());
            finished();
        });
    });
}

void GroupsEditor::enqueue(Step step)
{
    queue_.push_back(std::move(step));
    if (!running_) runNext();
}

void GroupsEditor::runNext()
{
    if (queue_.empty()) {
        running_ = false;
        return;
    }
    running_ = true;
    Step step = std::move(queue_.front());
    queue_.pop_front();
    step([weak = std::weak_ptr<GroupsEditor*>(alive_)] {
        if (const auto self = weak.lock()) (*self)->runNext();
    });
}

} // namespace vellumo
