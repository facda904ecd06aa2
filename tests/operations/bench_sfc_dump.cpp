// Benchmark (not a test): a 4 MiB HiROM dump through the real driver, worker and Linux drive backend
// from a device drive that is a directory on disk. Its files are laid out by the simulated cartridge:
// DUMP.ROM is the cartridge bus at firmware 400, T-DRIVER.DMP carries the firmware label.
//
// Reports per run the wall time of the dump, the time spent inside device-file reads, the client's
// own share of the rest (for the whole run and for the chunk loop alone), where the time goes (init:
// device open and information command; chunks; rest: buffer, CRC-32, replacing the user's file), and
// the growth of the process's peak resident memory over the dump. Build without sanitizers.
//
//   bench_sfc_dump [runs] [work directory on the disk to measure]

#include "bench_measure.h"

#include "device/crc32.h"
#include "device/device_state.h"
#include "operations/dump_thread.h"
#include "operations/sfc/sfc_driver.h"
#include "operations/user_files.h"
#include "platform/drive_backend.h"
#include "platform/native_backends.h"
#include "tests/sim/random_bytes.h"
#include "tests/sim/snes/snes_cartridge.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;
using bench::ms;
using bench::reset_peak_rss;
using bench::status_kib;

constexpr int image_size = 4 * 1024 * 1024;
constexpr uint32_t bus_size = 0x1000000;

// Times every read of the device's files and notes where the DUMP.ROM reads land.
class TimedDrive : public DriveBackend {
public:
    explicit TimedDrive(DriveBackend &inner) : inner_(inner) {}

    std::vector<DriveEntry> list_drives() override { return inner_.list_drives(); }
    int64_t write_file(const QString &path, const uint8_t *data, size_t length) override
    {
        return inner_.write_file(path, data, length);
    }
    int64_t read_uncached(const QString &path, uint8_t *buffer, size_t length, uint64_t offset) override
    {
        const auto start = Clock::now();
        const int64_t n = inner_.read_uncached(path, buffer, length, offset);
        const auto spent = Clock::now() - start;
        std::lock_guard<std::mutex> lock(mutex_);
        read_time += spent;
        if (path.endsWith(QLatin1String("DUMP.ROM"))) {
            dump_read_time += spent;
            dump_buffers.push_back(buffer);
        }
        return n;
    }

    void reset()
    {
        read_time = dump_read_time = Clock::duration::zero();
        dump_buffers.clear();
    }

    Clock::duration read_time{};       // every device file
    Clock::duration dump_read_time{};  // DUMP.ROM only (the chunk reads)
    std::vector<const uint8_t *> dump_buffers;

private:
    DriveBackend &inner_;
    std::mutex mutex_;
};

bool write_all(const QString &path, const std::vector<uint8_t> &data)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    const bool ok = file.write(reinterpret_cast<const char *>(data.data()), qint64(data.size())) ==
                    qint64(data.size());
    file.flush();
    ::fsync(file.handle());
    return ok;
}

// The device's drive: T-DRIVER.DMP with the firmware label, DUMP.ROM showing the whole bus.
bool lay_out_drive(const QString &root, const std::vector<uint8_t> &image)
{
    std::vector<uint8_t> info(8192 + 1024, 0);
    const std::string label = "SFC_PCB02_FW400";
    std::copy(label.begin(), label.end(), info.begin() + 8192);
    const std::string build = "20210924";
    std::copy(build.begin(), build.end(), info.begin() + 8192 + 1016);
    if (!write_all(root + "T-DRIVER.DMP", info))
        return false;

    const sim::SnesCartridge cartridge(sim::snes_board(sim::SnesBoardType::HiRom), image, 0);
    std::vector<uint8_t> bus(bus_size);
    cartridge.read_block(0, bus.data(), bus.size());
    return write_all(root + "DUMP.ROM", bus);
}

// The driver entries as the worker calls them, timed, so the report can say where the time goes.
Clock::duration init_time{};
Clock::duration chunk_time{};

int timed_rom_init()
{
    const auto start = Clock::now();
    const int chunk = sfc_rom_init();
    init_time += Clock::now() - start;
    return chunk;
}

