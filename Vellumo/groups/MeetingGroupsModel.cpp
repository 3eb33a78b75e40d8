#include "groups/MeetingGroupsModel.h"

#include "common/MainThread.h"
#include "pipeline/StoreGateway.h"
#include "groups/GroupsCopy.h"

#include "sessions/MeetingGroupStore.h"

namespace vellumo {

MeetingGroupsModel::MeetingGroupsModel(MeetingGroupStore& store, StoreGateway& gateway, MainThread& mainThread)
    : store_(store), gateway_(gateway), mainThread_(mainThread), alive_(std::make_shared<MeetingGroupsModel*>(this))
{
}

MeetingGroupsModel::~MeetingGroupsModel()
{
    alive_.reset();
    executor_.drain();
}

std::string MeetingGroupsModel::failureText(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const MeetingGroupStore::GroupError& failure) {
        switch (failure.kind) {
        case MeetingGroupStore::GroupError::Kind::duplicateName: return ui::GroupsCopy::duplicate(failure.text);
        case MeetingGroupStore::GroupError::Kind::noSuchGroup: return ui::GroupsCopy::failureGone();
        case MeetingGroupStore::GroupError::Kind::emptyName: return ui::GroupsCopy::failureEmptyName();
        }
    } catch (...) {
    }
    return ui::GroupsCopy::failureSave();
}

MeetingGroupsModel::Outcome MeetingGroupsModel::read()
{
    Outcome outcome;
    try {
        outcome.groups = store_.groups().get();
    } catch (...) {
        // The groups of the previous read stay.
    }
    // The index's copy and the counts follow whether or not the file could be read; their
    // failures are the gateway's to log and show only as unknown counts.
    gateway_.reloadMeetingGroups();
    outcome.counts = gateway_.meetingGroupCounts();
    return outcome;
}

std::shared_future<void> MeetingGroupsModel::run(std::function<Outcome()> work, Then then)
{
    auto done = std::make_shared<std::promise<void>>();
    std::shared_future<void> ready = done->get_future().share();
    executor_.post([work = std::move(work), done, weak = std::weak_ptr<MeetingGroupsModel*>(alive_),
                    main = &mainThread_, then = std::move(then)] {
        auto outcome = work();
        main->post([weak, done, outcome = std::move(outcome), then]() mutable {
            if (auto self = weak.lock()) {
                auto& model = **self;
                if (outcome.groups) {
                    model.groups_.set(std::move(*outcome.groups));
                    model.lastFailure_.set(std::nullopt);
                } else {
                    model.lastFailure_.set(ui::GroupsCopy::failureRead());
                }
                model.meetingCounts_.set(std::move(outcome.counts));
                // Set after the read, so it replaces whatever the read left there.
                if (outcome.editFailure) model.lastFailure_.set(std::move(outcome.editFailure));
            }
            done->set_value();
            if (then && weak.lock()) then();
        });
    });
    return ready;
}

std::shared_future<void> MeetingGroupsModel::reload(Then then)
{
    return run([this] { return read(); }, std::move(then));
}

std::shared_future<void> MeetingGroupsModel::edit(std::function<void()> change, Then then)
{
    return run([this, change = std::move(change)] {
        std::optional<std::string> failure;
        try {
            change();
        } catch (...) {
            failure = failureText(std::current_exception());
        }
        auto outcome = read();
        outcome.editFailure = std::move(failure);
        return outcome;
    }, std::move(then));
}

std::shared_future<void> MeetingGroupsModel::deleteGroup(std::string id, Then then)
{
    return edit([this, id = std::move(id)] { store_.remove(id).get(); }, std::move(then));
}

std::shared_future<void> MeetingGroupsModel::renameGroup(std::string id, std::string name, Then then)
{
    return edit([this, id = std::move(id), name = std::move(name)] { store_.rename(id, name).get(); }, std::move(then));
}

std::shared_future<void> MeetingGroupsModel::createGroup(std::string name, Then then)
{
    return edit([this, name = std::move(name)] { store_.create(name).get(); }, std::move(then));
}

} // namespace vellumo
