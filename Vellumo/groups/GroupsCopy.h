#pragma once

#include <cstdint>
#include <string>

// The words of the meeting groups editor and of its failures.
namespace vellumo::ui::GroupsCopy {
std::string failureRead();
std::string failureSave();
std::string failureEmptyName();
std::string failureGone();
std::string meetingCount(std::int64_t count);
std::string description();
std::string nameField();
std::string deleteNamed(const std::string& groupName);
std::string rowLabel(const std::string& groupName, const std::string& meetingCount);
std::string newField();
std::string add();
std::string duplicate(const std::string& name);
std::string duplicateGuidance(const std::string& name);
// Whether a failure message is the duplicate-name failure, whatever name it carries.
bool isDuplicate(const std::string& message);
} // namespace vellumo::ui::GroupsCopy
