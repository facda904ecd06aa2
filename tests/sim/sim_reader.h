#pragma once
// The simulated cartridge reader: an in-process device behind both platform backends.
//
// Using it
//   sim::Reader reader;            // installs itself as the drive and HID backend; the destructor
//                                  // puts the Linux backends back. One Reader at a time.
//   reader.set_device_label("SFC_PCB02_FW400");
//   reader.set_key({1, 2, 3, 4, 5, 6, 7, 8});
//   MyCartridge cart;  reader.attach(cart);    // sim::Model, see sim_model.h
//   ... run client code (open_device, a driver, a worker) ...
//   reader.command_blocks();       // what the client sent, in order
//
// What it is
//   - A drive (root device_root(), removable, volume label "ZURAZI") holding the three device files.
//     T-DRIVER.DMP is the answer area (offset 0 .. 8191) followed by the 1024-byte information block
//     at 8192; its label, bootloader label, key and build fields have setters, and the whole block can
//     be replaced. Further plain drives (fixed disks, other sticks, another device image) can be
//     listed before or after it with add_drive().
//   - Every write of CMD.CMD is checked block by block (marker 0x5A, CRC-16/XMODEM of bytes 0..509,
//     high byte first); a write with any bad block, or that is not whole blocks, is rejected and
//     logged, and no model sees it. A valid write goes to the attached models in attach order until
//     one takes it; then to the reader's own commands: F0/04 puts the key at offset 0 of
//     T-DRIVER.DMP, the NES and SFC information commands (0E/01, 0F/01) need no answer of their own.
//   - DUMP.ROM reads are served by the models (first one that delivers bytes).
//   - An HID device (0x0483:0x5750, absent until set_hid_present(true)). Each output report goes to
//     the models, then to the reader's own reports: 0x11 answers the label, 0x10 the key. A report
//     that gets an answer queues one 64-byte input report; a read with nothing queued times out at
//     once (no test waits).
//   - Models may call any setter from inside command()/hid_report(), e.g. to restart into their
//     bootloader: set_device_label("BOOT..."), hide_hid_for_enumerations(n), set_present(false).
//
// Failure knobs: set_answer_mode (None: answers cannot be read, HID reads time out; Stale: commands
// run but the answer of the previous command stays), set_read_limit (every device-file read delivers
// at most n bytes), set_present(false) (unplugged: nothing listed, every file and HID call fails),
// set_hid_silent (reports are taken but never answered), hide_hid_for_enumerations,
// unplug_after_exchanges (the given number of exchanges still work, then the reader is unplugged),
// refuse_command_writes_after (the given number of CMD.CMD writes still work, then the drive takes
// none, as a volume turned read-only: every later write of it fails while reads go on),
// refuse_command_write_where (the first CMD.CMD write from now whose bytes the test's predicate picks
// fails, as one write lost on the bus; the writes around it go through),
// limit_answer_read (for models: the next read of the answer area before the next command delivers
// at most n bytes), cut_next_information_answer (the read of the information block that follows the
// next information command, 0E/01 or 0F/01, delivers at most n bytes; reads of the block with no
// such command before them, as a drive search makes, stay whole).
//
// Exchanges are writes of CMD.CMD and reads of the device's files. Each one is counted
// (exchange_count) and, with set_exchange_cost, takes that long, as the USB round trip of a real
// reader does; benchmarks use it so that the number of exchanges shows in the time.
//
// Thread-safe: the client may run on a worker thread while the test thread reads the log.

#include "platform/drive_backend.h"
#include "platform/hid_backend.h"

