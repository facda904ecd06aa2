// Mapper 1 (MMC1): a serial register at 0x8000-0xFFFF. A write with bit 7 set resets it; five writes of
// bit 0, least significant first, load the register that the fifth write's address selects:
// 0x8000 control, 0xA000 CHR bank 0, 0xC000 CHR bank 1, 0xE000 PRG bank (bit 4: PRG-RAM off).
// Test fixture for the simulated board: 32 KiB PRG windows, 8 KiB CHR windows, 8 KiB PRG-RAM at 0x6000.

const control = 0x8000;
const chr_bank0 = 0xA000;
const prg_bank = 0xE000;
const prg_ram_off = 0x10;
// Vertical mirroring, 32 KiB PRG mode, 8 KiB CHR mode.
const dump_control = 0x02;
const save_size = 0x2000;

// The pairs that load `value` into the register at `address`. The shift register is empty after each
// fifth write, so loads follow each other without a reset.
function serial_pairs(pairs, address, value)
{
    for (local bit = 0; bit < 5; bit += 1)
        pairs.extend([address, (value >> bit) & 1]);
    return pairs;
}

// A reset (which also sets PRG mode 3), then the control register: where every entry point starts.
function start_pairs()
{
    return serial_pairs([0x8000, 0x80], control, dump_control);
}

// A dump sends its register loads as one write list that reads nothing (cpu_wd with length 0): one
// exchange with the device at every firmware, where queued writes may take one exchange each. The
// save operations have no cpu_wd and queue them.
function send(d, pairs)
{
    local root = getroottable();
    local call = "cpu_wd" in root ? [root, d, 0, 0] : [root, d];
    call.extend(pairs);
    ("cpu_wd" in root ? cpu_wd : cpu_write).acall(call);
}

function cpu_dump(d, prg_size, probe_crc)
{
    for (local offset = 0; offset < prg_size; offset += 0x8000) {
        local pairs = offset == 0 ? start_pairs() : [];
        // In 32 KiB mode the bank number counts 16 KiB units and its low bit is ignored.
        send(d, serial_pairs(pairs, prg_bank, (offset / 0x4000) | prg_ram_off));
        // A 16 KiB board shows its one bank twice in the window.
        cpu_read(d, 0x8000, prg_size - offset < 0x8000 ? prg_size - offset : 0x8000);
    }
}

function ppu_dump(d, chr_size, probe_crc)
{
    for (local offset = 0; offset < chr_size; offset += 0x2000) {
        local pairs = offset == 0 ? start_pairs() : [];
        send(d, serial_pairs(pairs, chr_bank0, offset / 0x1000));
        ppu_read(d, 0x0000, 0x2000);
    }
}

// Save read and save write alike: ram_read_write moves the save RAM in the direction of the run.
function ram_dump(d, prg_size, unused)
{
    send(d, serial_pairs(start_pairs(), prg_bank, 0));
    ram_read_write(d, 0x6000, save_size);
    send(d, serial_pairs([], prg_bank, prg_ram_off));
}
