#pragma once
// NES/FC cartridge commands: command blocks with system byte 0x0E over the file channel, and the
// queue that gathers single CPU writes into one transaction.
//
// Addresses are ints of which the low 16 bits go on the wire; lengths are 0 to 65535.
// Two firmware roads, chosen by nes_firmware_version (set by nes_read_device_info):
//   403 and later  plain reads come straight from DUMP.ROM (offset = the low 16 bits of the address),
//                  queued CPU writes travel as one 0x13 write-list block;
//   below 403      reads go in pieces of at most 2 KiB with a command and an answer each, queued CPU
//                  writes travel as single 0x05 blocks, and the PRG/CHR bulk blocks carry their
//                  first eight data bytes enciphered with Blowfish.
//
// Reads return the bytes they delivered into the caller's buffer (a piece read stops at the first
// piece that fails), so a caller can tell a failed or short read from a good one. Writes return
// whether every command block was written.
//
// No command overtakes the writes waiting in the queue: each sends them first, or carries them at
// the head of its own write list, so the board sees the writes in the order they were made. A
// command whose waiting writes could not be sent is not sent either (it fails).
//
// Process-wide and unlocked: only the worker of the running NES/FC operation uses it.

#include <QtGlobal>

// Firmware from this version on reads from DUMP.ROM and sends queued writes as one transaction.
constexpr int nes_bulk_read_version = 403;

// The most entries one 0x13 write-list block carries, and the most the write queue holds.
constexpr int nes_write_list_capacity = 124;

// Command 0x01: reads the device information block; when the whole block came and carries the NES
// label with its version, "NES_PCB02_FW<digits>", sets nes_firmware_version and, below 403, keys the
// transport cipher, and returns true. Anything else (a cut block, another label, no digits, the
// command not written) changes nothing and returns false: no other command of this reader's NES
// firmware can be trusted then.
bool nes_read_device_info();

// Plain reads of CPU space (PRG ROM, cartridge RAM) and PPU space (CHR): commands 0x04 and 0x07.
// Waiting writes are sent first; a read of nothing sends nothing and leaves them waiting.
int nes_cpu_read(int address, uchar *buffer, int length);
int nes_ppu_read(int address, uchar *buffer, int length);

// Bulk writes, 498 data bytes per block, all blocks in one write of CMD.CMD: CPU space (0x05),
// PRG flash (0x09) and CHR flash (0x0A). Waiting writes are sent first, so that bank and RAM-enable
// writes reach the board before the data.
bool nes_cpu_write_block(int address, const uchar *data, int length);
bool nes_write_prg_block(int address, const uchar *data, int length);
bool nes_write_chr_block(int address, const uchar *data, int length);

// Command 0x0B with the low 16 bits of the four values, in argument order, after the waiting writes.
bool nes_flash_configure(int a, int b, int c, int d);

// Command 0x12, after the waiting writes: byte 0 of the answer (its low nibble 0xA means vertical
// mirroring); -1 when no answer could be read.
int nes_read_mirroring();

// Command 0x13: the write list, then a read at `address` in pieces of at most 2 KiB,
// each piece's block carrying the whole list. Length 0 writes the list and reads nothing. A list
// longer than one block holds is sent whole, in order: the first entries as write-only blocks ahead
// of the read. Waiting CPU writes head the list from 403 on (one transaction, as a synced read makes
// it); below 403 they go first as single blocks. Returns the bytes read (0 for length 0 when the list
// was written, -1 when it was not).
int nes_write_list_then_read(int address, uchar *buffer, int length, const quint16 *addresses,
                             const quint8 *values, int count);

// --- The write queue

// What kind of single write a queued entry becomes; each entry keeps the kind it was queued with.
enum class NesWriteKind { Cpu, CpuFlash, Ppu };

// Appends one entry. A full queue (124 entries) is sent first, whatever phi2 sync says.
void queue_write(NesWriteKind kind, int address, int value);

// Queued entries in queue order. The flushes send every entry by its own kind: CPU entries as one
// 0x13 block (403 and later) or single 0x05 blocks, flash entries as single 0x06 blocks, PPU
// entries as single 0x08 blocks. Each returns whether every block was written.
//   flush_cpu_writes        does nothing while phi2 sync is on: the entries wait for the next
//                           synced read (or the next command, which sends them first)
//   flush_cpu_flash_writes  always sends
//   flush_ppu_writes        always sends
//   flush_all_writes        always sends: the end of a script run, which leaves nothing queued
bool flush_cpu_writes();
bool flush_cpu_flash_writes();
bool flush_ppu_writes();
bool flush_all_writes();

// Reads that, with phi2 sync on, carry the queued CPU writes: from 403 on as one 0x13 transaction
// (also with an empty queue), below 403 as single 0x05 blocks before the plain read. With phi2 sync
// off they are the plain reads. The queue is empty afterwards.
int nes_cpu_read_synced(int address, uchar *buffer, int length);
int nes_ppu_read_synced(int address, uchar *buffer, int length);

void set_phi2_sync(int flag);
bool phi2_sync_enabled();

// Entries waiting in the queue (for tests and the script host's checks).
int pending_write_count();

// Drops the waiting entries and a send failure not yet reported, without sending anything: what an
// earlier operation left must not reach this one's cartridge. phi2 sync keeps its value.
void clear_nes_write_queue();

// clear_nes_write_queue and phi2 sync off: the state of a fresh process (tests).
void reset_nes_command_state();
