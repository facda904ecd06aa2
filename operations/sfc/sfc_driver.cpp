#include "operations/sfc/sfc_driver.h"

#include "device/device_open.h"
#include "device/sfc_command_set.h"
#include "operations/sfc/sfc_address_maps.h"

namespace {

constexpr int rom_chunk_size = 0x8000;
constexpr int sram_chunk_size = 2048;

int sfc_selected_mmc_type = 0;
SfcMapFunction current_rom_map = nullptr;
SfcMapFunction current_sram_read_map = nullptr;
SfcMapFunction current_sram_write_map = nullptr;

// The device is opened anew by every initialisation, and its firmware version decides how the
// bulk reads of this operation reach DUMP.ROM. A reader that shows no SFC firmware, or whose
// information came cut, is not ready: its answers would be stale bytes, its bulk reads the wrong bank.
bool open_sfc_device()
{
    return open_device() && sfc_read_device_info();
}

} // namespace

void sfc_set_selected_mmc_type(int type)
{
    sfc_selected_mmc_type = type;
}

int sfc_rom_init()
{
    const SfcBoardMaps *maps = sfc_board_maps(sfc_selected_mmc_type);
    if (!maps) {
        // Nothing could be dumped: report the device as not ready instead of a file of stale bytes.
        current_rom_map = nullptr;
        return 0;
    }
    if (!open_sfc_device())
        return 0;
    current_rom_map = maps->rom;
    return rom_chunk_size;
}

int sfc_sram_init()
{
    const SfcBoardMaps *maps = sfc_board_maps(sfc_selected_mmc_type);
    if (!maps) {
        // A save window left from another board would read or write the wrong bus addresses.
        current_sram_read_map = nullptr;
        current_sram_write_map = nullptr;
        return 0;
    }
    if (!open_sfc_device())
        return 0;
    current_sram_read_map = maps->sram_read;
    current_sram_write_map = maps->sram_write;
    return sram_chunk_size;
}

int sfc_read_rom_chunk(int offset, uchar *buffer, int length)
{
    return current_rom_map ? current_rom_map(offset, buffer, length) : 0;
}

int sfc_read_sram_chunk(int offset, uchar *buffer, int length)
{
    return current_sram_read_map ? current_sram_read_map(offset, buffer, length) : 0;
}

int sfc_write_sram_chunk(int offset, uchar *data, int length)
{
    if (!current_sram_write_map)
        return 0;
    return current_sram_write_map(offset, data, length) == length ? length : 0;
}

int sfc_flash_init()
{
    open_device();
    return 0;
}

int sfc_flash_write(int offset, uchar *data, int length)
{
    (void)offset;
    (void)data;
    (void)length;
    return 0;
}
