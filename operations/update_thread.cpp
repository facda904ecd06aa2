/*
 * Updates the reader's firmware on the worker thread. The init gives the firmware size, and a
 * reader still in its application firmware is given ten seconds to restart into its bootloader.
 * Then every page is erased, then every page is written, and finally the reader is told to leave
 * the bootloader. A failed step ends the run with a retry hint.
 */
#include "operations/update_thread.h"

#include "device/device_state.h"
#include "operations/delay.h"

namespace {

// The reader needs about ten seconds to come back in its bootloader; the bar counts them in halves.
constexpr int restart_waits = 10;
constexpr int restart_wait_ms = 1000;

} // namespace

UpdateThread::UpdateThread(QObject *parent) : WorkerThread(parent) {}

// Cancel is not looked at: stopping between pages would leave the reader without an application.
void UpdateThread::run()
{
    begin_run();
    if (!update_init || !update_step) {
        fail(QStringLiteral("Not support now."));
        return;
    }
    const int size = update_init();
    // Zero or less is not a failure: the run ends with status 1 and nothing is erased.
    if (size <= 0) {
        emit msg(QStringLiteral("No firmware to update or not need update."));
        finish(1);
        return;
    }
    // The page count only feeds the progress bar; the passes step by offset, so a part page is
    // still sent. For example, 2500 bytes gives 2 pages but offsets 0, 1024 and 2048.
    const int pages = size / update_page_size;
    emit msg(QStringLiteral("Firmware size: ") + QString::number(size));
    emit ok(QStringLiteral("Start update firmware."));

    // The init has asked a reader in its application firmware to restart into its bootloader.
    if (!boot_mode) {
        emit set_progress(0, 1);
        emit msg(QStringLiteral("Reboot device to bootloader mode..."));
        for (int k = 1; k <= restart_waits; ++k) {
            delay_ms(restart_wait_ms);
            // For k = 1 to 10 the bar shows 1/20, 3/20 … 19/20; it is then set full.
            emit set_progress(2 * k - 1, 2 * restart_waits);
        }
        emit set_progress(1, 1);
        if (!check_bootloader())
            return;
        emit msg(QStringLiteral("Successfully entered boot mode."));
    }
    // This runs after the restart check as well, and it is the only check for a reader that was
    // already in its bootloader.
    if (!check_bootloader())
        return;

    emit ok(QStringLiteral("Erasing..."));
    emit set_progress(0, 1);
    if (!page_pass(size, pages, step_erase_page, QStringLiteral("Erase "), QStringLiteral("Erase failed.")))
        return;
    emit set_progress(1, 1);
    emit msg(QStringLiteral("Successfully erased."));

    emit ok(QStringLiteral("Updating..."));
    emit set_progress(0, 1);
    if (!page_pass(size, pages, step_write_page, QStringLiteral("Update "), QStringLiteral("Update failed.")))
        return;
    emit set_progress(1, 1);
    emit msg(QStringLiteral("Successfully updated."));

    // The run ends with status 1 whatever the leave step returns.
    update_step(0, 0, step_leave_boot);
    finish(1);
}

bool UpdateThread::check_bootloader()
{
    if (update_step(0, 0, step_check_bootloader))
        return true;
    fail_with_retry(QStringLiteral("Failed to enter boot mode."));
    return false;
}

bool UpdateThread::page_pass(int size, int pages, int kind, const QString &done_word,
                             const QString &failure)
{
    for (qint64 offset = 0; offset < size; offset += update_page_size) {
        if (!update_step(static_cast<int>(offset), 0, kind)) {
            fail_with_retry(failure);
            return false;
        }
        const int page = static_cast<int>(offset / update_page_size);
        emit msg(done_word + QString::number(page));
        // This is the index of the page just done, so the last page shows pages - 1 of pages.
        emit set_progress(page, pages);
    }
    return true;
}

void UpdateThread::fail_with_retry(const QString &failure)
{
    emit err(failure);
    fail(QStringLiteral("Please try again."));
}
