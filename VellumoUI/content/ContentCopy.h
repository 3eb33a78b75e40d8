#pragma once

#include <string>

// The texts the content components draw themselves that the shared copy does not hold.
namespace vellumo::ui {

namespace ActionCopy {
std::string cancel();
} // namespace ActionCopy

namespace SpeakerPlaceholderCopy {
std::string pending();
} // namespace SpeakerPlaceholderCopy

} // namespace vellumo::ui
