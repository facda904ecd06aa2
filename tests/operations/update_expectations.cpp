/*
 * Builds the event lists the update worker should emit, in the WorkerLog string format, so tests
 * assemble whole runs or failure prefixes from parts.
 */
#include "update_expectations.h"

namespace expect {

QStringList update_start(int size)
{
    return {QStringLiteral("msg Firmware size: %1").arg(size), "ok Start update firmware."};
}

QStringList restart_wait()
{
    QStringList out{"progress 0/1", "msg Reboot device to bootloader mode..."};
    // The ten waits report odd steps 1, 3, …, 19 out of 20.
    for (int k = 1; k <= 10; ++k)
        out << QStringLiteral("progress %1/20").arg(2 * k - 1);
    out << "progress 1/1";
    return out;
}

QStringList page_lines(const QString &word, int pages, int until)
{
    QStringList out;
    for (int page = 0; page < until; ++page)
        out << QStringLiteral("msg %1%2").arg(word).arg(page) << QStringLiteral("progress %1/%2").arg(page).arg(pages);
    return out;
}

QStringList successful_update(int pages, bool from_application)
{
    // Assumes whole 1024-byte pages: 21 pages give the 21504-byte size the tests use.
    QStringList out = update_start(pages * 1024);
    if (from_application)
        out << restart_wait() << "msg Successfully entered boot mode.";
    out << "ok Erasing..." << "progress 0/1" << page_lines("Erase ", pages, pages);
    out << "progress 1/1" << "msg Successfully erased." << "ok Updating..." << "progress 0/1";
    out << page_lines("Update ", pages, pages);
    out << "progress 1/1" << "msg Successfully updated." << "progress 1/1" << "status 1";
    return out;
}

QStringList failure_end(const QString &failure)
{
    return {"err " + failure, "err Please try again.", "progress 1/1", "status 0"};
}

} // namespace expect
