#include "device/device_open.h"
#include "device/device_state.h"
#include "device/drive_discovery.h"
#include "device/hid_transport.h"
#include "device/label_text.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace {

// One report to the first device and its answer, read into a cleared buffer so that a report the
// device does not answer reads as zeros. Returns whether an answer came.
bool ask_hid(unsigned char report_id, uchar (&answer)[hid_report_size])
{
    uchar report[hid_report_size] = {};
    report[0] = report_id;
    std::fill(std::begin(answer), std::end(answer), uchar(0));
    hid_write_report(0, report, hid_report_size, device_report_timeout_ms);
    return hid_read_report(0, answer, hid_report_size, device_report_timeout_ms) > 0;
}

// Label and key over HID. A device that leaves the key report unanswered is not taken, whether or not
// it answered the label: an open with an all-zero key would later send firmware pages unkeyed.
bool open_over_hid()
{
    uchar answer[hid_report_size];
    ask_hid(hid_report_label, answer);  // unanswered, the label reads as empty
    answer[hid_report_size - 1] = 0;
    const uchar new_boot_mode = begins_with_boot(answer) ? 1 : 0;
    wchar_t new_label[label_capacity];
    widen_label(answer, hid_report_size, new_label);

    const bool key_answered = ask_hid(hid_report_key, answer);
    if (!key_answered)
        return false;
    use_hid = 1;
    boot_mode = new_boot_mode;
    std::copy(std::begin(new_label), std::end(new_label), device_label);
    std::memcpy(device_key, answer, sizeof device_key);
    return true;
}

} // namespace

bool open_device()
{
    clear_opened_device_state();
    // A device that has just restarted may be missed by the first enumeration.
    int opened = hid_open_devices(1, device_vendor_id, device_product_id, -1, -1);
    if (opened == 0)
        opened = hid_open_devices(1, device_vendor_id, device_product_id, -1, -1);
    if (opened > 0) {
        if (open_over_hid())
            return true;
        hid_open_devices(0, device_vendor_id, device_product_id, -1, -1);  // leave no silent handle open
    }
    return find_device_drive();
}
