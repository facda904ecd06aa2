/*
 * Builds two fixed pseudo-random firmware images, once per process, with per-page CRC tables and a
 * FirmwareSet that points into them, and routes console lines into a test's list.
 * synthetic_firmware fills its static object on first use. install_synthetic_firmware hands the
 * update that object's set, which stays valid for the rest of the process.
 */
#include "tests/device/firmware_fixture.h"

#include "device/console_lines.h"
#include "tests/sim/bootloader/page_crc.h"

#include <atomic>

namespace fixture {

namespace {

QByteArray image(quint32 seed)
{
    QByteArray bytes(sfc_firmware_size, '\0');
    quint32 state = seed;
    for (char &b : bytes) {
        // A linear congruential step that keeps the top byte of each state, so one seed always
        // gives the same image.
        state = state * 1664525u + 1013904223u;
        b = char(state >> 24);
    }
    return bytes;
}

const uint8_t *page_of(const QByteArray &image, int page)
{
    return reinterpret_cast<const uint8_t *>(image.constData()) + page * firmware_page_size;
}

// Fills `f` in place: its set points into its own arrays.
void fill(SyntheticFirmware &f)
{
    f.v2 = image(0x5EED0002u);
    f.l072 = image(0x5EED0072u);
    // Each page gets a CRC16 and a CRC32 for v2 but only a CRC32 for l072, each computed over
    // firmware_page_size bytes from the page's start.
    for (int page = 0; page < sfc_firmware_pages; ++page) {
        f.v2_crc16[page] = sim::crc16_xmodem_bitwise(page_of(f.v2, page), firmware_page_size);
        f.v2_crc32[page] = sim::crc32_reflected(page_of(f.v2, page), firmware_page_size);
        f.l072_crc32[page] = sim::crc32_reflected(page_of(f.l072, page), firmware_page_size);
    }
    f.set.sfc_v2_firmware = reinterpret_cast<const uchar *>(f.v2.constData());
    f.set.sfc_v2_crc16_table = f.v2_crc16.data();
    f.set.sfc_v2_crc32_table = f.v2_crc32.data();
    f.set.sfc_l072_firmware = reinterpret_cast<const uchar *>(f.l072.constData());
    f.set.sfc_l072_crc32_table = f.l072_crc32.data();
}

std::atomic<QStringList *> line_target{nullptr};

void record(LineKind, const QString &text)
{
    if (QStringList *events = line_target.load())
        *events << QStringLiteral("line ") + text;
}

} // namespace

const SyntheticFirmware &synthetic_firmware()
{
    static SyntheticFirmware firmware;
    // The comma expression runs fill exactly once, inside the initialisation of a function-local
    // static.
    static const bool built = (fill(firmware), true);
    Q_UNUSED(built);
    return firmware;
}

void install_synthetic_firmware()
{
    set_firmware_set(&synthetic_firmware().set);
}

void record_console_lines(QStringList *events)
{
    // The target is stored before the sink is installed, and cleared along with it, so record
    // reads the list it was given or a null.
    line_target.store(events);
    set_line_sink(events ? record : nullptr);
}

} // namespace fixture
