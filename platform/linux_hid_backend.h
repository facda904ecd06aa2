#pragma once
// HID on Linux through hidapi's hidraw backend.

#include "platform/hid_backend.h"

class LinuxHidBackend : public HidBackend {
public:
    LinuxHidBackend();
    ~LinuxHidBackend() override;
    std::vector<HidDeviceInfo> enumerate() override;
    std::unique_ptr<HidConnection> open(const HidDeviceInfo &device) override;

private:
    bool initialised_;
};
