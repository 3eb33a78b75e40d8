/*
 * Checks both ends of the two draft tasks: the prompt each builds from a DraftSource, and the
 * parse that turns a reply text into a typed draft or throws a SummaryReplyError. Parsing forgives
 * what stands around the JSON object and blanks around strings, but not a missing text or a value
 * of the wrong type. No model runs here; the replies are literals.
 */
#include "drafts/DraftingTasks.h"

#include "language/SummaryReplyError.h"

#include <gtest/gtest.h>

namespace vellumo {
namespace {

using Kind = SummaryReplyError::Kind;

TEST(DraftingTasks, PromptsCarryTheSystemTextUnlessEmpty)
{
    DraftSource source;
    source.summary.summary = "S";
    Prompt email = FollowUpEmailTask{}.prompt(source);
    ASSERT_TRUE(email.system);
    EXPECT_TRUE(email.system->starts_with("You write the follow-up email"));
    EXPECT_TRUE(email.system->ends_with("\"body\", the whole email as one string."));
    // The source names no writer, and the e-mail prompt says so in words, while the minutes prompt
    // has no such line.
    EXPECT_NE(email.user.find("Writer: not named"), std::string::npos);
    Prompt minutes = MeetingMinutesTask{}.prompt(source);
    EXPECT_TRUE(minutes.system->ends_with("\"questions\": an array of strings, the open questions."));
    EXPECT_EQ(minutes.user.find("Writer:"), std::string::npos);
    // Empty system text must give no system message at all, not an empty one.
    EXPECT_EQ(MeetingMinutesTask{""}.prompt(source).system, std::nullopt);
    EXPECT_EQ(FollowUpEmailTask::id, "followup-email-v1");
    EXPECT_EQ(MeetingMinutesTask::id, "meeting-minutes-v1");
    EXPECT_EQ(draftGenerationParameters, (GenerationParameters{0.2, 1500, false}));
}

TEST(DraftingTasks, ParsesEmailReplies)
{
    const DraftSource source;
    // The greeting and the code fence are skipped, and the unknown key x is ignored. " Hi " is
    // trimmed to "Hi" and the body to "A\n- b", with its inner line break kept.
    EXPECT_EQ(FollowUpEmailTask{}.parse("Sure!\n```json\n{\"subject\":\" Hi \",\"body\":\"\\nA\\n- b\\n\",\"x\":[1]}\n```",
                                        source),
              (EmailDraftReply{"Hi", "A\n- b"}));
    struct Case {
        std::string reply;
        SummaryReplyError expected;
    };
    // An object that is never closed counts as no object, even though its subject also has the
    // wrong type. A subject of blanks counts as missing.
    const Case cases[] = {
        {"no object", SummaryReplyError::noJSONObject()},
        {"{\"subject\": 1", SummaryReplyError::noJSONObject()},
        {R"({"subject":"   ","body":"b"})", SummaryReplyError::missingString("subject")},
        {R"({"subject":"s"})", SummaryReplyError::missingString("body")},
    };
    for (const auto& c : cases) {
        try {
            FollowUpEmailTask{}.parse(c.reply, source);
            // Reached when parse accepts a bad reply; the loop goes on, so the remaining cases are
            // still tried.
            ADD_FAILURE() << c.reply;
        } catch (const SummaryReplyError& error) {
            EXPECT_EQ(error, c.expected) << c.reply;
        }
    }
}

TEST(DraftingTasks, ParsesMinutesReplies)
{
    const DraftSource source;
    // The blank decision is dropped and " D " trimmed. Absent questions become an empty list, and
    // the owners "Them-2" and null both end as no owner.
    MinutesReply reply = MeetingMinutesTask{}.parse(
        R"({"headline":"H","summary":"S","decisions":["  ", " D "],"actions":[{"text":"T","owner":"Them-2"},{"text":"U","owner":" Ann "},{"text":"V","owner":null}]})",
        source);
    EXPECT_EQ(reply.decisions, std::vector<std::string>{"D"});
    EXPECT_EQ(reply.questions, std::vector<std::string>{});
    ASSERT_EQ(reply.actions.size(), 3u);
    EXPECT_EQ(reply.actions[0].owner, std::nullopt);
    EXPECT_EQ(reply.actions[1].owner, "Ann");
    EXPECT_EQ(reply.actions[2].owner, std::nullopt);
    struct Case {
        std::string reply;
        SummaryReplyError expected;
    };
    // A list may be absent, but one that is present must be an array of the right elements.
    // Likewise an owner may be null, but not 7.
    const Case cases[] = {
        {R"({"summary":"S"})", SummaryReplyError::missingString("headline")},
        {R"({"headline":"H","summary":"S","decisions":"none"})", SummaryReplyError::notAnArray("decisions")},
        {R"({"headline":"H","summary":"S","decisions":[1]})", SummaryReplyError::nonStringElement("decisions")},
        {R"({"headline":"H","summary":"S","actions":["x"]})", SummaryReplyError::actionNotAnObject()},
        {R"({"headline":"H","summary":"S","actions":[{"text":"t","owner":7}]})", SummaryReplyError::nonStringOwner()},
        {R"({"headline":"H","summary":"S","actions":[{"owner":"a"}]})", SummaryReplyError::missingString("text")},
        {R"({"headline":"H","summary":"S","questions":{}})", SummaryReplyError::notAnArray("questions")},
    };
    for (const auto& c : cases) {
        try {
            MeetingMinutesTask{}.parse(c.reply, source);
            ADD_FAILURE() << c.reply;
        } catch (const SummaryReplyError& error) {
            EXPECT_EQ(error, c.expected) << c.reply;
        }
    }
}

} // namespace
} // namespace vellumo