#include <QString>

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace sim {

class Model;
class ReaderHidConnection;

using Key = std::array<uint8_t, 8>;

// A plain drive: files by name in its root directory.
struct VirtualDrive {
    QString root;  // ends in '/'
    bool removable = true;
    QString label;
    std::map<QString, std::vector<uint8_t>> files;
};

struct LogEntry {
    enum class Kind { CommandWrite, FileRead, FileWrite, HidWrite, HidRead };
    Kind kind;
    QString file;                // file entries: path as the client gave it
    uint64_t offset = 0;         // file reads
    size_t length = 0;           // bytes asked for (reads) or given (writes)
    int64_t result = 0;          // bytes delivered or written; -1 failure; HID reads: 0 time-out
    std::vector<uint8_t> bytes;  // written bytes; HID: the report as on the wire, report id first
    bool accepted = true;        // command writes: every block framed right
    bool handled = false;        // command writes and HID reports: a model or the reader took it
};

struct CommandBlockRecord {
    std::array<uint8_t, 512> bytes;
    bool framed;        // marker and CRC right
    size_t write_index; // which CMD.CMD write carried it (counting every write)
};

enum class AnswerMode { Normal, None, Stale };

class Reader : public DriveBackend, public HidBackend {
public:
    static constexpr uint16_t vendor_id = 0x0483;
    static constexpr uint16_t product_id = 0x5750;
    static constexpr size_t answer_area_size = 8192;
    static constexpr size_t info_block_size = 1024;

    Reader();
    ~Reader() override;
    Reader(const Reader &) = delete;
    Reader &operator=(const Reader &) = delete;

    void attach(Model &model);

    // --- the device's drive
    static QString device_root() { return QStringLiteral("/sim/reader/"); }
    void set_drive_removable(bool removable);
    void set_volume_label(const QString &label);
    void set_present(bool present);  // false: unplugged (drive and HID)
    // Plain drives listed before or after the device's drive, in the order added.
    void add_drive(const VirtualDrive &drive, bool before_device = false);
    // A plain file on a drive added earlier, as the client last wrote it (empty when absent).
    std::vector<uint8_t> drive_file(const QString &root, const QString &name) const;

    // --- information block (offset 8192 of T-DRIVER.DMP); texts are raw bytes, cut to their field
    void set_device_label(const std::string &label);     // bytes 0..255, and the HID label answer
    void set_bootloader_label(const std::string &label); // bytes 256..511
    void set_block_key(const Key &key);                  // bytes 512..519
    void set_build_text(const std::string &text);        // bytes 1016..1023
    void set_info_block(const std::vector<uint8_t> &block);
    std::vector<uint8_t> info_block() const;
    void set_info_file_size(size_t size);                // T-DRIVER.DMP cut short (default 9216)
    // A whole T-DRIVER.DMP with that block, for plain drives.
    static std::vector<uint8_t> info_file_with_block(const std::vector<uint8_t> &block);

    // --- answers
    void set_key(const Key &key);  // answer to F0/04 and to HID report 0x10
    Key key() const;
    void set_answer(const std::vector<uint8_t> &bytes);  // start of the answer area
    std::vector<uint8_t> answer_area() const;
    void set_answer_mode(AnswerMode mode);
    void set_read_limit(size_t max_bytes);  // SIZE_MAX: none
    void limit_answer_read(size_t max_bytes);
    void cut_next_information_answer(size_t max_bytes);

    // --- exchanges
    void set_exchange_cost(std::chrono::microseconds cost);
    size_t exchange_count() const;
    void unplug_after_exchanges(size_t count);
    void refuse_command_writes_after(size_t count);
    // Called under the reader's lock: it must not call the reader.
    void refuse_command_write_where(std::function<bool(const uint8_t *data, size_t length)> picks);

    // --- HID
    void set_hid_present(bool present);
    void set_hid_silent(bool silent);
    void hide_hid_for_enumerations(int count);  // the next `count` enumerations do not list it
    void set_hid_label_answer(const std::vector<uint8_t> &bytes);  // override the 0x11 answer
    // Further HID interfaces listed before the reader's; they take reports and never answer.
    void add_hid_device(const HidDeviceInfo &info);
    int open_hid_connections() const;
    std::vector<QString> opened_hid_paths() const;  // every open in order

    // --- what the client did
    std::vector<LogEntry> log() const;
    std::vector<CommandBlockRecord> command_blocks() const;    // every block written, framed or not
    std::vector<std::vector<uint8_t>> hid_reports() const;     // every output report's payload
    std::vector<uint8_t> command_file() const;                 // CMD.CMD as last written
    void clear_log();

    // --- DriveBackend
    std::vector<DriveEntry> list_drives() override;
    int64_t read_uncached(const QString &path, uint8_t *buffer, size_t length, uint64_t offset) override;
    int64_t write_file(const QString &path, const uint8_t *data, size_t length) override;

    // --- HidBackend
    std::vector<HidDeviceInfo> enumerate() override;
    std::unique_ptr<HidConnection> open(const HidDeviceInfo &device) override;

private:
    friend class ReaderHidConnection;

    int hid_write(ReaderHidConnection *connection, const uint8_t *data, size_t length);
    int hid_read(ReaderHidConnection *connection, uint8_t *data, size_t length);
    void forget(ReaderHidConnection *connection);

    int64_t read_device_file(const QString &name, uint8_t *buffer, size_t length, uint64_t offset);
    int64_t read_info_file(uint8_t *buffer, size_t length, uint64_t offset);
    bool run_command(const uint8_t *blocks, size_t length);
    bool run_own_command(const uint8_t *block, std::vector<uint8_t> &answer);
    bool run_own_report(const uint8_t *report, std::vector<uint8_t> &reply);
    VirtualDrive *drive_for(const QString &path, QString *name);
    void write_field(size_t offset, size_t size, const uint8_t *bytes, size_t count);
    void record(LogEntry entry);
    void begin_exchange();

    mutable std::recursive_mutex mutex_;
    std::vector<Model *> models_;

    bool present_ = true;
    bool removable_ = true;
    QString volume_label_ = QStringLiteral("ZURAZI");
    std::vector<VirtualDrive> drives_before_;
    std::vector<VirtualDrive> drives_after_;

    std::vector<uint8_t> answer_;      // answer_area_size bytes
    std::vector<uint8_t> info_block_;  // info_block_size bytes
    size_t info_file_size_ = answer_area_size + info_block_size;
    std::vector<uint8_t> command_file_;
    Key key_{};
    std::string device_label_;
    AnswerMode answer_mode_ = AnswerMode::Normal;
    size_t read_limit_ = SIZE_MAX;
    size_t answer_read_limit_ = SIZE_MAX;
    size_t information_cut_ = SIZE_MAX;         // armed by the next information command
    size_t information_read_limit_ = SIZE_MAX;  // for the block read after it
    std::chrono::microseconds exchange_cost_{0};
    size_t exchanges_ = 0;
    size_t exchanges_until_unplug_ = SIZE_MAX;
    size_t command_writes_until_refusal_ = SIZE_MAX;
    std::function<bool(const uint8_t *, size_t)> refused_write_; // empty: none

    bool hid_present_ = false;
    bool hid_silent_ = false;
    int hid_hidden_enumerations_ = 0;
    bool hid_label_overridden_ = false;
    std::vector<uint8_t> hid_label_answer_;
    std::vector<HidDeviceInfo> other_hid_devices_;
    std::vector<std::vector<uint8_t>> hid_replies_;  // queued input reports, payload only
    std::vector<uint8_t> last_hid_reply_;
    std::set<ReaderHidConnection *> connections_;
    std::vector<QString> opened_hid_paths_;

    std::vector<LogEntry> log_;
    std::vector<CommandBlockRecord> blocks_;
    size_t command_writes_ = 0;
};

} // namespace sim
