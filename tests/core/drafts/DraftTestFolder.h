/*
 * Lays out on disk what a draft run reads, inside a TempDir. Construction makes just the session
 * folder, and each helper then adds one kind of file, so a test gets a session without a summary
 * or a speaker by leaving that call out.
 */
#pragma once

// A session folder with a summary, a title, bindings and person records, made to order.

#include "sessions/SessionMeta.h"
#include "speakers/Bindings.h"
#include "speakers/SpeakerFiles.h"

#include "TestSupport.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace vellumo::test {

struct DraftTestFolder {
    // Comes first because folder and speakers are built from it, and members are initialised in
    // the order they are declared.
    TempDir dir;
    std::filesystem::path folder = dir / "2026.08.01-0930";
    std::filesystem::path speakers = dir / "Speakers";

    DraftTestFolder() { std::filesystem::create_directories(folder); }

    static nlohmann::json summaryDocument()
    {
        // The JSON library makes an object of a list of string-led pairs and an array of other
        // lists, so topics becomes ["Budget"] and the second action an object without an owner.
        return {{"model", "gemma"}, {"task", "summary-v3"}, {"base_model", "gemma"}, {"source", "original"},
                {"source_segments", 3}, {"created_at", "2026-08-01T11:00:00Z"}, {"title", "Summary title"},
                {"summary", "We agreed the budget.\nSecond line."}, {"topics", {"Budget"}},
                {"questions", {"Who signs?"}}, {"decisions", {"Ship Friday"}},
                {"actions", {{{"text", "Send notes"}, {"owner", "Ann"}}, {{"text", "Book room"}}}}};
    }

    void writeSummary(const nlohmann::json& document = summaryDocument())
    {
        writeText(folder / "summary.json", document.dump());
    }

    void person(const std::string& id, const std::string& name, SpeakerState state = SpeakerState::named,
                bool isSelf = false)
    {
        SpeakerFiles::write(SpeakerRecord{id, name, std::nullopt, isSelf, state, "2026-01-01T00:00:00Z",
                                          "2026-01-01T00:00:00Z"},
                            speakers);
    }

    void bind(const std::vector<std::pair<std::string, std::string>>& labels)
    {
        Bindings bindings;
        // A label given twice keeps its last id.
        for (const auto& [label, id] : labels) bindings.labels[label] = {id, "manual", std::nullopt, "2026-08-01T12:00:00Z"};
        Bindings::write(folder, bindings);
    }
};

} // namespace vellumo::test
