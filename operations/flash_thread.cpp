#include "operations/flash_thread.h"

#include "operations/delay.h"
#include "operations/user_files.h"

#include <cstring>

namespace {

// Up to this flash size the whole chip is always erased; above it a file of at most half the flash
// is erased sector by sector.
constexpr qint64 chip_erase_always = 16 * 1024 * 1024;
constexpr int erase_second_bytes = 64 * 1024; // the estimate: one second per 64 KiB
constexpr int poll_interval_ms = 1000;

} // namespace

FlashThread::FlashThread(QObject *parent) : WorkerThread(parent) {}

void FlashThread::run()
{
    const int chunk = open_run(flash_init && flash_write && rom_read, flash_init);
    if (chunk == 0)
        return;
    emit ok(QStringLiteral("Check flash cartridge..."));
    const int flash_size = flash_write(0, nullptr, 0);
    if (flash_size <= 0) {
        fail(QStringLiteral("Check flash cartridge error."));
        return;
    }
    emit msg(QStringLiteral("Find %1 bytes flash cartridge.").arg(flash_size));
    const std::unique_ptr<uchar[]> data =
        allocate_or_fail(flash_size, chunk, QStringLiteral("System error."));
    if (!data)
        return;
    emit ok(QStringLiteral("Start flash rom to cartridge from file:") + shown_name(file_name));
    emit msg(QStringLiteral("Read rom file..."));
    // A file longer than the flash is cut to the flash size.
    const int count = read_user_file(file_name, data.get(), flash_size);
    if (count <= 0) {
        fail(QStringLiteral("Read rom file failure..."));
        return;
    }
    // The last chunk may reach past the file: there it programs the erased value, leaving cells as they are.
    std::memset(data.get() + count, 0xFF, size_t(whole_chunk_bytes(flash_size, chunk) - count));
    emit msg(QStringLiteral("Read rom (%1 Bytes)success.").arg(count));

    emit ok(QStringLiteral("Erase flash cartridge..."));
    const bool whole_chip = 2 * qint64(count) > flash_size || flash_size <= chip_erase_always;
    if (!(whole_chip ? chip_erase(flash_size, count) : sector_erase(count)))
        return;
    emit msg(QStringLiteral("Erase finish."));

    emit msg(QStringLiteral("Flash rom data to cartridge..."));
    emit set_progress(0, 1);
    if (!write_chunks(flash_write, data.get(), count, chunk, QStringLiteral("Flash error : ")))
        return;
    emit msg(QStringLiteral("Flash finished."));
    if (verify == 0)
        finish(1);
    else
        check_and_finish(rom_read, data.get(), count, chunk);
}

// The request's result says nothing; the polls decide. At most 1 + estimate polls, a second apart.
bool FlashThread::chip_erase(int flash_size, int count)
{
    flash_write(0, nullptr, count);
    const int estimate = flash_size / erase_second_bytes;
    emit msg(QStringLiteral("Erase cartridge need about %1s").arg(estimate));
    emit set_progress(0, 1);
    for (int polls = 0;; ++polls) {
        if (polls > 0)
            emit set_progress(polls, estimate);
        delay_ms(poll_interval_ms);
        uchar poll[erase_poll_bytes];
        if (erase_poll_shows_erased(rom_read, poll))
            return true;
        if (polls == estimate) {
            fail(QStringLiteral("Erase flash cartridge error."));
            return false;
        }
    }
}

bool FlashThread::sector_erase(int count)
{
    emit msg(QStringLiteral("Erase cartridge need about %1s").arg(count / erase_second_bytes));
    for (qint64 offset = 0; offset < count; offset += flash_sector_size) {
        if (flash_write(int(offset), nullptr, count) == 0) {
            fail(QStringLiteral("Erase error."));
            return false;
        }
        emit set_progress(int(offset / flash_sector_size + 1), count / flash_sector_size);
    }
    return true;
}

bool erase_poll_shows_erased(ChunkFunction read, uchar *poll)
{
    std::memset(poll, 0x00, erase_poll_bytes);
    read(0, poll, erase_poll_bytes);
    return poll[0] == 0xFF;
}
