#include "ScriptedEngine.h"

#include "language/LanguageModelHost.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>

using namespace vellumo;
using vellumo::test::Gate;
using vellumo::test::ScriptedEngine;

namespace {

constexpr auto A = LanguageModelKind::qwen3_5_4b;
constexpr auto B = LanguageModelKind::gemma4_12b;

// Makes scripted engines and keeps every one it made, by kind.
struct CountingFactory {
    std::mutex mutex;
    std::map<LanguageModelKind, std::vector<std::shared_ptr<ScriptedEngine>>> made;
    std::map<LanguageModelKind, Gate*> prepareGates;
    std::map<LanguageModelKind, Gate*> unloadGates;
    std::map<LanguageModelKind, std::exception_ptr> prepareErrors;

    LanguageModelHost::Factory factory()
    {
        return [this](LanguageModelKind kind) {
            std::lock_guard lock(mutex);
            auto engine = std::make_shared<ScriptedEngine>(std::string(toString(kind)));
            engine->prepareGate = prepareGates[kind];
            engine->unloadGate = unloadGates[kind];
            engine->prepareError = prepareErrors[kind];
            made[kind].push_back(engine);
            return engine;
        };
    }
    std::size_t count(LanguageModelKind kind)
    {
        std::lock_guard lock(mutex);
        return made[kind].size();
    }
    std::shared_ptr<ScriptedEngine> engine(LanguageModelKind kind, std::size_t index)
    {
        std::lock_guard lock(mutex);
        return made[kind].at(index);
    }
};

template <typename T>
bool isPending(std::future<T>& future)
{
    return future.wait_for(std::chrono::milliseconds(0)) == std::future_status::timeout;
}

} // namespace

TEST(LanguageModelHost, BorrowersOfOneKindShareOneLoad)
{
    CountingFactory factory;
    Gate gate;
    factory.prepareGates[A] = &gate;
    LanguageModelHost host(factory.factory());

    std::vector<ModelDownloadProgress> starterReports, joinerReports;
    auto first = host.borrow(A, [&](const ModelDownloadProgress& p) { starterReports.push_back(p); });
    auto second = host.borrow(A, [&](const ModelDownloadProgress& p) { joinerReports.push_back(p); });
    EXPECT_EQ(host.snapshot().loadingKind, A);
    gate.open();
    auto one = first.get();
    auto two = second.get();
    EXPECT_EQ(one, two);
    EXPECT_EQ(factory.count(A), 1u);
    EXPECT_EQ(factory.engine(A, 0)->prepareCount(), 1);
    EXPECT_EQ(host.snapshot().borrowers, 2);
    EXPECT_EQ(starterReports.size(), 1u);
    EXPECT_TRUE(joinerReports.empty()) << "only the borrower that starts a load sees its progress";

    host.release().get();
    EXPECT_EQ(factory.engine(A, 0)->unloadCount(), 0);
    host.release().get();
    EXPECT_EQ(factory.engine(A, 0)->unloadCount(), 1);
    auto empty = host.snapshot();
    EXPECT_FALSE(empty.residentKind);
    EXPECT_EQ(empty.borrowers, 0);

    // A release without a borrow changes nothing.
    host.release().get();
    EXPECT_EQ(host.snapshot().borrowers, 0);
    EXPECT_EQ(factory.engine(A, 0)->unloadCount(), 1);
}

TEST(LanguageModelHost, AnotherKindWaitsUntilTheResidentModelIsFree)
{
    CountingFactory factory;
    LanguageModelHost host(factory.factory());
    auto a = host.borrow(A).get();

    auto b = host.borrow(B);
    EXPECT_EQ(host.snapshot().idleWaiters, 1u);
    EXPECT_TRUE(isPending(b));
    // Borrowers of the resident kind are still served while B waits.
    auto a2 = host.borrow(A).get();
    EXPECT_EQ(a2, a);
    host.release().get();
    EXPECT_TRUE(isPending(b));
    EXPECT_EQ(factory.count(B), 0u);

    host.release().get();
    auto engineB = b.get();
    EXPECT_EQ(engineB->model(), "gemma4-12b-it-4bit-mlx");
    EXPECT_EQ(factory.engine(A, 0)->unloadCount(), 1) << "A is unloaded before B loads";
    auto state = host.snapshot();
    EXPECT_EQ(state.residentKind, B);
    EXPECT_EQ(state.borrowers, 1);
    host.release().get();
}

TEST(LanguageModelHost, ABorrowDuringAnUnloadWaitsForItEvenForTheSameKind)
{
    CountingFactory factory;
    Gate unloadGate;
    factory.unloadGates[A] = &unloadGate;
    LanguageModelHost host(factory.factory());
    host.borrow(A).get();
    auto released = host.release();
    EXPECT_TRUE(host.snapshot().unloading);

    auto again = host.borrow(A);
    auto other = host.borrow(B);
    host.snapshot();
    EXPECT_TRUE(isPending(again));
    EXPECT_TRUE(isPending(other));
    EXPECT_EQ(factory.count(A), 1u) << "nothing loads while the unload runs";

    unloadGate.open();
    released.get();
    auto engine = again.get();
    EXPECT_EQ(factory.count(A), 2u) << "a fresh engine, not the one being unloaded";
    EXPECT_NE(engine, factory.engine(A, 0));
    EXPECT_TRUE(isPending(other));
    host.release().get();
    other.get();
    host.release().get();
    EXPECT_FALSE(host.snapshot().residentKind);
}

TEST(LanguageModelHost, AFailedLoadFailsItsJoinersAndWakesOtherKinds)
{
    CountingFactory factory;
    Gate gate;
    factory.prepareGates[A] = &gate;
    factory.prepareErrors[A] = std::make_exception_ptr(std::runtime_error("weights missing"));
    LanguageModelHost host(factory.factory());

    auto starter = host.borrow(A);
    auto joiner = host.borrow(A);
    auto other = host.borrow(B);
    EXPECT_EQ(host.snapshot().idleWaiters, 1u);
    gate.open();
    for (auto* future : {&starter, &joiner}) {
        try {
            future->get();
            ADD_FAILURE();
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), "weights missing");
        }
    }
    auto engineB = other.get();
    EXPECT_EQ(host.snapshot().residentKind, B);
    host.release().get();
    EXPECT_FALSE(host.snapshot().residentKind);

    // The next borrow of A starts a fresh load with a new engine.
    factory.prepareErrors[A] = nullptr;
    host.borrow(A).get();
    EXPECT_EQ(factory.count(A), 2u);
    host.release().get();
}
