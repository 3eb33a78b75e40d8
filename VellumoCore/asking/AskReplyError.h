#pragma once

#include <stdexcept>

namespace vellumo {

// Why an Ask model reply could not be used. The task runner asks again.
class AskReplyError : public std::runtime_error {
public:
    enum class Kind { unknownFilters, badDateRange, emptySentence, sentenceTooLong, unknownIntent, conflictingDates };

    explicit AskReplyError(Kind kind);

    Kind kind() const { return kind_; }
    bool operator==(const AskReplyError& other) const { return kind_ == other.kind_; }

private:
    Kind kind_;
};

} // namespace vellumo
