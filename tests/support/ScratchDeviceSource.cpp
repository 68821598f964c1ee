// Built into every test: the serial layer sees no device but those a test gives it, and each
// test starts with nothing remembered of another's looks and opens.
#include <gtest/gtest.h>

#include "support/FakeDevices.h"

namespace {

FakeDeviceSource NoDevices;

class NoMachineDevices : public ::testing::Environment {
public:
    void SetUp() override { SetDeviceSource(&NoDevices); }
    void TearDown() override { SetDeviceSource(nullptr); }
};

class ForgetBetweenTests : public ::testing::EmptyTestEventListener {
public:
    void OnTestStart(const ::testing::TestInfo&) override { ForgetComPorts(); }
};

[[maybe_unused]] ::testing::Environment* const Registered = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new ForgetBetweenTests);
    return ::testing::AddGlobalTestEnvironment(new NoMachineDevices);
}();

}  // namespace
