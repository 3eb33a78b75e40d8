#include "shell/LibraryFeature.h"

namespace vellumo {

LibraryFeature::LibraryFeature(const FeatureContext& context) : context_(context)
{
    index_ = std::make_unique<SessionIndex>(context_.env.root);
    context_.step("index", true);
    storeGateway_ = std::make_unique<StoreGateway>();
    context_.step("storeGateway", true);
}

LibraryFeature::~LibraryFeature() = default;

bool LibraryFeature::startOpening(const std::function<void(std::function<void()>)>& offMain)
{
    storeOpen_ = storeGateway_->open(context_.env.databaseURL, context_.env.root, context_.defaults()).share();
    offMain([opening = *storeOpen_, context = context_, this] {
        const bool success = opening.get();
        context.post([this, success] { opened(success); });
    });
    return true;
}

void LibraryFeature::opened(bool success)
{
    storeOpenHandled_ = success;
    for (const auto& react : openedReactions_) react(success);
}

bool LibraryFeature::waitForStoreOpen()
{
    if (!storeOpen_ || !storeOpen_->valid()) return storeGateway_->isOpen();
    return storeOpen_->get();
}

} // namespace vellumo
