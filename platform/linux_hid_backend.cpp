/*
 * Wraps hidapi for the HID backend. LinuxHidBackend calls hid_init once in its constructor; if
 * that fails, enumerate returns an empty list and open returns null. Each opened device becomes a
 * LinuxHidConnection that owns the hid_device and closes it on destruction. Reads put a 0 report
 * id back into byte 0, so callers see the same framing in both directions.
 */
#include "platform/linux_hid_backend.h"
#include "platform/native_backends.h"

#include <hidapi.h>

#include <QFile>

#include <cerrno>
#include <cstring>
#include <limits>

namespace {

class LinuxHidConnection : public HidConnection {
public:
    explicit LinuxHidConnection(hid_device *device) : device_(device) {}
    ~LinuxHidConnection() override { hid_close(device_); }

    int write(const uint8_t *data, size_t length) override
    {
        // hidapi's results are int, so longer buffers are refused up front, like null or empty
        // ones, with EINVAL.
        if (!data || length == 0 || length > static_cast<size_t>(std::numeric_limits<int>::max())) {
            errno = EINVAL;
            return -1;
        }
        // hidraw takes the report id as the first byte, 0 for unnumbered reports, and counts it.
        return hid_write(device_, data, length);
    }

    int read(uint8_t *data, size_t length, int timeout_ms) override
    {
        // At least two bytes are needed: one for the report id that gets re-inserted and one for
        // payload.
        if (!data || length < 2 || length > static_cast<size_t>(std::numeric_limits<int>::max())) {
            errno = EINVAL;
            return -1;
        }
        // hidraw delivers an unnumbered report without its report id; put the 0 back in front so
        // callers see the same framing as on a write.
        const int n = hid_read_timeout(device_, data + 1, length - 1, timeout_ms);
        // A timeout (0) or an error (-1) is passed through, and data[0] is left untouched.
        if (n <= 0)
            return n;
        data[0] = 0;
        // A 64-byte unnumbered report is returned as 65, counting the inserted id.
        return n + 1;
    }

private:
    hid_device *device_;
};

} // namespace

// The flag records whether the library started; the destructor calls hid_exit only in that case.
LinuxHidBackend::LinuxHidBackend() : initialised_(hid_init() == 0) {}

LinuxHidBackend::~LinuxHidBackend()
{
    if (initialised_)
        hid_exit();
}

std::vector<HidDeviceInfo> LinuxHidBackend::enumerate()
{
    std::vector<HidDeviceInfo> devices;
    if (!initialised_)
        return devices;
    // Vendor and product 0 match every device.
    hid_device_info *list = hid_enumerate(0, 0);
    for (const hid_device_info *d = list; d; d = d->next) {
        HidDeviceInfo info;
        info.path = QFile::decodeName(d->path);
        info.vendor_id = d->vendor_id;
        info.product_id = d->product_id;
        info.usage_page = d->usage_page;
        info.usage = d->usage;
        devices.push_back(info);
    }
    // The list is freed only after each path was copied into a QString, since the strings belong
    // to the list.
    hid_free_enumeration(list);
    return devices;
}

std::unique_ptr<HidConnection> LinuxHidBackend::open(const HidDeviceInfo &device)
{
    if (!initialised_)
        return nullptr;
    hid_device *handle = hid_open_path(QFile::encodeName(device.path).constData());
    if (!handle)
        return nullptr;
    return std::make_unique<LinuxHidConnection>(handle);
}

HidBackend &native_hid_backend()
{
    static LinuxHidBackend backend;
    return backend;
}
