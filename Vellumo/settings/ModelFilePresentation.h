#pragma once

#include "forms/FormsPresentation.h"
#include "models/LanguageModelKind.h"
#include "models/ModelState.h"

#include <cstdint>
#include <optional>
#include <string>

namespace vellumo {

// A byte count in the file style of the user's locale: decimal units, one unit ("1.2 GB").
std::string fileByteCount(std::int64_t bytes, const std::string& locale);

// A model's row state from what is known of its files and its download: still measuring,
// then a running download, then the files on disk.
ui::ModelFileState modelFileState(bool measuring, const std::optional<ModelDownloadProgress>& download, const ModelState& onDisk,
                                  const std::string& size, const std::optional<std::string>& purpose, const std::string& locale);

// The main download a settings page offers.
struct SettingsPrimaryAction {
    enum class Kind { speech, diarizer, language };
    Kind kind = Kind::speech;
    LanguageModelKind languageKind = LanguageModelKind::qwen3_5_4b; // language only
    bool operator==(const SettingsPrimaryAction& other) const
    {
        return kind == other.kind && (kind != Kind::language || languageKind == other.languageKind);
    }
    std::optional<LanguageModelKind> language() const
    {
        return kind == Kind::language ? std::optional<LanguageModelKind>(languageKind) : std::nullopt;
    }
};

} // namespace vellumo
