// Concurrency stress: several host threads issue a seeded random mix of operations on one
// expert while the simulated bus changes under it, the refresh loop polls with interval 0 and
// one thread shuts the expert down part-way. Every thread runs a fixed number of operations,
// so the run is bounded; a watchdog fails it on a deadlock and prints every thread's stack.
#include <dirent.h>
#include <execinfo.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "expert/tests/expert_fixture.h"
#include "expert/tests/host_objects.h"

namespace experttest {
namespace {

constexpr uint32_t kDeviceIdTag = 0x1A110000;
constexpr uint32_t kLedTag = 0x1A115000;

constexpr int kHostThreads = 4;
constexpr int kOperationsPerThread = 400;
constexpr int kBusChanges = 150;
// Generous: the whole run takes well under a second natively; sanitizers and qemu are slower.
constexpr int kWatchdogSeconds = 240;

constexpr char kBusA[] =
    "[Device1]\nName=Pump\nType=Direct\n"
    "[Device2]\nName=Valve\nType=Direct\nSelfTestReport=ok\n"
    "[Device3]\nName=Fan\nType=Direct\n";
constexpr char kBusB[] =
    "[Device1]\nName=Pump\nType=Direct\n"
    "[Device2]\nName=Gate\nType=Direct\nId=9\n"
    "[Device4]\nName=Light\nType=Direct\nPresent=false\n";
constexpr char kConfig[] =
    "[Global]\nSecondsBetweenUpdates=0\n"
    "[Direct]\nAssignDeviceIDBroadcast=false\nMinDeviceID=1\nMaxDeviceID=60\n";

// ---- watchdog ----

void printStack(int) {
  void* frames[64];
  const int n = backtrace(frames, 64);
  char header[64];
  const int len = snprintf(header, sizeof header, "--- thread %ld\n", syscall(SYS_gettid));
  (void)!write(2, header, static_cast<size_t>(len));
  backtrace_symbols_fd(frames, n, 2);
}

// Fails the process when not disarmed in time, after every thread has printed its stack.
class Watchdog {
 public:
  explicit Watchdog(int seconds) {
    thread_ = std::thread([this, seconds] {
      std::unique_lock<std::mutex> hold(lock_);
      if (!done_.wait_for(hold, std::chrono::seconds(seconds), [this] { return disarmed_; })) {
        fprintf(stderr, "watchdog: no progress after %d s, stacks follow\n", seconds);
        signal(SIGUSR2, printStack);
        if (DIR* d = opendir("/proc/self/task")) {
          while (dirent* e = readdir(d)) {
            const long tid = atol(e->d_name);
            if (tid > 0 && tid != syscall(SYS_gettid)) {
              syscall(SYS_tgkill, getpid(), tid, SIGUSR2);
              usleep(100000);  // one stack at a time
            }
          }
          closedir(d);
        }
        abort();
      }
    });
  }
  ~Watchdog() {
    {
      std::lock_guard<std::mutex> hold(lock_);
      disarmed_ = true;
    }
    done_.notify_all();
    thread_.join();
  }

