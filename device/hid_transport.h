#pragma once
// HID transport: the opened devices in enumeration order, addressed by index (0 = first), and
// reports framed with report id 0 in front of the payload.

#include <QtGlobal>

constexpr int hid_max_payload = 515;  // report id plus payload fit 516 bytes

// Closes every device opened before, then opens up to `max_count` devices that match. A filter takes
// part only when it is positive: vendor and product id against the device, usage page and usage
// against its top-level collection. Returns how many were opened.
int hid_open_devices(int max_count, int vendor_id, int product_id, int usage_page, int usage);

// Sends `length` payload bytes as one report. Returns the payload bytes sent, 0 when `timeout_ms`
// passed first, -1 on failure (too long, no such device, system error, nothing sent).
int hid_write_report(int device_index, const uchar *payload, int length, int timeout_ms);

// Receives one report and copies up to `length` payload bytes into `buffer`. Returns the bytes
// copied, 0 when `timeout_ms` passed first, -1 on failure; on 0 and -1 `buffer` is unchanged.
int hid_read_report(int device_index, uchar *buffer, int length, int timeout_ms);
