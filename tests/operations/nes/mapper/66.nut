// Mapper 66 (GxROM): one register at 0x8000-0xFFFF, bits 4-5 the 32 KiB PRG bank, bits 0-1 the
// 8 KiB CHR bank. Test fixture for the simulated board: one window per bank.

const bank_register = 0x8000;

function cpu_dump(d, prg_size, probe_crc)
{
    for (local bank = 0; bank < prg_size / 0x8000; bank += 1) {
        cpu_write(d, bank_register, bank << 4);
        cpu_read(d, 0x8000, 0x8000);
    }
}

function ppu_dump(d, chr_size, probe_crc)
{
    for (local bank = 0; bank < chr_size / 0x2000; bank += 1) {
        cpu_write(d, bank_register, bank);
        ppu_read(d, 0x0000, 0x2000);
    }
}
