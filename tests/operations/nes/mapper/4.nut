// Mapper 4 (MMC3): bank select at 0x8000 (bits 0-2 register, bit 6 PRG mode, bit 7 CHR inversion) and
// bank data at 0x8001; mirroring at 0xA000 (0 vertical); PRG-RAM enable and protect at 0xA001.
// In PRG mode 0, R6 maps 8 KiB at 0x8000 and R7 at 0xA000; R0/R1 map 2 KiB of CHR at 0x0000/0x0800
// and R2-R5 1 KiB each at 0x1000-0x1FFF.
// Test fixture for the simulated board: 16 KiB PRG windows, 8 KiB CHR windows, 8 KiB PRG-RAM at 0x6000.

const select = 0x8000;
const data = 0x8001;
const mirroring = 0xA000;
const ram_protect = 0xA001;
const ram_on = 0x80;
const ram_off = 0x00;
const save_size = 0x2000;

// Bank switches of a dump go as one write list that reads nothing (cpu_wd with length 0): one
// exchange with the device at every firmware, where queued writes may take one exchange each.
function cpu_dump(d, prg_size, probe_crc)
{
    for (local bank = 0; bank < prg_size / 0x2000; bank += 2) {
        cpu_wd(d, 0, 0, select, 6, data, bank, select, 7, data, bank + 1);
        cpu_read(d, 0x8000, 0x4000);
    }
    // The header takes its mirroring bit from the board after the dump.
    cpu_wd(d, 0, 0, mirroring, 0);
}

function ppu_dump(d, chr_size, probe_crc)
{
    for (local bank = 0; bank < chr_size / 0x400; bank += 8) {
        cpu_wd(d, 0, 0, select, 0, data, bank, select, 1, data, bank + 2, select, 2, data, bank + 4,
               select, 3, data, bank + 5, select, 4, data, bank + 6, select, 5, data, bank + 7);
        ppu_read(d, 0x0000, 0x2000);
    }
}

function ram_dump(d, prg_size, unused)
{
    cpu_write(d, ram_protect, ram_on);
    ram_read_write(d, 0x6000, save_size);
    cpu_write(d, ram_protect, ram_off);
}
