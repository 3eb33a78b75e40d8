/*
 * Models one current state as a variant of six small structs, some of which carry what a message
 * needs, such as a model's name and size. Callers build a value through the static factories and
 * read it back with is and as, so the variant holds one state at a time.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

namespace vellumo {

// Whether Ask can answer a question now.
struct AskAvailability {
    struct ModelMissing {
        std::string name;      // the model's display name
        std::int64_t bytes = 0; // on disk already, or the whole size when nothing is
        bool operator==(const ModelMissing&) const = default;
    };
    struct Busy {
        std::string doing; // the headline of the job holding the model
        bool operator==(const Busy&) const = default;
    };
    struct HelperUnavailable {
        std::string message;
        bool operator==(const HelperUnavailable&) const = default;
    };
    struct Ready {
        bool operator==(const Ready&) const = default;
    };
    struct Checking {
        bool operator==(const Checking&) const = default;
    };
    struct UnsupportedHardware {
        bool operator==(const UnsupportedHardware&) const = default;
    };

    // Checking comes first because a default-constructed variant holds its first alternative;
    // reordering the list would change the state a fresh value starts in.
    std::variant<Checking, ModelMissing, Busy, HelperUnavailable, Ready, UnsupportedHardware> value;

    static AskAvailability modelMissing(std::string name, std::int64_t bytes) { return {ModelMissing{std::move(name), bytes}}; }
    static AskAvailability busy(std::string doing) { return {Busy{std::move(doing)}}; }
    static AskAvailability helperUnavailable(std::string message) { return {HelperUnavailable{std::move(message)}}; }
    static AskAvailability ready() { return {Ready{}}; }
    static AskAvailability checking() { return {Checking{}}; }
    static AskAvailability unsupportedHardware() { return {UnsupportedHardware{}}; }

    // Gives null when another state is held. The pointer refers into this object, so it must not
    // outlive it or be used after the value is reassigned.
    template <typename C>
    const C* as() const { return std::get_if<C>(&value); }
    template <typename C>
    bool is() const { return std::holds_alternative<C>(value); }

    bool operator==(const AskAvailability&) const = default;

};

} // namespace vellumo