int timed_rom_read(int offset, uchar *buffer, int length)
{
    const auto start = Clock::now();
    const int n = sfc_read_rom_chunk(offset, buffer, length);
    chunk_time += Clock::now() - start;
    return n;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const QString base = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QDir::currentPath();

    QTemporaryDir drive(base + "/bench-drive-XXXXXX");
    QTemporaryDir target(base + "/bench-target-XXXXXX");
    if (!drive.isValid() || !target.isValid()) {
        std::fprintf(stderr, "cannot create work directories under %s\n", qPrintable(base));
        return 1;
    }
    const QString root = drive.path() + "/";
    const QByteArray image_bytes = [] {
        const std::vector<uint8_t> image = sim::random_bytes(image_size, 0x12345678);
        return QByteArray(reinterpret_cast<const char *>(image.data()), int(image.size()));
    }();
    {
        const std::vector<uint8_t> image(image_bytes.begin(), image_bytes.end());
        if (!lay_out_drive(root, image)) {
            std::fprintf(stderr, "cannot lay out the device drive in %s\n", qPrintable(root));
            return 1;
        }
    }
    qputenv("ZURAZI_DRIVE_ROOTS", drive.path().toLocal8Bit());
    TimedDrive timed(native_drive_backend());
    set_drive_backend(&timed);
    sfc_set_selected_mmc_type(2);

    std::printf("4 MiB HiROM dump, firmware 400, device drive %s\n", qPrintable(root));
    std::printf("run  total ms  device reads ms  client ms  client %%  init ms  chunks ms  rest ms"
                "  loop client ms (%%)  peak RSS growth KiB (x image)  reads into one buffer\n");
    double worst_share = 0;
    double worst_loop_share = 0;
    double worst_memory = 0;
    bool all_equal = true;
    for (int run = 1; run <= runs; ++run) {
        DumpThread dump;
        dump.file_name = target.path() + "/game.sfc";
        dump.rom_size = image_size;
        dump.rom_init = timed_rom_init;
        dump.rom_read = timed_rom_read;
        std::atomic<int> status{-1};
        QObject::connect(&dump, &WorkerThread::error, [&status](int s) { status = s; });

        timed.reset();
        init_time = chunk_time = Clock::duration::zero();
        const bool peak_reset = reset_peak_rss();
        const long rss_before = status_kib("VmRSS");
        const auto start = Clock::now();
        dump.start();
        dump.wait();
        const auto total = Clock::now() - start;
        const long peak = status_kib("VmHWM");

        // DUMP.ROM reads at whole-chunk steps through one buffer: they went straight to the dump
        // buffer at buffer + offset.
        bool contiguous = timed.dump_buffers.size() == size_t(image_size / 0x8000);
        for (size_t i = 1; contiguous && i < timed.dump_buffers.size(); ++i)
            contiguous = timed.dump_buffers[i] == timed.dump_buffers[0] + i * 0x8000;

        QFile written(dump.file_name);
        const bool equal = status == 1 && written.open(QIODevice::ReadOnly) &&
                           written.readAll() == image_bytes;
        all_equal = all_equal && equal;
        const double client = ms(total - timed.read_time);
        const double share = 100.0 * client / ms(total);
        const double growth = peak_reset ? double(peak - rss_before) : -1;
        const double times_image = growth / (image_size / 1024.0);
        worst_share = std::max(worst_share, share);
        worst_memory = std::max(worst_memory, times_image);
        const double loop_client = ms(chunk_time - timed.dump_read_time);
        const double loop_share = 100.0 * loop_client / ms(chunk_time);
        worst_loop_share = std::max(worst_loop_share, loop_share);
        std::printf("%3d  %8.1f  %15.1f  %9.1f  %7.2f  %7.1f  %9.1f  %7.1f  %10.2f (%.2f)  %10.0f (%.2f)  %s%s\n",
                    run, ms(total), ms(timed.read_time), client, share, ms(init_time),
                    ms(chunk_time), ms(total - init_time - chunk_time), loop_client, loop_share,
                    growth, times_image,
                    contiguous ? "yes" : "no", equal ? "" : "  FILE DIFFERS");
    }
    set_drive_backend(nullptr);

    // What the worker does after the loop, alone: CRC-32 and replacing the user's file.
    const auto crc_start = Clock::now();
    const quint32 crc = crc32_compute(reinterpret_cast<const uchar *>(image_bytes.constData()),
                                      image_size);
    const auto crc_time = Clock::now() - crc_start;
    const auto write_start = Clock::now();
    const int written = write_user_file(target.path() + "/alone.sfc",
                                        reinterpret_cast<const uchar *>(image_bytes.constData()),
                                        image_size);
    const auto write_time = Clock::now() - write_start;
    std::printf("alone: crc32 of 4 MiB %.2f ms (0x%X), replacing a 4 MiB user file %.2f ms (%d bytes)\n",
                ms(crc_time), unsigned(crc), ms(write_time), written);
    std::printf("worst client share %.2f %% of the whole dump, %.2f %% of the chunk loop (goal < 5 %%); "
                "worst peak growth %.2f x image (goal < 3)%s\n",
                worst_share, worst_loop_share, worst_memory, all_equal ? "" : "; SOME DUMPS DIFFER");
    return all_equal ? 0 : 1;
}
