#pragma once

#include <string>

// The texts the content components draw themselves that the shared copy does not hold.
namespace vellumo::ui {

namespace ProgressViewCopy {
// The visible label of the inline and full cancel buttons.
std::string cancel();
} // namespace ProgressViewCopy

namespace SpeakerPlaceholderCopy {
std::string pending();
} // namespace SpeakerPlaceholderCopy

} // namespace vellumo::ui
