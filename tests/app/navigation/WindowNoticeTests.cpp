#include "navigation/WindowNotice.h"

#include <gtest/gtest.h>

using namespace vellumo;

// The notice names where the damaged settings file is, and says whether changes are saved.
TEST(WindowNotice, DamagedSettingsSayWhatHappenedAndWhereTheFileIs)
{
    const std::filesystem::path file = "/home/ada/.config/vellumo/settings.json";
    const std::filesystem::path aside = "/home/ada/.config/vellumo/settings.json.corrupt-20250312T140509Z";
    const auto kept = WindowNotice::settingsDamaged(aside, file);
    const auto leftInPlace = WindowNotice::settingsDamaged(std::nullopt, file);
    EXPECT_FALSE(kept.title.empty());
    EXPECT_EQ(kept.title, leftInPlace.title);
    EXPECT_NE(kept.message.find(aside.string()), std::string::npos) << kept.message;
    EXPECT_NE(leftInPlace.message.find(file.string()), std::string::npos) << leftInPlace.message;
    EXPECT_EQ(leftInPlace.message.find(aside.string()), std::string::npos);
    EXPECT_NE(kept.message, leftInPlace.message);
    EXPECT_FALSE(WindowNotice::dismissLabel().empty());
}
