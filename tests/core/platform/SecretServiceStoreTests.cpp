/*
 * Exercises the store against a live keyring or an unreachable bus; whether VELLUMO_TEST_KEYRING
 * is set decides which test runs and which skips.
 */
#include "platform/SecretServiceStore.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace vellumo;

// Runs inside its own session bus with an unlocked gnome-keyring (with_keyring.sh).
TEST(SecretServiceStoreKeyring, StoresReadsReplacesAndRemovesASecret)
{
    if (!std::getenv("VELLUMO_TEST_KEYRING")) GTEST_SKIP() << "runs under with_keyring.sh only";
    SecretServiceStore store;
    const std::string service = "com.tessaloom.vellumo.helper.test";
    // Needs a keyring without this entry: one left by an aborted run would fail here.
    EXPECT_EQ(store.read(service, "token"), std::nullopt);
    store.write(service, "token", "first-secret");
    EXPECT_EQ(store.read(service, "token"), "first-secret");
    store.write(service, "token", "second-secret");
    EXPECT_EQ(store.read(service, "token"), "second-secret");
    // Service and account must both match; sharing just one finds nothing.
    EXPECT_EQ(store.read(service, "other-account"), std::nullopt);
    EXPECT_EQ(store.read("another.service", "token"), std::nullopt);
    store.remove(service, "token");
    EXPECT_EQ(store.read(service, "token"), std::nullopt);
    // The secret is already gone, so removal must tolerate an absent entry.
    EXPECT_NO_THROW(store.remove(service, "token"));
}

TEST(SecretServiceStore, WithoutASecretServiceEveryCallFailsClearly)
{
    if (std::getenv("VELLUMO_TEST_KEYRING")) GTEST_SKIP() << "a Secret Service is running";
    // Replaces the address for the whole process, before the store exists.
    setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/vellumo-test-bus", 1);
    SecretServiceStore store;
    EXPECT_THROW(store.write("com.tessaloom.vellumo.helper.test", "token", "x"), SecretStoreError);
    // An unreachable service must throw, since nullopt means no such secret.
    EXPECT_THROW(store.read("com.tessaloom.vellumo.helper.test", "token"), SecretStoreError);
}
