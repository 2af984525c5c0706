/*
 * Checks that a function run on a new thread gets the requested stack size and name, and that a
 * thread that cannot start yields an error with a message.
 */
#include <gtest/gtest.h>

#include <pthread.h>

#include <string>

#include "host/thread.h"

namespace {

TEST(DescriptionThread, RunsWithTheRequestedStackAndName) {
  std::size_t stack = 0;
  std::string name;
  // The results are captured by reference and read right after the call, so run_on_thread must not
  // return before the function has finished.
  auto result = host::run_on_thread(8 * 1024 * 1024, "app-description", [&] {
    pthread_attr_t attr;
    ASSERT_EQ(pthread_getattr_np(pthread_self(), &attr), 0);
    pthread_attr_getstacksize(&attr, &stack);
    pthread_attr_destroy(&attr);
    char buffer[32] = {};
    pthread_getname_np(pthread_self(), buffer, sizeof buffer);
    name = buffer;
  });
  ASSERT_TRUE(result.ok());
  EXPECT_EQ(stack, 8u * 1024 * 1024);
  EXPECT_EQ(name, "app-description");
}

TEST(DescriptionThread, ReportsTheSystemErrorWhenItCannotStart) {
  // A stack smaller than the system minimum cannot be set.
  auto result = host::run_on_thread(1, "too-small", [] {});
  ASSERT_FALSE(result.ok());
  EXPECT_FALSE(result.error().message.empty());
}

}  // namespace
