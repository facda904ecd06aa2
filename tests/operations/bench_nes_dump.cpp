// Benchmark (not a test): a 512 KiB PRG + 256 KiB CHR dump of an MMC3 cartridge through the real
// NES/FC worker, script host, engine and the fixture script 4.nut, against the simulated reader at
// firmware 403 and 402, each exchange with the device costing `cost` (default 1 ms) as a USB round
// trip does.
//
// Reports per firmware:
//   - device exchanges of the whole run and of the script alone, against the fewest the command set
//     allows for the script's windows (16 KiB of PRG, 8 KiB of CHR, one bank switch each): from 403 a
//     window is one write-list block and one DUMP.ROM read; below 403 reads go in 2 KiB pieces of one
//     command and one answer each, and the switch can ride on the first piece's write list;
//   - the share of the run spent in the engine: the same script run with natives that do nothing
//     (the engine's own work, calls into natives included), against the whole run;
//   - the growth of the process's peak resident memory over the run (and of its anonymous part,
//     sampled, since the kernel may book a thread's pages late), against the image size. Each
//     run is a process of its own, whose small unmeasured dump first reads in the code pages, and in
//     which large blocks are mapped afresh (never carved from memory freed before); the
//     simulator's records of the exchanges are dropped as the dump goes (they are the test's, not
//     the client's).
// Build without sanitizers.
//
//   bench_nes_dump [cost in microseconds] [runs]
//   bench_nes_dump --one <firmware> <cost in microseconds>     one run, its figures on one line

#include "bench_measure.h"

#include "device/nes_command_set.h"
#include "operations/thread_nes.h"
#include "platform/drive_backend.h"
#include "squirrel/sqstdaux.h"
#include "squirrel/sqstdio.h"
#include "squirrel/squirrel.h"
#include "tests/sim/nes/nes_cartridge.h"
#include "tests/sim/nes/nes_firmware_model.h"
#include "tests/sim/random_bytes.h"
#include "tests/sim/sim_reader.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include <malloc.h>

