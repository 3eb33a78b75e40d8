#include "ask/AskSemanticQueries.h"

#include "AskIndexFixture.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace vellumo;
using vellumo::test::AskIndex;

namespace {

const std::vector<float> question{1, 0, 0};

// A 3-dimensional vector at the given cosine to the question.
std::vector<float> at(float cosine)
{
    return {cosine, std::sqrt(1 - cosine * cosine), 0};
}

AskPlan utterances(std::vector<std::string> text = {}, std::vector<std::string> speakers = {})
{
    return AskPlan{AskIntent::utterances, {std::move(text), std::move(speakers), {}, {}, std::nullopt}};
}

std::vector<std::string> texts(const AskResult& result)
{
    std::vector<std::string> out;
    if (const auto* lines = result.as<AskResult::Utterances>())
        for (const Utterance& line : lines->lines)
            out.push_back(line.text);
    return out;
}

} // namespace

TEST(AskSemanticScore, CosineOrNothing)
{
    struct Case {
        std::vector<float> query, candidate;
        std::optional<float> score;
    };
    const Case cases[] = {
        {{1, 0}, {1, 0}, 1.0f},
        {{1, 0}, {0, 2}, 0.0f},
        {{3, 4}, {-3, -4}, -1.0f},
        {{}, {}, std::nullopt},
        {{1, 0}, {1, 0, 0}, std::nullopt},
        {{0, 0}, {1, 0}, std::nullopt},
        {{1, 0}, {0, 0}, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AskSemanticQueries::score(c.query, c.candidate), c.score) << ::testing::PrintToString(c.query);
}

struct AskSemanticTest : ::testing::Test {
    AskIndex index;

    void SetUp() override
    {
        index.meeting("m1", AskIndex::day(1), 600, "Planning");
        index.speaker("ann", "Ann");
        index.speaker("bob", "Bob");
        index.participation("m1", "system_0", "ann");
        index.participation("m1", "system_1", "bob");
    }

    AskResult search(const AskPlan& plan, const std::vector<float>& vector = question, const std::string& model = "embed",
                     std::int64_t dims = 3)
    {
        return AskSemanticQueries::search(plan, vector, model, dims, *index.db);
    }
};

TEST_F(AskSemanticTest, WithoutVectorsTheFullTextLinesStandAlone)
{
    index.segment("m1", 0, "system_0", 0, 1000, "budget talk");
    index.segment("m1", 1, "system_0", 1000, 2000, "other talk");
    index.chunk("m1", 0, 30000, 0, 1);
    AskResult result = search(utterances({"budget"}));
    EXPECT_EQ(texts(result), std::vector<std::string>{"budget talk"});
    EXPECT_EQ(result.total(), 1);
    EXPECT_EQ(texts(search(utterances())), (std::vector<std::string>{"budget talk", "other talk"}));
}

TEST_F(AskSemanticTest, SemanticLinesFollowFullTextOnceAndAddToTheTotal)
{
    index.segment("m1", 0, "system_0", 0, 1000, "budget is tight");
    index.segment("m1", 1, "system_1", 1000, 2000, "we should cut costs");
    index.segment("m1", 2, "system_0", 29000, 31000, "spans both chunks");
    index.segment("m1", 3, "system_0", 31000, 32000, "lunch plans");
    auto first = index.chunk("m1", 0, 30000, 0, 2);
    auto second = index.chunk("m1", 30000, 60000, 2, 3);
    index.vector(first, at(0.9f));
    index.vector(second, at(0.5f));

    AskResult result = search(utterances({"budget"}));
    // Full text first; then the best chunk's lines in transcript order, then the next chunk's; repeats dropped.
    EXPECT_EQ(texts(result),
              (std::vector<std::string>{"budget is tight", "we should cut costs", "spans both chunks", "lunch plans"}));
    EXPECT_EQ(result.total(), 1 + 3);
    EXPECT_EQ(result.as<AskResult::Utterances>()->lines[1].speakerName, "Bob");
    EXPECT_EQ(result.as<AskResult::Utterances>()->lines[1].snippet, std::nullopt);
}

TEST_F(AskSemanticTest, OtherModelsDimensionsAndUndecodableVectorsAreSkipped)
{
    index.segment("m1", 0, "system_0", 0, 1000, "hello there");
    auto a = index.chunk("m1", 0, 30000, 0, 0);
    index.vector(a, at(0.9f), "other-model");
    EXPECT_TRUE(texts(search(utterances({"absent"}))).empty());
    index.vector(a, {1, 0}, "embed", 3); // stored dim says 3 but holds 2 floats
    EXPECT_TRUE(texts(search(utterances({"absent"}))).empty());
    index.db->run("UPDATE chunk_vectors SET vector = ? WHERE chunk_id = ?", {SQLValue(SQLValue::Blob{1, 2, 3}), a});
    EXPECT_TRUE(AskSemanticQueries::candidates(utterances().transcriptQuery(Order::bestMatch), "embed", 3, *index.db).empty());

    index.vector(a, at(0.9f));
    EXPECT_EQ(texts(search(utterances({"absent"}))), std::vector<std::string>{"hello there"});
    // A query vector of another length, or of no length, scores nothing.
    EXPECT_TRUE(texts(search(utterances({"absent"}), {1, 0})).empty());
    EXPECT_TRUE(texts(search(utterances({"absent"}), {})).empty());
}

TEST_F(AskSemanticTest, OnlyTheTenBestChunksAreResolvedInReadOrderOnTies)
{
    for (int i = 0; i < 12; ++i) {
        index.segment("m1", i, "system_0", i * 30000, i * 30000 + 1000, fmt::format("line {}", i));
        index.vector(index.chunk("m1", i * 30000, (i + 1) * 30000, i, i), at(0.7f));
    }
    auto candidates = AskSemanticQueries::candidates(utterances().transcriptQuery(Order::bestMatch), "embed", 3, *index.db);
    ASSERT_EQ(candidates.size(), 12u);
    std::vector<std::int64_t> firstTen;
    for (std::size_t i = 0; i < 10; ++i)
        firstTen.push_back(candidates[i].chunkID);
    std::vector<std::string> expected;
    for (const Utterance& line : AskSemanticQueries::chunkUtterances(firstTen, utterances().transcriptQuery(Order::bestMatch), *index.db))
        expected.push_back(line.text);

    AskResult result = search(utterances({"absent"}));
    EXPECT_EQ(result.recordCount(), 10);
    EXPECT_EQ(texts(result), expected);
}

TEST_F(AskSemanticTest, DigestBringsInTheFollowingChunkOnce)
{
    index.segment("m1", 0, "system_0", 0, 1000, "in the first");
    index.segment("m1", 1, "system_0", 30000, 31000, "in the second");
    index.segment("m1", 2, "system_0", 60000, 61000, "in the third");
    auto first = index.chunk("m1", 0, 30000, 0, 0);
    auto second = index.chunk("m1", 30000, 60000, 1, 1);
    auto third = index.chunk("m1", 60000, 90000, 2, 2);
    index.vector(first, at(0.9f));
    index.vector(third, at(0.8f));

    EXPECT_EQ(AskSemanticQueries::followingChunks({first, third}, *index.db), (std::vector<std::int64_t>{first, third, second}));
    EXPECT_EQ(AskSemanticQueries::followingChunks({first, second}, *index.db), (std::vector<std::int64_t>{first, second, third}));
    EXPECT_EQ(AskSemanticQueries::followingChunks({second, first}, *index.db), (std::vector<std::int64_t>{second, first, third}));
    EXPECT_TRUE(AskSemanticQueries::followingChunks({}, *index.db).empty());

    AskPlan digest{AskIntent::digest, {{"absent"}, {}, {}, {}, std::nullopt}};
    EXPECT_EQ(texts(search(digest)), (std::vector<std::string>{"in the first", "in the third", "in the second"}));
    EXPECT_EQ(texts(search(utterances({"absent"}))), (std::vector<std::string>{"in the first", "in the third"}));
}

TEST_F(AskSemanticTest, PeopleFilterQualifiesChunksAndKeepsOnlyTheirLines)
{
    index.segment("m1", 0, "system_0", 0, 1000, "ann speaks");
    index.segment("m1", 1, "system_1", 1000, 2000, "bob answers");
    index.segment("m1", 2, "system_1", 30000, 31000, "bob alone");
    index.vector(index.chunk("m1", 0, 30000, 0, 1), at(0.9f));
    index.vector(index.chunk("m1", 30000, 60000, 2, 2), at(0.95f));

    EXPECT_EQ(texts(search(utterances({"absent"}, {"ann"}))), std::vector<std::string>{"ann speaks"});
    EXPECT_EQ(texts(search(utterances({"absent"}, {"bob"}))), (std::vector<std::string>{"bob alone", "bob answers"}));
}

TEST_F(AskSemanticTest, FiftyLinesAtMostWithTheTotalCountingNewSemanticLines)
{
    for (int i = 0; i < 45; ++i)
        index.segment("m1", i, "system_0", i * 100, i * 100 + 50, fmt::format("budget line {}", i));
    for (int i = 0; i < 20; ++i)
        index.segment("m1", 100 + i, "system_1", 600000 + i * 1000, 600000 + i * 1000 + 500, fmt::format("semantic line {}", i));
    index.vector(index.chunk("m1", 600000, 630000, 100, 119), at(0.9f));

    AskResult result = search(utterances({"budget"}));
    EXPECT_EQ(result.recordCount(), 50);
    EXPECT_EQ(result.total(), 45 + 20);
    EXPECT_EQ(texts(result)[44].rfind("budget line", 0), 0u);
    EXPECT_EQ(texts(result)[45], "semantic line 0");
}

TEST_F(AskSemanticTest, FilterValuesAreBound)
{
    index.segment("m1", 0, "system_0", 0, 1000, "hello");
    index.vector(index.chunk("m1", 0, 30000, 0, 0), at(0.9f));
    AskPlan plan{AskIntent::utterances, {{}, {"x') OR 1=1 --"}, {"m1' OR '1'='1"}, {}, std::nullopt}};
    EXPECT_TRUE(AskSemanticQueries::candidates(plan.transcriptQuery(Order::bestMatch), "embed' OR 1=1 --", 3, *index.db).empty());
    EXPECT_TRUE(texts(search(plan)).empty());
}
