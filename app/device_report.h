#pragma once
// The lines of the device-information report, built from what the last device open recorded.

#include "device/console_lines.h"

#include <QString>
#include <QVector>

struct DeviceReportLine {
    LineKind kind;
    QString text;
};

struct DeviceReport {
    bool accepted = false; // false: the device is refused and `lines` holds only the refusal
    QVector<DeviceReportLine> lines;
};

// The device state as text (converted from its wide characters by the caller).
struct DeviceFacts {
    QString drive_label;
    QString device_label;
    QString bootloader_label;
    int build = 0;
};

// What the last open_device recorded.
DeviceFacts recorded_device_facts();

// The report for an opened device. Without the bootloader line (Info) a device in boot mode is
// refused; with it (Update) it is reported like any other. Labels are escaped for the console.
DeviceReport device_report(const DeviceFacts &facts, bool with_bootloader);