namespace {

using Clock = std::chrono::steady_clock;
using bench::ms;
using bench::status_kib;

constexpr int KiB = 1024;
constexpr int prg_size = 512 * KiB;
constexpr int chr_size = 256 * KiB;
constexpr int image_size = 16 + prg_size + chr_size;
constexpr int prg_window = 16 * KiB; // two 8 KiB banks per switch in 4.nut
constexpr int chr_window = 8 * KiB;  // all six CHR registers per switch
constexpr int piece = 2 * KiB;       // the most one read command answers

// Hands freed memory back to the system before VmHWM is reset, so the peak that follows starts from
// what is in use.
bool trim_and_reset_peak_rss()
{
    malloc_trim(0);
    return bench::reset_peak_rss();
}

// The fewest exchanges the script's windows need.
long fewest_script_exchanges(int version)
{
    const long windows = prg_size / prg_window + chr_size / chr_window;
    if (version >= nes_bulk_read_version)
        return windows * 2;
    return long(prg_size + chr_size) / piece * 2;
}

// --- the engine alone: 4.nut with natives that only take their arguments

SQInteger native_nothing(HSQUIRRELVM)
{
    return 0;
}

void print_nothing(HSQUIRRELVM, const SQChar *, ...) {}

bool call_entry(HSQUIRRELVM v, const char *name, SQInteger size)
{
    const SQInteger top = sq_gettop(v);
    sq_pushroottable(v);
    sq_pushstring(v, name, -1);
    bool ok = SQ_SUCCEEDED(sq_get(v, -2));
    if (ok) {
        sq_pushroottable(v);
        sq_pushuserpointer(v, nullptr);
        sq_pushinteger(v, size);
        sq_pushinteger(v, 0);
        ok = SQ_SUCCEEDED(sq_call(v, 4, SQFalse, SQTrue));
    }
    sq_settop(v, top);
    return ok;
}

// Machine, natives, load, both entry points, close: what the host does around the script.
Clock::duration engine_alone(const QString &script, bool *ok)
{
    const auto start = Clock::now();
    HSQUIRRELVM v = sq_open(1024);
    sq_setprintfunc(v, print_nothing, print_nothing);
    sq_pushroottable(v);
    sqstd_seterrorhandlers(v);
    sqstd_register_iolib(v);
    for (const char *name : {"cpu_write", "cpu_read", "ppu_read", "cpu_wd", "ppu_wd", "set_synphi2", "show_log"}) {
        sq_pushroottable(v);
        sq_pushstring(v, name, -1);
        sq_newclosure(v, native_nothing, 0);
        sq_newslot(v, -3, SQFalse);
        sq_pop(v, 1);
    }
    *ok = SQ_SUCCEEDED(sqstd_dofile(v, script.toUtf8().constData(), SQFalse, SQTrue))
          && call_entry(v, "cpu_dump", prg_size) && call_entry(v, "ppu_dump", chr_size);
    sq_pop(v, 1);
    sq_close(v);
    return Clock::now() - start;
}

struct Figures {
    Clock::duration total{};
    size_t exchanges = 0;
    size_t script_exchanges = 0;
    double peak_growth_kib = -1;  // VmHWM, which the kernel may count a little late
    double anon_growth_kib = -1;  // RssAnon, sampled every 200 us
    bool equal = false;
};

Figures run_dump(int version, std::chrono::microseconds cost, const QString &target, int prg = prg_size,
                 int chr = chr_size)
{
    sim::NesCartridgeContents contents;
    contents.prg = sim::random_bytes(size_t(prg), 0x4E45);
    contents.chr = sim::random_bytes(size_t(chr), 0x5331);
    contents.prg_ram_size = 8 * KiB;
    contents.battery = true;
    sim::NesCartridge cartridge(sim::nes_board(sim::NesBoardType::Mmc3), contents);
    sim::NesFirmwareModel firmware(cartridge);
    sim::Reader reader;
    reader.set_device_label("NES_PCB02_FW" + std::to_string(version));
    reader.set_block_key({1, 2, 3, 4, 5, 6, 7, 8});
    reader.attach(firmware);
    reader.set_exchange_cost(cost);
    reset_nes_command_state();

    ThreadNES nes;
    nes.mode = int(NesMode::Dump);
    nes.file_name = target;
    nes.mapper_name = QStringLiteral("4.nut");
    nes.mapper_number = 4;
    nes.prg_size = prg;
    nes.chr_size = chr;
    nes.ram_size = 8 * KiB;
    std::atomic<int> status{-1};
    std::atomic<size_t> script_start{0}, script_end{0};
    // Direct connections: they run on the worker's thread, at the moment of the line.
    QObject::connect(&nes, &WorkerThread::error, [&status](int s) { status = s; });
    QObject::connect(&nes, &WorkerThread::set_progress, [&](int, int) {
        reader.clear_log();
        firmware.clear_log();
    });
    QObject::connect(&nes, &WorkerThread::msg, [&](const QString &line) {
        if (line == QLatin1String("Start dump PRG..."))
            script_start = reader.exchange_count();
        if (line == QLatin1String("Dump CHR finish."))
            script_end = reader.exchange_count();
    });

    Figures f;
    const bool peak_reset = trim_and_reset_peak_rss();
    const long rss_before = status_kib("VmRSS");
    const long anon_before = status_kib("RssAnon");
    std::atomic<bool> done{false};
    long anon_peak = anon_before;
    std::thread sampler([&] {
        while (!done) {
            anon_peak = std::max(anon_peak, status_kib("RssAnon"));
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    const size_t exchanges_before = reader.exchange_count();
    const auto start = Clock::now();
    nes.start();
    nes.wait();
    f.total = Clock::now() - start;
    done = true;
    sampler.join();
    f.anon_growth_kib = double(std::max(anon_peak, status_kib("RssAnon")) - anon_before);
    const long peak = status_kib("VmHWM");
    f.exchanges = reader.exchange_count() - exchanges_before;
    f.script_exchanges = script_end - script_start;
    f.peak_growth_kib = peak_reset ? double(peak - rss_before) : -1;

    QFile written(target);
    const std::vector<uint8_t> rom = cartridge.rom_image();
    f.equal = status == 1 && written.open(QIODevice::ReadOnly)
              && written.readAll().mid(16) == QByteArray(reinterpret_cast<const char *>(rom.data()), int(rom.size()));
    return f;
}

// One measured run after a small unmeasured one; prints: total ms, exchanges, script exchanges,
// engine ms, peak growth KiB, anonymous peak growth KiB, 1 when the dump and the engine alone both
// succeeded.
int one_run(int version, std::chrono::microseconds cost, const QString &script)
{
    // Every large block gets pages of its own, so none hides in memory an earlier one freed.
    mallopt(M_MMAP_THRESHOLD, 64 * KiB);
    QTemporaryDir target;
    if (!target.isValid())
        return 1;
    run_dump(version, std::chrono::microseconds(0), target.path() + "/warm-up.nes", 32 * KiB, 8 * KiB);
    const Figures f = run_dump(version, cost, target.path() + "/game.nes");
    bool engine_ok = false;
    const Clock::duration engine = engine_alone(script, &engine_ok);
    std::printf("%f %zu %zu %f %f %f %d\n", ms(f.total), f.exchanges, f.script_exchanges, ms(engine),
                f.peak_growth_kib, f.anon_growth_kib, f.equal && engine_ok ? 1 : 0);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QString script = QCoreApplication::applicationDirPath() + "/mapper/4.nut";
    if (!QFile::exists(script)) {
        std::fprintf(stderr, "need %s\n", qPrintable(script));
        return 1;
    }
    if (argc == 4 && QByteArray(argv[1]) == "--one")
        return one_run(std::atoi(argv[2]), std::chrono::microseconds(std::atoi(argv[3])), script);

    const int cost = argc > 1 ? std::max(0, std::atoi(argv[1])) : 1000;
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 1;
    std::printf("MMC3 dump, 512 KiB PRG + 256 KiB CHR (image %d bytes), %d us per exchange, 4.nut\n", image_size,
                cost);
    std::printf("FW   run  total ms  exchanges  script exchanges  fewest  x fewest  engine ms  engine %%"
                "  peak growth KiB: RSS, anonymous (x image)\n");
    bool all_good = true;
    double worst_engine = 0, worst_memory = 0;
    for (int version : {403, 402}) {
        for (int run = 1; run <= runs; ++run) {
            QProcess child;
            child.start(QCoreApplication::applicationFilePath(),
                        {"--one", QString::number(version), QString::number(cost)});
            double total = 0, engine = 0, growth = -1, anon = -1;
            size_t exchanges = 0, script_exchanges = 0;
            int good = 0;
            const bool ran = child.waitForFinished(-1) && child.exitCode() == 0
                             && std::sscanf(child.readAllStandardOutput().constData(), "%lf %zu %zu %lf %lf %lf %d",
                                            &total, &exchanges, &script_exchanges, &engine, &growth, &anon, &good)
                                    == 7;
            const long fewest = fewest_script_exchanges(version);
            const double engine_share = 100.0 * engine / total;
            const double times_image = std::max(growth, anon) / (image_size / 1024.0);
            all_good = all_good && ran && good;
            worst_engine = std::max(worst_engine, engine_share);
            worst_memory = std::max(worst_memory, times_image);
            std::printf("%d  %3d  %8.1f  %9zu  %16zu  %6ld  %8.2f  %9.2f  %8.3f  %5.0f, %5.0f (%.2f)%s\n", version, run,
                        total, exchanges, script_exchanges, fewest, double(script_exchanges) / double(fewest), engine,
                        engine_share, growth, anon, times_image, ran && good ? "" : "  RUN FAILED");
        }
    }
    std::printf("worst engine share %.3f %% (goal < 2 %%), worst peak growth %.2f x image (goal < 2)%s\n",
                worst_engine, worst_memory, all_good ? "" : "; SOME RUNS FAILED");
    return all_good ? 0 : 1;
}
