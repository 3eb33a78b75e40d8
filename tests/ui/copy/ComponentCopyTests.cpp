/*
 * Checks how the copy helpers combine localized labels with a line's earlier wording, and in what
 * order the parts appear.
 */
#include "copy/ComponentCopy.h"

#include "Strings.h"

#include <gtest/gtest.h>

namespace vellumo::ui {
namespace {

TEST(ComponentCopy, MarkersAddTheEarlierWordingOnlyWhenThereIsOne)
{
    EXPECT_EQ(TranscriptLineCopy::editedWithOriginal("Edited", std::nullopt), "Edited");
    const std::string reviewedName = Strings::localized("transcript.line.reviewedLabel", "test");
    EXPECT_EQ(TranscriptLineCopy::reviewedLabel(std::nullopt), reviewedName);
    const std::string withOriginal = TranscriptLineCopy::reviewedLabel("we ship friday");
    const std::string original = TranscriptLineCopy::original("we ship friday");
    // These two must stop the test: npos is the largest size value, so a missing original would
    // still satisfy the order check below.
    ASSERT_NE(withOriginal.find(reviewedName), std::string::npos);
    ASSERT_NE(withOriginal.find(original), std::string::npos);
    EXPECT_LT(withOriginal.find(reviewedName), withOriginal.find(original));
    EXPECT_NE(TranscriptLineCopy::editedLabel("x"), TranscriptLineCopy::reviewedLabel("x"));

    // Shared keys show the same words; the two counts fill part first.
    EXPECT_EQ(StatusCopy::done(), Strings::localized("meeting.header.done", "Leaves edit mode on a meeting."));
    // The counts need different digits, since equal ones would be found at the same position.
    const std::string part = ProgressCopy::summaryPart(2, 5);
    EXPECT_LT(part.find('2'), part.find('5'));
}

} // namespace
} // namespace vellumo::ui
