// The heap blocks the bags handed to the host hold, counted with the test allocator: a bag the
// expert fills is one block, with its values, texts and lock inside, and keeps no counted
// strings.
#include "com/tests/failing_allocator.h"
#include "expert/tests/expert_fixture.h"
#include "expert/tests/host_objects.h"

namespace experttest {
namespace {

// Devices with every text set, of a type whose bags also carry the LED: 27 properties each.
constexpr char kBus[] =
    "[Device1]\nName=Conveyor Drive 01\nType=Drive\nID=5\nInfo0=Serial 40-118-0411\n"
    "Info1=Firmware 2.4.1\nInfo2=Hardware rev. C\nInfo3=Bootloader 1.3.0\nInfo4=Rated 4.0 kW\n"
    "[Device2]\nName=Conveyor Drive 02\nType=Drive\nInfo0=Serial 40-118-0412\nInfo1=a\n"
    "Info2=b\nInfo3=c\nInfo4=d\n";
constexpr char kConfig[] =
    "[Global]\nSecondsBetweenUpdates=0\n"
    "[Drive]\nVendorName=Quellmark Antriebstechnik\nAssignDeviceIDBroadcast=False\n"
    "FirmwareFilePattern=qm-drive-400-*.bin\n";
constexpr int64_t kMostBlocksPerBag = 4;

class BagBlocks : public ExpertTest {
 protected:
  void SetUp() override {
    ExpertTest::SetUp();
    start(kBus, kConfig);
    // Nothing but this thread allocates while blocks are counted.
    ASSERT_TRUE(refresh_.park());
  }
  void TearDown() override {
    refresh_.unpark();
    ExpertTest::TearDown();
  }
  RefreshGate refresh_{kWaitMs};
};

TEST_F(BagBlocks, EachItemBagIsAFewBlocks) {
  for (const wchar_t* item : {L"Conveyor Drive 01", L"can0"}) {
    SCOPED_TRACE(narrow(item));
    ASSERT_NE(properties(item), "");  // once, so that nothing made on first use is counted
    const int64_t before = comtest::liveObjectAllocations();
    const int64_t strings = comtest::stringBlocksMade();
    Ref<IvzSysPropertyBag> bag;
    ASSERT_EQ(expert_->GetItemProperties(item, bag.out()), S_OK);
    const int64_t held = comtest::liveObjectAllocations() - before;
    EXPECT_GE(held, 1);
    EXPECT_LE(held, kMostBlocksPerBag);
    EXPECT_EQ(comtest::stringBlocksMade(), strings) << "a bag keeps its texts in its own blocks";
    bag.reset();
    EXPECT_EQ(comtest::liveObjectAllocations(), before);
  }
  Ref<IvzSysPropertyBag> device;
  ASSERT_EQ(expert_->GetItemProperties(L"Conveyor Drive 01", device.out()), S_OK);
  EXPECT_EQ(device->HasProperty(0x1A115000), S_OK) << "the LED: the bag carries all 27";
}

TEST_F(BagBlocks, TheBagsOfTheWholeWalkAreAFewBlocksEach) {
  TestCollector collector;
  collector.keepBags(8);
  ASSERT_EQ(expert_->EnumerateItemProperties(&collector), S_OK);
  ASSERT_EQ(collector.releaseAll(), 3u);
  const int64_t before = comtest::liveObjectAllocations();
  ASSERT_EQ(expert_->EnumerateItemProperties(&collector), S_OK);
  const int64_t held = comtest::liveObjectAllocations() - before;
  EXPECT_GE(held, 3);
  EXPECT_LE(held, 3 * kMostBlocksPerBag);
  EXPECT_EQ(collector.releaseAll(), 3u);
  EXPECT_EQ(comtest::liveObjectAllocations(), before);
}

}  // namespace
}  // namespace experttest
