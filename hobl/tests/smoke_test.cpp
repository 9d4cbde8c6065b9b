/*
 * Checks that std::thread runs a body and joins in this build.
 */
#include <gtest/gtest.h>

#include <thread>

TEST(Smoke, ThreadRuns) {
  int value = 0;
  std::thread t([&] { value = static_cast<int>(sizeof(long)); });
  t.join();
  EXPECT_GT(value, 0);
}
