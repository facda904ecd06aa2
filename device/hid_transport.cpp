/*
 * Opens matching HID devices into a module-level list and moves reports to and from them by index.
 * hid_open_devices rebuilds the list. The read and write calls look a device up and add or strip
 * the leading report-number byte, so callers see only payload. Reads and writes lock separate
 * mutexes, so one read and one write can run at the same time.
 */
#include "device/hid_transport.h"
#include "device/file_channel.h"
#include "platform/hid_backend.h"

#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

namespace {

constexpr int report_buffer_size = hid_max_payload + 1;

// Replaced only inside open_device, when no transfer runs; transfers lock per direction.
std::vector<std::unique_ptr<HidConnection>> opened_devices;
std::mutex read_lock;
std::mutex write_lock;

bool filter_matches(int wanted, uint16_t actual)
{
    // Zero or a negative filter matches any value; for example, usage_page 0 accepts every usage
    // page.
    return wanted <= 0 || wanted == actual;
}

HidConnection *device_at(int index)
{
    if (index < 0 || size_t(index) >= opened_devices.size())
        return nullptr;
    return opened_devices[size_t(index)].get();
}

} // namespace

int hid_open_devices(int max_count, int vendor_id, int product_id, int usage_page, int usage)
{
    // Earlier connections are released first, so an index from an earlier call no longer names the
    // same device.
    opened_devices.clear();
    if (max_count < 1)
        return 0;
    HidBackend &backend = hid_backend();
    for (const HidDeviceInfo &info : backend.enumerate()) {
        if (!filter_matches(vendor_id, info.vendor_id) || !filter_matches(product_id, info.product_id)
            || !filter_matches(usage_page, info.usage_page) || !filter_matches(usage, info.usage))
            continue;
        std::unique_ptr<HidConnection> device = backend.open(info);
        if (!device)
            continue;
        opened_devices.push_back(std::move(device));
        if (int(opened_devices.size()) == max_count)
            break;
    }
    return int(opened_devices.size());
}

int hid_write_report(int device_index, const uchar *payload, int length, int timeout_ms)
{
    (void)timeout_ms;  // hidraw writes have no time-out of their own; the kernel bounds them with its USB one
    if (length < 0 || length > hid_max_payload || (!payload && length > 0))
        return -1;
    HidConnection *device = device_at(device_index);
    if (!device)
        return -1;
    std::lock_guard<std::mutex> guard(write_lock);
    // Byte 0 stays zero as the report-number byte and the payload follows it, so length + 1 bytes
    // are written.
    uchar report[report_buffer_size] = {};
    if (length > 0)
        std::memcpy(report + 1, payload, size_t(length));
    const int n = device->write(report, size_t(length) + 1);
    if (n < 0) {
        print_last_error();
        return -1;
    }
    // The count excludes that byte: 65 bytes written returns 64.
    return n == 0 ? -1 : n - 1;
}

int hid_read_report(int device_index, uchar *buffer, int length, int timeout_ms)
{
    if (length < 0 || length > hid_max_payload || (!buffer && length > 0))
        return -1;
    HidConnection *device = device_at(device_index);
    if (!device)
        return -1;
    std::lock_guard<std::mutex> guard(read_lock);
    uchar report[report_buffer_size];
    const int n = device->read(report, size_t(length) + 1, timeout_ms);
    if (n < 0) {
        print_last_error();
        return -1;
    }
    if (n == 0)
        return 0;
    // n includes the report-number byte; for example, n = 65 with length 64 copies 64 bytes.
    const int copied = qMin(qMin(n, report_buffer_size) - 1, length);
    std::memcpy(buffer, report + 1, size_t(copied));
    return copied;
}
