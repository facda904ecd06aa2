/*
 * Converts the wide-character labels recorded by the last device open into QStrings, then builds
 * the report as a list of escaped console lines. A device in boot mode is refused when the
 * bootloader line is not wanted.
 */
#include "app/device_report.h"

#include "device/device_state.h"

#include <cwchar>

namespace {

// Device-state text is wide (32-bit on Linux): converted, never passed through a %ls format.
QString state_text(const wchar_t *text)
{
    // Counts at most label_capacity characters, so a label with no terminating null within that
    // size is cut there rather than read past it.
    return QString::fromWCharArray(text, int(wcsnlen(text, label_capacity)));
}

} // namespace

DeviceFacts recorded_device_facts()
{
    return DeviceFacts { state_text(drive_label), state_text(device_label),
                         state_text(bootloader_label), device_build };
}

DeviceReport device_report(const DeviceFacts &facts, bool with_bootloader)
{
    DeviceReport report;
    auto add = [&report](LineKind kind, const QString &text) { report.lines.append({ kind, text }); };

    // On the Info path, a label starting with BOOT gives a single error line and leaves accepted
    // false. The Update path skips this test.
    if (!with_bootloader && facts.device_label.startsWith(QLatin1String("BOOT"))) {
        add(LineKind::Error,
            QStringLiteral("Device in BOOT mode: %1").arg(facts.device_label.toHtmlEscaped()));
        return report;
    }
    report.accepted = true;
    add(LineKind::Ok, QStringLiteral("--Device information--"));
    if (!facts.drive_label.isEmpty())
        add(LineKind::Message, QStringLiteral("Driver label: %1").arg(facts.drive_label.toHtmlEscaped()));
    if (!facts.device_label.isEmpty())
        add(LineKind::Message, QStringLiteral("Device: %1").arg(facts.device_label.toHtmlEscaped()));
    if (with_bootloader && !facts.bootloader_label.isEmpty())
        add(LineKind::Message,
            QStringLiteral("Bootloader: %1").arg(facts.bootloader_label.toHtmlEscaped()));
    if (facts.build != 0)
        add(LineKind::Message, QStringLiteral("Build: %1").arg(facts.build));
    return report;
}
