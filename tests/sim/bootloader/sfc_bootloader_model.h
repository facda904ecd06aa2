#pragma once
// An SFC reader's firmware life: its application firmware, the restart into its bootloader, the
// bootloader's page commands over the flash, and the restart back.
//
//   sim::Reader reader;
//   sim::SfcBootloaderModel board(sim::BootloaderKind::V2_400);
//   board.set_boot_marker(...);           // what the application firmware expects over HID
//   reader.attach(board);                 // puts the application label, build and key in place
//   ... run the update ...
//   board.flash().read(0x08004000, n);    // what the bootloader stored
//
// Bootloaders:
//   "BOOT_SFC_V2_400"    file channel: F0/E0 erase, F0/E2 CRC-16 answer, F0/E4 write (1..256 bytes)
//   "BOOT_SFC_V2_V002"   HID: 0x17 erase, 0x16 CRC-32 answer, 0x19 write (1..56 bytes)
//   "BOOT_SFC_L072_V002" HID: 0x17 erases 128 bytes to zero, 0x16 CRC-32, 0x81 write (32 bytes)
// Each stores written bytes XOR the key (key byte = address mod 8), so the flash ends up holding the
// plain image, and reports CRCs over what it stored. The V2 boards erase 1 KiB to 0xFF.
// The application firmware ("SFC_PCB02_FW400" on the drive, "SFC_L072_FW400" over HID) restarts into
// the bootloader on F0/07 + F0/FF with mode 1, or HID 0x14 carrying the boot marker; the bootloader
// restarts into the application on mode 0 (file channel) or 0x14 without the marker.

#include "tests/sim/bootloader/flash_memory.h"
#include "tests/sim/sim_model.h"
#include "tests/sim/sim_reader.h"

#include <array>
#include <cstdint>
#include <string>

namespace sim {

enum class BootloaderKind { V2_400, V2_V002, L072_V002 };

enum class BootFault {
    None,
    WrongBootloader,     // after the restart it reports wrong_label() instead of its own label
    IgnoresBootRequest,  // the application firmware stays where it is
    NotBack,             // the reader does not come back from the restart
    EraseIgnored,        // erase commands change nothing
    CorruptWrite,        // one byte of the writes into fault_page() is stored wrong
    Silent,              // the bootloader answers no page command
};

class SfcBootloaderModel : public Model {
public:
    explicit SfcBootloaderModel(BootloaderKind kind);

    void attach(Reader &reader) override;
    bool command(const uint8_t *blocks, size_t length, std::vector<uint8_t> &answer) override;
    bool hid_report(const uint8_t *report, std::vector<uint8_t> &reply) override;

    // --- set before attach()
    void set_application_label(const std::string &label) { app_label_ = label; }
    void set_build(const std::string &build) { build_ = build; }
    void set_key(const Key &key) { key_ = key; }
    void set_boot_marker(const std::array<uint8_t, 4> &marker) { marker_ = marker; }
    void start_in_bootloader() { in_bootloader_ = true; }
    void set_fault(BootFault fault, int page = 0) { fault_ = fault; fault_page_ = page; }

    // --- what happened
    FlashMemory &flash() { return flash_; }
    const FlashMemory &flash() const { return flash_; }
    bool in_bootloader() const { return in_bootloader_; }
    int boot_requests() const { return boot_requests_; }  // restart requests into the bootloader taken
    int restarts() const { return restarts_; }
    int command_0a() const { return command_0a_; }
    int erase_commands() const { return erase_commands_; }
    int refused_requests() const { return refused_requests_; }  // boot requests with a wrong marker or mode

    static const char *label_of(BootloaderKind kind);
    static std::string wrong_label() { return "BOOT_SFC_V2_V003"; }

private:
    bool over_hid() const;
    void enter_bootloader();
    void enter_application();
    void show_state();

    bool application_command(const uint8_t *block);
    bool bootloader_command(const uint8_t *block, std::vector<uint8_t> &answer);
    bool bootloader_report(const uint8_t *report, std::vector<uint8_t> &reply);

    void erase(uint32_t address);
    void store(uint32_t address, const uint8_t *data, size_t length);

    BootloaderKind kind_;
    FlashMemory flash_;
    std::string app_label_;
    std::string build_ = "20210101";
    Key key_{0xA5, 0x01, 0x5E, 0xC3, 0x77, 0x10, 0xFE, 0x42};
    std::array<uint8_t, 4> marker_{};
    BootFault fault_ = BootFault::None;
    int fault_page_ = 0;

    bool in_bootloader_ = false;
    int boot_requests_ = 0;
    int restarts_ = 0;
    int command_0a_ = 0;
    int erase_commands_ = 0;
    int refused_requests_ = 0;
    uint8_t pending_mode_ = 0xEE;  // mode of the last F0/07 block, waiting for its F0/FF
};

} // namespace sim
