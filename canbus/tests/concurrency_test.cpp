// Calls from several threads: gates that hold a call half-way, waits that end on events
// (button presses, polls, the manual clock, reset), and many threads at once.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "canbus/tests/test_support.h"

namespace zulcan::sim::test {
namespace {

using ::testing::ElementsAre;
namespace can = CANDeviceInterface1;

// Long enough never to pass on a loaded machine; every wait here ends on an event first.
constexpr int kTimeoutMs = 30000;

// A button wait of 600000 ms lasts until a press, the manual clock or a reset ends it. A 1000 ms
// transfer turns clock steps into percentages: 250 ms is 25. Valve's FirmwareResult 2 makes its
// transfers fail.
constexpr const char* kBus =
    "[Bus]\nButtonWaitMs = 600000\n"
    "[Device1]\nName = Pump\nID = 5\nFirmwareMs = 1000\n"
    "[Device2]\nName = Valve\nID = 6\nFirmwareMs = 1000\nFirmwareResult = 2\n";

class ConcurrencyTest : public SimulatorTest {
 protected:
  void SetUp() override {
    SimulatorTest::SetUp();
    ASSERT_EQ(zulcanSimLoadBusText(kBus), 0);
  }
};

TEST_F(ConcurrencyTest, AGateHoldsAPollWhileTheTestActs) {
  // Closing the exit gate lets a poll gather its records but holds it before it returns.
  ASSERT_EQ(zulcanSimCloseGate("getListOfDevices", ZULCAN_SIM_GATE_EXIT), 0);
  auto polled = std::async(std::launch::async, [] { return names(poll()); });
  ASSERT_EQ(zulcanSimWaitAtGate("getListOfDevices", ZULCAN_SIM_GATE_EXIT, 1, kTimeoutMs), 1);
  // The held poll has its records already; a rename now reaches only the next poll.
  Descriptor pump{};
  std::strcpy(pump.name, "Pump");
  EXPECT_EQ(can::saveDeviceName(&pump, "Renamed"), 0);
  // The held poll is not counted yet, so polls are counted only once they get past the exit gate.
  EXPECT_EQ(zulcanSimPollCount(), 0);
  // Opening releases the held poll even when the gate closes again at once for the next one.
  ASSERT_EQ(zulcanSimOpenGate("getListOfDevices", ZULCAN_SIM_GATE_EXIT), 0);
  // The gate is closed again at once, yet the poll that was already held still leaves, as the next
  // line shows.
  ASSERT_EQ(zulcanSimCloseGate("getListOfDevices", ZULCAN_SIM_GATE_EXIT), 0);
  EXPECT_THAT(polled.get(), ElementsAre("Pump", "Valve"));
  EXPECT_EQ(zulcanSimWaitForPolls(1, kTimeoutMs), 1);
  auto next = std::async(std::launch::async, [] { return names(poll()); });
  ASSERT_EQ(zulcanSimWaitAtGate("getListOfDevices", ZULCAN_SIM_GATE_EXIT, 1, kTimeoutMs), 1);
  ASSERT_EQ(zulcanSimOpenGate("getListOfDevices", ZULCAN_SIM_GATE_EXIT), 0);
  EXPECT_THAT(next.get(), ElementsAre("Renamed", "Valve"));
}

TEST_F(ConcurrencyTest, AnEntryGateHoldsACallBeforeItLooksAtTheBus) {
  // The entry gate holds the call before it reads the bus, so the one-device bus loaded below is
  // what it counts: 1, not 2.
  ASSERT_EQ(zulcanSimCloseGate("getNumberOfDevices", ZULCAN_SIM_GATE_ENTRY), 0);
  auto counted = std::async(std::launch::async, [] { return can::getNumberOfDevices(); });
  ASSERT_EQ(zulcanSimWaitAtGate("getNumberOfDevices", ZULCAN_SIM_GATE_ENTRY, 1, kTimeoutMs), 1);
  ASSERT_EQ(zulcanSimLoadBusText("[Device1]\nName = Only\n"), 0);
  ASSERT_EQ(zulcanSimOpenGate("getNumberOfDevices", ZULCAN_SIM_GATE_ENTRY), 0);
  EXPECT_EQ(counted.get(), 1);
}

TEST_F(ConcurrencyTest, APressDuringTheButtonWaitEndsIt) {
  auto assigned = std::async(std::launch::async, [] { return can::assignBroadcastDeviceID(40); });
  // The press is made only after the call has been counted, and it must still end the call's wait.
  ASSERT_EQ(zulcanSimWaitForCalls("assignBroadcastDeviceID", 1, kTimeoutMs), 1);
  zulcanSimPressButton("Valve");
  EXPECT_EQ(assigned.get(), 0);
  // The pressed device, Valve, is the one that takes the broadcast ID.
  EXPECT_EQ(device("Valve").idWord, 40u);
}

TEST_F(ConcurrencyTest, TheButtonWaitEndsAfterItsTime) {
  // With the manual clock, time moves only through AdvanceClock, so the 600000 ms button wait is
  // reached in steps.
  zulcanSimUseManualClock(1);
  auto assigned = std::async(std::launch::async, [] { return can::assignBroadcastDeviceID(40); });
  ASSERT_EQ(zulcanSimWaitForCalls("assignBroadcastDeviceID", 1, kTimeoutMs), 1);
  // This is 599999 of 600000 ms, one short, so the call is still waiting; wait_for(0) checks that
  // without blocking.
  zulcanSimAdvanceClock(599999);
  EXPECT_EQ(assigned.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
  zulcanSimAdvanceClock(1);
  EXPECT_EQ(assigned.get(), ZULCAN_SIM_E_TIMEOUT);
}

TEST_F(ConcurrencyTest, FirmwareProgressFollowsTheClock) {
  zulcanSimUseManualClock(1);
  Descriptor pump = device("Pump");
  Descriptor valve = device("Valve");
  auto update = std::async(std::launch::async, [&] {
    char text[256] = "";
    return can::updateFirmware(&pump, nullptr, 0, text, sizeof(text));
  });
  ASSERT_EQ(zulcanSimWaitForCalls("updateFirmware", 1, kTimeoutMs), 1);
  int progress = -1;
  can::checkUpdateProgress(&pump, &progress);
  EXPECT_EQ(progress, 0);
  zulcanSimAdvanceClock(250);
  can::checkUpdateProgress(&pump, &progress);
  EXPECT_EQ(progress, 25);
  char text[256] = "";
  // A second transfer to a device whose transfer is still running returns busy at once.
  EXPECT_EQ(can::updateFirmware(&pump, nullptr, 0, text, sizeof(text)), ZULCAN_SIM_E_BUSY);
  // This adds 750 ms to the earlier 250 ms, reaching the full 1000 ms, so the transfer completes.
  zulcanSimAdvanceClock(750);
  EXPECT_EQ(update.get(), 0);
  can::checkUpdateProgress(&pump, &progress);
  EXPECT_EQ(progress, 100);

  // A failing transfer breaks off half-way and its progress stays there.
  auto failing = std::async(std::launch::async, [&] {
    char failText[256] = "";
    return can::updateFirmware(&valve, nullptr, 0, failText, sizeof(failText));
  });
  // The count of 3 includes the two Pump calls, the busy one among them, so calls are counted even
  // when they are refused.
  ASSERT_EQ(zulcanSimWaitForCalls("updateFirmware", 3, kTimeoutMs), 1);
  // 500 ms is half of Valve's 1000 ms. The failure ends the call at this point, so its progress
  // reads 50.
  zulcanSimAdvanceClock(500);
  EXPECT_EQ(failing.get(), 2);
  can::checkUpdateProgress(&valve, &progress);
  EXPECT_EQ(progress, 50);
}

TEST_F(ConcurrencyTest, ResetEndsWaitingCallsAndOpensGates) {
  zulcanSimUseManualClock(1);
  ASSERT_EQ(zulcanSimCloseGate("selfTest", ZULCAN_SIM_GATE_ENTRY), 0);
  Descriptor pump = device("Pump");
  auto assigned = std::async(std::launch::async, [] { return can::assignBroadcastDeviceID(1); });
  auto update = std::async(std::launch::async, [&] {
    char text[256] = "";
    return can::updateFirmware(&pump, nullptr, 0, text, sizeof(text));
  });
  auto tested = std::async(std::launch::async, [&] {
    char report[64];
    return can::selfTest(&pump, report, sizeof(report));
  });
  // All three calls are now parked: one in the button wait, one in the transfer, and one at the
  // selfTest entry gate.
  ASSERT_EQ(zulcanSimWaitForCalls("assignBroadcastDeviceID", 1, kTimeoutMs), 1);
  ASSERT_EQ(zulcanSimWaitForCalls("updateFirmware", 1, kTimeoutMs), 1);
  ASSERT_EQ(zulcanSimWaitAtGate("selfTest", ZULCAN_SIM_GATE_ENTRY, 1, kTimeoutMs), 1);
  zulcanSimReset();
  // Both waits end as cancelled. Only the gated selfTest goes on, because reset opens the gates.
  EXPECT_EQ(assigned.get(), ZULCAN_SIM_E_CANCELLED);
  EXPECT_EQ(update.get(), ZULCAN_SIM_E_CANCELLED);
  tested.get();  // runs against the bus reset brought back
}

TEST_F(ConcurrencyTest, WaitingForPollsEndsWhenTheyHappen) {
  std::thread poller([] {
    for (int i = 0; i < 3; ++i) {
      poll();
    }
  });
  // The wait returns 1 as soon as the count reaches 3.
  EXPECT_EQ(zulcanSimWaitForPolls(3, kTimeoutMs), 1);
  poller.join();
  EXPECT_EQ(zulcanSimPollCount(), 3);
  // With a timeout of 0 and the count below the target, the wait returns 0 at once.
  EXPECT_EQ(zulcanSimWaitForPolls(4, 0), 0);
}

// Host threads, a refresh loop and a firmware worker at once, on a bus kept in a file: every
// call returns a sensible result and the bus ends in a state one of the writers left.
TEST_F(ConcurrencyTest, ManyThreadsAtOnce) {
  TempDir dir;
  std::string path = dir.file("bus.ini");
  writeFile(path, std::string(kBus) + "[Device3]\nName = Fan\nID = 7\n");
  ASSERT_EQ(zulcanSimLoadBusFile(path.c_str()), 0);
  // A 1 ms transfer and no button wait keep each loop step short. With no wait, a broadcast
  // assignment ends in a timeout unless a press is pending, so the Fan thread accepts either
  // result.
  zulcanSimSetFirmwareMs(1);
  zulcanSimSetButtonWaitMs(0);
  std::atomic<bool> failed{false};
  // Results are gathered in an atomic flag and checked only after the join, instead of asserting
  // inside the threads.
  auto check = [&](bool ok) {
    if (!ok) {
      failed = true;
    }
  };
  std::vector<std::thread> threads;
  threads.emplace_back([&] {
    for (int i = 0; i < 60; ++i) {
      std::vector<Descriptor> records = poll();
      // No thread adds or removes a device, so every poll must see all three.
      check(records.size() == 3);
    }
  });
  threads.emplace_back([&] {
    Descriptor pump{};
    std::strcpy(pump.name, "Pump");
    for (int i = 0; i < 30; ++i) {
      check(can::saveLightLed(&pump, i % 2 == 0) == 0);
      check(can::assignDeviceID(&pump, static_cast<unsigned>(i)) == 0);
    }
  });
  threads.emplace_back([&] {
    Descriptor fan{};
    std::strcpy(fan.name, "Fan");
    char report[1024];
    for (int i = 0; i < 30; ++i) {
      check(can::selfTest(&fan, report, sizeof(report)) == 0);
      zulcanSimPressButton("Fan");
      int rc = can::assignBroadcastDeviceID(9);
      check(rc == 0 || rc == ZULCAN_SIM_E_TIMEOUT);
    }
  });
  threads.emplace_back([&] {
    Descriptor valve{};
    std::strcpy(valve.name, "Valve");
    char text[256];
    int progress = 0;
    for (int i = 0; i < 10; ++i) {
      // Valve's FirmwareResult makes every transfer return 2. Progress is still checked to stay
      // within 0-100.
      check(can::updateFirmware(&valve, nullptr, 0, text, sizeof(text)) == 2);
      can::checkUpdateProgress(&valve, &progress);
      check(progress >= 0 && progress <= 100);
    }
  });
  for (std::thread& t : threads) {
    t.join();
  }
  EXPECT_FALSE(failed);
  // The Pump thread's last step is i = 29, which is odd, so it leaves ID 29 and the LED off.
  EXPECT_EQ(device("Pump").idWord, 29u);
  EXPECT_FALSE(device("Pump").ledOn);
  ASSERT_EQ(zulcanSimLoadBusFile(path.c_str()), 0);  // the file agrees with memory
  EXPECT_EQ(device("Pump").idWord, 29u);
  // Fan ends with ID 9 from the broadcast assignments after its own presses, read back from the
  // file.
  EXPECT_EQ(device("Fan").idWord, 9u);
}

}  // namespace
}  // namespace zulcan::sim::test
