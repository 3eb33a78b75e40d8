#include "shell/PeopleInstaller.h"

#include "shell/AppController.h"

#include "people/PeopleModel.h"
#include "status/SpeakerChanges.h"

namespace vellumo {

bool PeopleInstaller::speakerChanges(AppController& app)
{
    app.speakerChanges_ = std::make_unique<SpeakerChanges>();
    return true;
}

bool PeopleInstaller::peopleModel(AppController& app)
{
    app.peopleModel_ = std::make_unique<PeopleModel>(*app.storeGateway_, app.env_.root, *app.env_.mainThread);
    // Every reload of the people the controller asks for reaches the model first.
    app.env_.shell.reloadPeople = [weak = app.weak_from_this(), next = std::move(app.env_.shell.reloadPeople)] {
        if (auto self = weak.lock()) self->peopleModel_->reload();
        if (next) next();
    };
    return true;
}

} // namespace vellumo
