// Mapper 0 (NROM): PRG at CPU 0x8000-0xFFFF, CHR at PPU 0x0000-0x1FFF, no bank registers.
// Also the flash board: the same layout with a PRG flash chip (unlock at CPU 0xD555/0xAAAA) and a
// CHR flash chip (unlock at PPU 0x0555/0x02AA).
// Test fixture for the simulated boards: one read per area, one bulk write per chip.

const prg_window = 0x8000;
const chr_window = 0x2000;

function check_size(area, size, most)
{
    if (size > most)
        throw area + " of " + size + " bytes does not fit this board";
}

function cpu_dump(d, prg_size, probe_crc)
{
    check_size("PRG", prg_size, prg_window);
    cpu_read(d, 0x8000, prg_size);
}

function ppu_dump(d, chr_size, probe_crc)
{
    check_size("CHR", chr_size, chr_window);
    ppu_read(d, 0x0000, chr_size);
}

// Chip erase: AA, 55, 80, AA, 55, 10 at the unlock addresses; the host polls until the chip reads 0xFF.
function cpu_erase(d, prg_size, probe_crc)
{
    cpu_write_flash(d, 0xD555, 0xAA, 0xAAAA, 0x55, 0xD555, 0x80, 0xD555, 0xAA, 0xAAAA, 0x55, 0xD555, 0x10);
}

function ppu_erase(d, chr_size, unused)
{
    ppu_write(d, 0x0555, 0xAA, 0x02AA, 0x55, 0x0555, 0x80, 0x0555, 0xAA, 0x02AA, 0x55, 0x0555, 0x10);
}

function cpu_flash(d, prg_size, unused)
{
    check_size("PRG", prg_size, prg_window);
    flash_configure(d, 0xD555, 0xAAAA, 0x0555, 0x02AA);
    prg_flash(d, 0x8000, prg_size);
}

function ppu_flash(d, chr_size, unused)
{
    check_size("CHR", chr_size, chr_window);
    flash_configure(d, 0xD555, 0xAAAA, 0x0555, 0x02AA);
    chr_flash(d, 0x0000, chr_size);
}
