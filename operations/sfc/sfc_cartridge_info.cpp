#include "operations/sfc/sfc_cartridge_info.h"

#include "device/console_lines.h"
#include "device/crc32.h"
#include "device/device_open.h"
#include "device/sfc_command_set.h"
#include "operations/sfc/sfc_cartridge_facts.h"
#include "operations/sfc/sfc_page_hooks.h"

#include <vector>

namespace {

// The table's key is the CRC-32 of what the cartridge shows in bank 0x00 at 0xE000-0xFFFF.
constexpr int probe_address = 0x00E000;
constexpr int probe_length = 8192;

// Reads the probe and shows the row it is keyed to; false when nothing was identified.
bool identify_probed_cartridge()
{
    // A reader that shows no SFC firmware, or whose information came cut, gives no probe to trust.
    if (!sfc_read_device_info())
        return false;
    // Cleared, and only a complete probe is looked up: a read that delivers nothing must not identify
    // the previous cartridge or an empty slot.
    std::vector<uint8_t> probe(probe_length, 0);
    const int delivered = sfc_read(probe_address, probe.data(), probe_length);
    return delivered == probe_length
        && show_sfc_cartridge_info(crc32_compute(probe.data(), probe_length));
}

} // namespace

void sfc_info()
{
    if (!open_device())
        return;
    if (identify_probed_cartridge())
        return;
    console_error(QStringLiteral("Can not detect cartridge detail information."));
    console_message(QString());
}

int show_sfc_cartridge_info(uint32_t probe_crc)
{
    const SfcGameEntry *game = sfc_find_game(probe_crc);
    if (!game)
        return 0;
    console_ok(QStringLiteral("--SFC/SNES Cartridge information--"));
    for (const QString &line : sfc_game_fact_lines(*game))
        console_message(line);
    sfc_page_select_rom_size(static_cast<int>(game->rom_size));
    sfc_page_select_ram_size(static_cast<int>(game->ram_size));
    sfc_page_select_mmc_type(sfc_page_mmc_type(*game));
    return 1;
}
