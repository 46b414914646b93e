// An IOKit power assertion: PreventUserIdleSystemSleep keeps the system up and still lets
// the display sleep.

#include "platform/sleep_inhibitor.h"

#import <CoreFoundation/CoreFoundation.h>
#import <IOKit/pwr_mgt/IOPMLib.h>

namespace carrowen::platform {
namespace {

class PowerAssertion : public SleepInhibitor {
public:
    explicit PowerAssertion(IOPMAssertionID id) : id_(id) {}
    ~PowerAssertion() override { IOPMAssertionRelease(id_); }
    PowerAssertion(const PowerAssertion&) = delete;
    PowerAssertion& operator=(const PowerAssertion&) = delete;

private:
    IOPMAssertionID id_;
};

}  // namespace

std::unique_ptr<SleepInhibitor> inhibit_idle_sleep(const InhibitRequest& request) {
    CFStringRef reason = CFStringCreateWithCString(kCFAllocatorDefault, request.why.c_str(), kCFStringEncodingUTF8);
    if (!reason) return nullptr;
    IOPMAssertionID id = kIOPMNullAssertionID;
    const IOReturn result =
        IOPMAssertionCreateWithName(kIOPMAssertionTypePreventUserIdleSystemSleep, kIOPMAssertionLevelOn, reason, &id);
    CFRelease(reason);
    if (result != kIOReturnSuccess) return nullptr;
    return std::make_unique<PowerAssertion>(id);
}

}  // namespace carrowen::platform
