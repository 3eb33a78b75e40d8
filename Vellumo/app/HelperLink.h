#pragma once

#include "helper/HelperSettingsSection.h"

#include <functional>
#include <memory>
#include <string>

namespace vellumo {

class HelperConnectionModel;

// The application's Helper link as the screens' shared Helper decisions read and use it.
namespace HelperLink {

HelperSettingsSection::LinkState linkState(const HelperConnectionModel& helper);
// The link as the settings and the introduction show it; checking without a link.
HelperConnection connection(HelperConnectionModel* helper);
// What a Helper button does here: the clipboard, a web page, pairing and opening the Helper.
HelperActionHandlers actions(std::weak_ptr<HelperConnectionModel> helper, std::function<void(const std::string& url)> openURL);

} // namespace HelperLink

} // namespace vellumo
