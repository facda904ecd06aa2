#include "app/device_report.h"

DeviceReport device_report(const DeviceFacts &facts, bool with_bootloader)
{
    DeviceReport report;
    auto add = [&report](LineKind kind, const QString &text) { report.lines.append({ kind, text }); };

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
