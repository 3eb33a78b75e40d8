#include "settings/SettingsCopy.h"

#include <gtest/gtest.h>

namespace vellumo::ui {
namespace {

TEST(SettingsCopyText, ThePortsFailureNamesTheFirstPortThenTheLast)
{
    const std::string ports = SettingsCopy::mcpPortsFailure(3927, 3936);
    EXPECT_LT(ports.find("3927"), ports.find("3936"));
}

} // namespace
} // namespace vellumo::ui