 private:
  std::mutex lock_;
  std::condition_variable done_;
  bool disarmed_ = false;
  std::thread thread_;
};

// ---- the stress ----

class Stress : public ExpertTest {
 protected:
  void hostThread(unsigned seed, TestImage& image) {
    std::mt19937 random(seed);
    const wchar_t* const items[] = {L"can0", L"Pump", L"Valve", L"Gate", L"Fan", L"Nobody"};
    Ref<IvzSysExpertFirmware> firmware = query<IvzSysExpertFirmware>(IID_IvzSysExpertFirmware);
    Ref<IvzSysExpertDiagnostic> diagnostic =
        query<IvzSysExpertDiagnostic>(IID_IvzSysExpertDiagnostic);
    for (int i = 0; i < kOperationsPerThread; ++i) {
      const wchar_t* item = items[random() % std::size(items)];
      switch (random() % 12) {
        case 0:
          properties(item);
          break;
        case 1:
          names();
          break;
        case 2:
          expert_->RenameItem(item, (random() & 1) ? L"Gate" : L"Valve", 0);
          break;
        case 3: {
          auto changes = comtest::newBag();
          changes->SetPropertyULong(kDeviceIdTag, 1 + random() % 70);
          Ref<IvzSysEnumPropertyTag> tags;
          wchar_t* message = nullptr;
          expert_->ValidateItemChanges(item, changes.get(), tags.out(), &message);
          FreeString(message);
          break;
        }
        case 4: {
          auto changes = comtest::newBag();
          changes->SetPropertyBool(kLedTag, random() & 1);
          if (random() & 1) {
            changes->SetPropertyULong(kDeviceIdTag, 1 + random() % 60);
          }
          int32_t value = 0;
          expert_->ApplyItemChanges(item, changes.get(), &value);
          break;
        }
        case 5: {
          wchar_t* text = nullptr;
          firmware->PrepareFirmwareUpdate(item, 0, 0, &text);
          FreeString(text);
          break;
        }
        case 6:
          if (random() & 1) {
            firmware->StartFirmwareUpdateWithoutImage();
          } else {
            firmware->StartFirmwareUpdate(0, 0, 0, 0, &image);
          }
          break;
        case 7: {
          int32_t state = 0, progress = 0;
          wchar_t* text = nullptr;
          EXPECT_EQ(firmware->GetFirmwareUpdateStatus(0, &state, &progress, &text), S_OK);
          FreeString(text);
          break;
        }
        case 8:
          firmware->ResetFirmwareUpdate();
          break;
        case 9: {
          wchar_t* report = nullptr;
          diagnostic->RunSelfTest(item, 0, &report);
          FreeString(report);
          break;
        }
        case 10: {
          // References taken and given back from many threads at once.
          IvzSysExpert* again = nullptr;
          ASSERT_EQ(expert_->QueryInterface(&IID_IvzSysExpert, reinterpret_cast<void**>(&again)),
                    S_OK);
          again->AddRef();
          again->Release();
          again->Release();
          break;
        }
        default: {
          wchar_t* name = nullptr;
          EXPECT_EQ(expert_->GetExpertName(&name), S_OK);
          FreeString(name);
          break;
        }
      }
      progress_.fetch_add(1);
    }
  }

  std::atomic<int> progress_{0};
};

TEST_F(Stress, RandomOperationsBusChangesAndShutdown) {
  Watchdog watchdog(kWatchdogSeconds);
  zulcanSimSetFirmwareMs(0);
  zulcanSimSetButtonWaitMs(0);
  start(kBusA, kConfig);
  TestImage image;
  {
    std::vector<std::thread> threads;
    for (int t = 0; t < kHostThreads; ++t) {
      threads.emplace_back(
          [this, t, &image] { hostThread(1000u + static_cast<unsigned>(t), image); });
    }
    threads.emplace_back([] {
      for (int i = 0; i < kBusChanges; ++i) {
        ASSERT_EQ(zulcanSimLoadBusText((i & 1) ? kBusB : kBusA), 0);
      }
    });
    // Shuts down once half of all operations are done; the others carry on against it.
    threads.emplace_back([this] {
      while (progress_.load() < kHostThreads * kOperationsPerThread / 2) {
        std::this_thread::yield();
      }
      EXPECT_EQ(expert_->Shutdown(), S_OK);
    });
    for (auto& t : threads) {
      t.join();
    }
  }
  // Still answering after everything, and the final release joins every thread.
  EXPECT_FALSE(names().empty());
  int32_t state = 0, progress = 0;
  wchar_t* text = nullptr;
  Ref<IvzSysExpertFirmware> firmware = query<IvzSysExpertFirmware>(IID_IvzSysExpertFirmware);
  EXPECT_EQ(firmware->GetFirmwareUpdateStatus(0, &state, &progress, &text), S_OK);
  FreeString(text);
  firmware.reset();
  expert_.reset();
  EXPECT_EQ(image.refs.load(), 1u) << "every reference the expert took on the image came back";
}

// Released while the refresh thread is only starting: the new thread's first call into the
// expert must not race with the destructor (ThreadSanitizer reported one).
TEST_F(Stress, ReleasedRightAfterCreation) {
  Watchdog watchdog(kWatchdogSeconds);
  start(kBusA, kConfig);
  expert_.reset();
  for (int i = 0; i < 50; ++i) {
    Ref<IvzSysExpert2> expert;
    ASSERT_EQ(createSysApiExpert(expert.out()), S_OK);
  }
}

}  // namespace
}  // namespace experttest
