#pragma once
// The HID services the device link needs: list present HID interfaces, open one, and exchange
// reports framed as on the wire, report id first.

#include <QString>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

struct HidDeviceInfo {
    QString path;             // backend-specific name to open it by
    uint16_t vendor_id = 0;
    uint16_t product_id = 0;
    uint16_t usage_page = 0;  // top-level collection
    uint16_t usage = 0;
};

class HidConnection {
public:
    virtual ~HidConnection() = default;  // closes the device

    // Sends one report: `data[0]` is the report id (0 for an unnumbered report), the payload follows.
    // Returns the bytes sent including the report id, -1 on failure (errno set).
    virtual int write(const uint8_t *data, size_t length) = 0;

    // Receives one report into `data` with the report id in `data[0]`, at most `length` bytes.
    // Returns the bytes received including the report id, 0 when `timeout_ms` passed first,
    // -1 on failure (errno set).
    virtual int read(uint8_t *data, size_t length, int timeout_ms) = 0;
};

class HidBackend {
public:
    virtual ~HidBackend() = default;

    // Every present HID interface, in the system's order.
    virtual std::vector<HidDeviceInfo> enumerate() = 0;

    // Opens one interface of the last enumeration; null when it cannot be opened.
    virtual std::unique_ptr<HidConnection> open(const HidDeviceInfo &device) = 0;
};

// The backend the device link uses; the Linux one unless another was installed.
HidBackend &hid_backend();

// Installs `backend` for the whole process (null restores the Linux one). The caller keeps ownership
// and must not install while a device operation runs.
void set_hid_backend(HidBackend *backend);
