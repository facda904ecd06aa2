/*
 * Simulates the cartridge reader as both drive backend and HID backend; every entry point takes
 * one recursive mutex shared by the client and test threads. Each CMD.CMD write is checked block
 * by block, recorded, and passed to run_command, where attached models and then the reader's own
 * handlers fill a copy of the answer area that replaces answer_ only in Normal mode. T-DRIVER.DMP
 * reads are assembled from answer_ and info_block_; DUMP.ROM reads come from the models. HID
 * reports follow the same model-then-reader order and queue replies that hid_read hands out one
 * per call. The mutex is recursive because models may call setters from inside command() or
 * hid_report() under the lock.
 */
#include "tests/sim/sim_reader.h"
#include "tests/sim/sim_block_check.h"
#include "tests/sim/sim_model.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>

namespace sim {

namespace {

using Lock = std::lock_guard<std::recursive_mutex>;

// HID payload size: short output reports and every reply are zero-padded to it.
constexpr size_t report_size = 64;
const QString info_file = QStringLiteral("T-DRIVER.DMP");
const QString command_file_name = QStringLiteral("CMD.CMD");
const QString dump_file = QStringLiteral("DUMP.ROM");
// open() tells the reader's own interface from devices added with add_hid_device by this path
// alone.
const QString reader_hid_path = QStringLiteral("sim:reader");

// Information block fields.
constexpr size_t label_field = 0, label_size = 256;
constexpr size_t boot_field = 256, boot_size = 256;
// The key field is 8 bytes wide, since set_block_key writes key.size() bytes; build_field plus
// build_size ends exactly at 1024.
constexpr size_t key_field = 512;
constexpr size_t build_field = 1016, build_size = 8;

// Returns 0 at or past the end, otherwise the shorter of length and what remains, e.g. a 9216-byte
// file read at offset 9000 for 512 bytes gives 216.
int64_t copy_range(const std::vector<uint8_t> &file, uint8_t *buffer, size_t length, uint64_t offset)
{
    if (offset >= file.size())
        return 0;
    const size_t n = std::min<size_t>(length, file.size() - size_t(offset));
    std::memcpy(buffer, file.data() + offset, n);
    return int64_t(n);
}

// Byte 0 is the marker, so the system byte is byte 1 and the command byte 2, the same bytes
// run_own_command reads.
bool is_information_command(const uint8_t *block)
{
    return (block[1] == 0x0E || block[1] == 0x0F) && block[2] == 0x01;
}

} // namespace

// A handle that forwards to the reader; the reader's destructor clears reader_, so a handle that
// outlives it fails with ENODEV instead of calling into a destroyed object.
class ReaderHidConnection : public HidConnection {
public:
    ReaderHidConnection(Reader *reader, bool is_reader) : reader_(reader), is_reader_(is_reader) {}
    ~ReaderHidConnection() override
    {
        // Removing itself keeps open_hid_connections() equal to the number of live handles.
        if (reader_)
            reader_->forget(this);
    }
    int write(const uint8_t *data, size_t length) override
    {
        if (!reader_) {
            errno = ENODEV;
            return -1;
        }
        return reader_->hid_write(this, data, length);
    }
    int read(uint8_t *data, size_t length, int timeout_ms) override
    {
        (void)timeout_ms;  // nothing is ever late: an answer is queued or it never comes
        if (!reader_) {
            errno = ENODEV;
            return -1;
        }
        return reader_->hid_read(this, data, length);
    }

    Reader *reader_;
    // False for devices added with add_hid_device: their writes succeed unhandled and their reads
    // always return 0.
    const bool is_reader_;
};

// Starts with a zeroed answer area and block, then fills label and build fields; the default key
// goes only to key_ (the F0/04 and 0x10 answer), leaving the block's key field zero.
Reader::Reader()
    : answer_(answer_area_size, 0), info_block_(info_block_size, 0)
{
    set_device_label("SFC_PCB02_FW400");
    set_build_text("20210101");
    key_ = Key{0x3A, 0x5C, 0x71, 0x0D, 0x92, 0xE4, 0x18, 0xB6};
    set_drive_backend(this);
    set_hid_backend(this);
}

Reader::~Reader()
{
    // Uninstalled before the handles are detached, then each still-open handle loses its pointer
    // under the lock so its later calls fail rather than reach this object.
    set_drive_backend(nullptr);
    set_hid_backend(nullptr);
    Lock lock(mutex_);
    for (ReaderHidConnection *c : connections_)
        c->reader_ = nullptr;
}

void Reader::attach(Model &model)
{
    {
        Lock lock(mutex_);
        // Only a pointer is kept, so the model must stay alive while the reader can still call it;
        // models are asked in attach order.
        models_.push_back(&model);
    }
    model.attach(*this);
}

void Reader::set_drive_removable(bool removable)
{
    Lock lock(mutex_);
    removable_ = removable;
}

void Reader::set_volume_label(const QString &label)
{
    Lock lock(mutex_);
    volume_label_ = label;
}

void Reader::set_present(bool present)
{
    Lock lock(mutex_);
    present_ = present;
}

void Reader::add_drive(const VirtualDrive &drive, bool before_device)
{
    Lock lock(mutex_);
    (before_device ? drives_before_ : drives_after_).push_back(drive);
}

std::vector<uint8_t> Reader::drive_file(const QString &root, const QString &name) const
{
    Lock lock(mutex_);
    // Only the first drive with that root is searched, before-list first; if it lacks the file the
    // result is empty even when a later drive with the same root has it.
    for (const auto *list : {&drives_before_, &drives_after_}) {
        for (const VirtualDrive &d : *list) {
            if (d.root != root)
                continue;
            const auto it = d.files.find(name);
            return it == d.files.end() ? std::vector<uint8_t>() : it->second;
        }
    }
    return {};
}

// Clears the whole field before copying at most size bytes, so a shorter text leaves zero padding
// and a longer one is cut, e.g. a 10-byte build text keeps its first 8.
void Reader::write_field(size_t offset, size_t size, const uint8_t *bytes, size_t count)
{
    std::fill(info_block_.begin() + long(offset), info_block_.begin() + long(offset + size), uint8_t(0));
    std::memcpy(info_block_.data() + offset, bytes, std::min(size, count));
}

void Reader::set_device_label(const std::string &label)
{
    Lock lock(mutex_);
    // device_label_ keeps the whole string for the HID 0x11 answer, while the block keeps at most
    // 256 bytes of it.
    device_label_ = label;
    write_field(label_field, label_size, reinterpret_cast<const uint8_t *>(label.data()), label.size());
}

void Reader::set_bootloader_label(const std::string &label)
{
    Lock lock(mutex_);
    write_field(boot_field, boot_size, reinterpret_cast<const uint8_t *>(label.data()), label.size());
}

void Reader::set_block_key(const Key &key)
{
    Lock lock(mutex_);
    write_field(key_field, key.size(), key.data(), key.size());
}

void Reader::set_build_text(const std::string &text)
{
    Lock lock(mutex_);
    write_field(build_field, build_size, reinterpret_cast<const uint8_t *>(text.data()), text.size());
}

void Reader::set_info_block(const std::vector<uint8_t> &block)
{
    Lock lock(mutex_);
    // Zero-filled first, so a block shorter than 1024 bytes leaves a zero tail; a longer one is
    // cut and info_block_ keeps its size.
    std::fill(info_block_.begin(), info_block_.end(), uint8_t(0));
    std::copy_n(block.begin(), std::min(block.size(), info_block_size), info_block_.begin());
}

std::vector<uint8_t> Reader::info_block() const
{
    Lock lock(mutex_);
    return info_block_;
}

void Reader::set_info_file_size(size_t size)
{
    Lock lock(mutex_);
    // Capped at 9216; read_info_file cuts the assembled file to this, e.g. 8200 leaves only 8
    // bytes of the block and 8192 none.
    info_file_size_ = std::min(size, answer_area_size + info_block_size);
}

std::vector<uint8_t> Reader::info_file_with_block(const std::vector<uint8_t> &block)
{
    // Answer area left zero, block placed at 8192, matching the layout read_info_file builds.
    std::vector<uint8_t> file(answer_area_size + info_block_size, 0);
    std::copy_n(block.begin(), std::min(block.size(), info_block_size), file.begin() + long(answer_area_size));
    return file;
}

void Reader::set_key(const Key &key)
{
    Lock lock(mutex_);
    key_ = key;
}

Key Reader::key() const
{
    Lock lock(mutex_);
    return key_;
}

void Reader::set_answer(const std::vector<uint8_t> &bytes)
{
    Lock lock(mutex_);
    // Only the start is overwritten; the rest of the area keeps its earlier bytes.
    std::copy_n(bytes.begin(), std::min(bytes.size(), answer_area_size), answer_.begin());
}

std::vector<uint8_t> Reader::answer_area() const
{
    Lock lock(mutex_);
    return answer_;
}

void Reader::set_answer_mode(AnswerMode mode)
{
    Lock lock(mutex_);
    answer_mode_ = mode;
}

void Reader::set_read_limit(size_t max_bytes)
{
    Lock lock(mutex_);
    read_limit_ = max_bytes;
}

void Reader::limit_answer_read(size_t max_bytes)
{
    Lock lock(mutex_);
    answer_read_limit_ = max_bytes;
}

void Reader::cut_next_information_answer(size_t max_bytes)
{
    Lock lock(mutex_);
    information_cut_ = max_bytes;
}

void Reader::set_exchange_cost(std::chrono::microseconds cost)
{
    Lock lock(mutex_);
    exchange_cost_ = cost;
}

size_t Reader::exchange_count() const
{
    Lock lock(mutex_);
    return exchanges_;
}

void Reader::unplug_after_exchanges(size_t count)
{
    Lock lock(mutex_);
    exchanges_until_unplug_ = count;
}

void Reader::refuse_command_writes_after(size_t count)
{
    Lock lock(mutex_);
    command_writes_until_refusal_ = count;
}

void Reader::refuse_command_write_where(std::function<bool(const uint8_t *data, size_t length)> picks)
{
    Lock lock(mutex_);
    refused_write_ = std::move(picks);
}

void Reader::begin_exchange()
{
    std::chrono::microseconds cost;
    {
        Lock lock(mutex_);
        // Counter at 0 means the allowed exchanges are used up: this one unplugs and the counter
        // goes to SIZE_MAX to disarm. With unplug_after_exchanges(2), exchanges 1 and 2 bring it
        // to 0 and the third fails, since callers test present_ after this.
        ++exchanges_;
        if (exchanges_until_unplug_ == 0) {
            present_ = false;
            exchanges_until_unplug_ = SIZE_MAX;
        } else if (exchanges_until_unplug_ != SIZE_MAX) {
            --exchanges_until_unplug_;
        }
        cost = exchange_cost_;
    }
    // Outside the lock, so the test thread can look at the log meanwhile.
    if (cost.count() > 0)
        std::this_thread::sleep_for(cost);
}

void Reader::set_hid_present(bool present)
{
    Lock lock(mutex_);
    hid_present_ = present;
}

void Reader::set_hid_silent(bool silent)
{
    Lock lock(mutex_);
    hid_silent_ = silent;
}

void Reader::hide_hid_for_enumerations(int count)
{
    Lock lock(mutex_);
    // Negative counts act as 0.
    hid_hidden_enumerations_ = std::max(0, count);
}

void Reader::set_hid_label_answer(const std::vector<uint8_t> &bytes)
{
    Lock lock(mutex_);
    // The override stays for every later 0x11 report; run_own_report pads or cuts it to 64 bytes.
    hid_label_overridden_ = true;
    hid_label_answer_ = bytes;
}

void Reader::add_hid_device(const HidDeviceInfo &info)
{
    Lock lock(mutex_);
    other_hid_devices_.push_back(info);
}

int Reader::open_hid_connections() const
{
    Lock lock(mutex_);
    return int(connections_.size());
}

std::vector<QString> Reader::opened_hid_paths() const
{
    Lock lock(mutex_);
    return opened_hid_paths_;
}

std::vector<LogEntry> Reader::log() const
{
    Lock lock(mutex_);
    return log_;
}

std::vector<CommandBlockRecord> Reader::command_blocks() const
{
    Lock lock(mutex_);
    return blocks_;
}

std::vector<std::vector<uint8_t>> Reader::hid_reports() const
{
    Lock lock(mutex_);
    std::vector<std::vector<uint8_t>> reports;
    for (const LogEntry &e : log_) {
        if (e.kind == LogEntry::Kind::HidWrite && !e.bytes.empty())
            reports.emplace_back(e.bytes.begin() + 1, e.bytes.end());
    }
    return reports;
}

std::vector<uint8_t> Reader::command_file() const
{
    Lock lock(mutex_);
    return command_file_;
}

void Reader::clear_log()
{
    Lock lock(mutex_);
    log_.clear();
    // command_writes_ is not reset, so write_index keeps counting across clears.
    blocks_.clear();
}

void Reader::record(LogEntry entry)
{
    // Takes no lock: every caller already holds mutex_.
    log_.push_back(std::move(entry));
}

// --- drives

std::vector<DriveEntry> Reader::list_drives()
{
    Lock lock(mutex_);
    std::vector<DriveEntry> list;
    for (const VirtualDrive &d : drives_before_)
        list.push_back({d.root, d.removable, d.label});
    // The device's drive sits between the two plain lists and vanishes while unplugged; plain
    // drives stay listed.
    if (present_)
        list.push_back({device_root(), removable_, volume_label_});
    for (const VirtualDrive &d : drives_after_)
        list.push_back({d.root, d.removable, d.label});
    return list;
}

// Callers hold the lock. For the root path itself the name comes back empty, which write_file
// refuses.
VirtualDrive *Reader::drive_for(const QString &path, QString *name)
{
    for (auto *list : {&drives_before_, &drives_after_}) {
        for (VirtualDrive &d : *list) {
            // Files live in the root directory only, so nested roots cannot both match.
            if (path.startsWith(d.root) && !path.mid(d.root.size()).contains(QLatin1Char('/'))) {
                *name = path.mid(d.root.size());
                return &d;
            }
        }
    }
    return nullptr;
}

int64_t Reader::read_uncached(const QString &path, uint8_t *buffer, size_t length, uint64_t offset)
{
    // Called before the lock is taken so the exchange cost is slept without blocking the test
    // thread; reads of plain drives are not exchanges.
    if (path.startsWith(device_root()))
        begin_exchange();
    Lock lock(mutex_);
    // result starts at -1, so an unknown path or a missing file on a plain drive reads as a
    // failure.
    LogEntry entry{LogEntry::Kind::FileRead, path, offset, length, -1, {}, true, false};
    QString name;
    if (path.startsWith(device_root())) {
        entry.result = present_ ? read_device_file(path.mid(device_root().size()), buffer, length, offset) : -1;
    } else if (VirtualDrive *d = drive_for(path, &name)) {
        const auto it = d->files.find(name);
        if (it != d->files.end())
            entry.result = copy_range(it->second, buffer, length, offset);
    }
    record(entry);
    return entry.result;
}

int64_t Reader::read_device_file(const QString &name, uint8_t *buffer, size_t length, uint64_t offset)
{
    // read_limit_ applies first; then one one-shot limit chosen by the start offset alone, each
    // reset to SIZE_MAX by the read that uses it. A read from 0 covering all 9216 bytes is
    // therefore cut only by the answer limit.
    length = std::min(length, read_limit_);
    if (name == info_file) {
        if (offset < answer_area_size) {
            // In None mode only reads starting in the answer area fail; the information block
            // stays readable.
            if (answer_mode_ == AnswerMode::None)
                return -1;
            length = std::min(length, answer_read_limit_);
            answer_read_limit_ = SIZE_MAX;
        } else {
            length = std::min(length, information_read_limit_);
            information_read_limit_ = SIZE_MAX;
        }
        return read_info_file(buffer, length, offset);
    }
    if (name == dump_file) {
        // The first model that delivers any bytes serves the read, capped to length; no delivery
        // reads as end of file, and any other name fails.
        for (Model *m : models_) {
            if (const size_t n = m->bulk_read(offset, buffer, length))
                return int64_t(std::min(n, length));
        }
        return 0;
    }
    return -1;
}

int64_t Reader::read_info_file(uint8_t *buffer, size_t length, uint64_t offset)
{
    // Rebuilt on every read, so changes to answer_ or info_block_ show at once.
    std::vector<uint8_t> file(answer_);
    file.insert(file.end(), info_block_.begin(), info_block_.end());
    file.resize(info_file_size_);
    return copy_range(file, buffer, length, offset);
}

int64_t Reader::write_file(const QString &path, const uint8_t *data, size_t length)
{
    // Only the exact CMD.CMD path is an exchange; every other device path falls to the plain-file
    // branch, which refuses it.
    const bool command = path == device_root() + command_file_name;
    if (command)
        begin_exchange();
    Lock lock(mutex_);
    QString name;
    if (command) {
        // A new command drops one-shot limits armed for the previous answer; run_command may arm
        // the information limit again.
        answer_read_limit_ = SIZE_MAX;
        information_read_limit_ = SIZE_MAX;
        // The predicate is asked before the other refusal checks, so a write it picks uses it up
        // even when that write fails for being unplugged or refused by count.
        const bool picked = refused_write_ && refused_write_(data, length);
        if (picked)
            refused_write_ = nullptr;
        // Refused writes leave command_file_ as it was, add no block records and take no
        // write_index.
        if (!present_ || command_writes_until_refusal_ == 0 || picked) {
            record({LogEntry::Kind::CommandWrite, path, 0, length, -1, {data, data + length}, false, false});
            return -1;
        }
        // With refuse_command_writes_after(1) the first write brings the counter to 0 and
        // succeeds; the second is refused.
        if (command_writes_until_refusal_ != SIZE_MAX)
            --command_writes_until_refusal_;
        command_file_.assign(data, data + length);
        const size_t index = command_writes_++;
        bool accepted = length > 0 && length % block_size == 0;
        // A trailing partial block is still recorded, zero-padded and unframed, e.g. 700 bytes
        // give one checked block and a 188-byte tail; zero bytes give no blocks and are not
        // accepted.
        for (size_t at = 0; at < length; at += block_size) {
            CommandBlockRecord block{};
            const size_t n = std::min(block_size, length - at);
            std::memcpy(block.bytes.data(), data + at, n);
            block.framed = n == block_size && block_is_framed(block.bytes.data());
            block.write_index = index;
            accepted = accepted && block.framed;
            blocks_.push_back(block);
        }
        // A rejected write still returns its full length: the file write succeeds but no model
        // sees it and the answer area is untouched.
        const bool handled = accepted && run_command(data, length);
        record({LogEntry::Kind::CommandWrite, path, 0, length, int64_t(length), command_file_, accepted, handled});
        return int64_t(length);
    }
    LogEntry entry{LogEntry::Kind::FileWrite, path, 0, length, -1, {data, data + length}, true, false};
    VirtualDrive *d = path.startsWith(device_root()) ? nullptr : drive_for(path, &name);
    if (d && !name.isEmpty()) {
        d->files[name].assign(data, data + length);
        entry.result = int64_t(length);
    }
    record(entry);
    return entry.result;
}

bool Reader::run_command(const uint8_t *blocks, size_t length)
{
    // The loop stops once the cut is armed, and only runs while a cut is waiting, so only a write
    // containing an information block arms it.
    for (size_t at = 0; at < length && information_cut_ != SIZE_MAX; at += block_size) {
        if (is_information_command(blocks + at)) {
            information_read_limit_ = information_cut_;
            information_cut_ = SIZE_MAX;
        }
    }
    std::vector<uint8_t> answer(answer_);
    bool handled = false;
    for (Model *m : models_) {
        // Models get a copy of the answer area; the first to return true ends the search.
        if (m->command(blocks, length, answer)) {
            handled = true;
            break;
        }
    }
    // The reader's own commands look at the first block only.
    if (!handled)
        handled = run_own_command(blocks, answer);
    // A model that grows or shrinks the copy cannot change the area's size; in None or Stale mode
    // the copy is dropped and the previous answer stays.
    answer.resize(answer_area_size);
    if (answer_mode_ == AnswerMode::Normal)
        answer_ = answer;
    return handled;
}

bool Reader::run_own_command(const uint8_t *block, std::vector<uint8_t> &answer)
{
    const uint8_t system = block[1], command = block[2];
    if (system == 0xF0 && command == 0x04) {
        // Overwrites the first 8 bytes of the answer; the rest keeps the previous answer.
        std::copy(key_.begin(), key_.end(), answer.begin());
        return true;
    }
    // The information commands answer with the block at 8192, which is always there.
    return (system == 0x0E || system == 0x0F) && command == 0x01;
}

// --- HID

std::vector<HidDeviceInfo> Reader::enumerate()
{
    Lock lock(mutex_);
    std::vector<HidDeviceInfo> list = other_hid_devices_;
    // A hidden enumeration is used up even while the reader is unplugged or its HID absent.
    const bool hidden = hid_hidden_enumerations_ > 0;
    if (hidden)
        --hid_hidden_enumerations_;
    if (present_ && hid_present_ && !hidden) {
        HidDeviceInfo info;
        info.path = reader_hid_path;
        info.vendor_id = vendor_id;
        info.product_id = product_id;
        info.usage_page = 0xFF00;
        info.usage = 0x01;
        list.push_back(info);
    }
    return list;
}

std::unique_ptr<HidConnection> Reader::open(const HidDeviceInfo &device)
{
    Lock lock(mutex_);
    const bool is_reader = device.path == reader_hid_path;
    const bool known = std::any_of(other_hid_devices_.begin(), other_hid_devices_.end(),
                                   [&](const HidDeviceInfo &d) { return d.path == device.path; });
    // The reader's interface opens only while present with HID on; other paths only if added with
    // add_hid_device.
    if (is_reader ? !(present_ && hid_present_) : !known)
        return nullptr;
    auto connection = std::make_unique<ReaderHidConnection>(this, is_reader);
    connections_.insert(connection.get());
    // Only successful opens are recorded.
    opened_hid_paths_.push_back(device.path);
    if (is_reader)
        hid_replies_.clear();  // input reports queued for an earlier handle are not seen by this one
    return connection;
}

void Reader::forget(ReaderHidConnection *connection)
{
    Lock lock(mutex_);
    connections_.erase(connection);
}

int Reader::hid_write(ReaderHidConnection *connection, const uint8_t *data, size_t length)
{
    Lock lock(mutex_);
    LogEntry entry{LogEntry::Kind::HidWrite, QString(), 0, length, -1, {data, data + length}, true, false};
    // While absent, a write to the reader is still logged, with result -1.
    if (connection->is_reader_ && !(present_ && hid_present_)) {
        record(entry);
        errno = ENODEV;
        return -1;
    }
    entry.result = int64_t(length);
    // The first byte is the report id and is dropped; a write of the id alone reaches no model but
    // still succeeds.
    if (connection->is_reader_ && length > 1) {
        std::vector<uint8_t> report(data + 1, data + length);
        // Short payloads are padded to 64; longer ones keep their length.
        report.resize(std::max(report.size(), report_size), 0);
        std::vector<uint8_t> reply;
        for (Model *m : models_) {
            if (m->hid_report(report.data(), reply)) {
                entry.handled = true;
                break;
            }
        }
        if (!entry.handled)
            entry.handled = run_own_report(report.data(), reply);
        // Silent or None mode queues nothing, so the next read returns 0.
        if (!reply.empty() && !hid_silent_ && answer_mode_ != AnswerMode::None) {
            // A stale device repeats the first answer it gave instead of the new one.
            if (answer_mode_ == AnswerMode::Normal || last_hid_reply_.empty())
                last_hid_reply_ = reply;
            hid_replies_.push_back(last_hid_reply_);
        }
    }
    record(entry);
    return int(length);
}

bool Reader::run_own_report(const uint8_t *report, std::vector<uint8_t> &reply)
{
    // The label answer is the override or device_label_, padded or cut to 64; the key answer is
    // its 8 bytes plus 56 zeros.
    if (report[0] == 0x11) {
        reply = hid_label_overridden_
            ? hid_label_answer_
            : std::vector<uint8_t>(device_label_.begin(), device_label_.end());
        reply.resize(report_size, 0);
        return true;
    }
    if (report[0] == 0x10) {
        reply.assign(key_.begin(), key_.end());
        reply.resize(report_size, 0);
        return true;
    }
    return false;
}

int Reader::hid_read(ReaderHidConnection *connection, uint8_t *data, size_t length)
{
    Lock lock(mutex_);
    LogEntry entry{LogEntry::Kind::HidRead, QString(), 0, length, 0, {}, true, false};
    if (connection->is_reader_ && !(present_ && hid_present_)) {
        entry.result = -1;
        record(entry);
        errno = ENODEV;
        return -1;
    }
    // Other devices, an empty queue and a zero-length buffer all read as an immediate time-out.
    if (!connection->is_reader_ || hid_replies_.empty() || length == 0) {
        record(entry);
        return 0;
    }
    // A zero report id is put in front, so a full reply is 65 bytes; a shorter buffer gets the
    // first length bytes and the rest of that reply is lost, since it leaves the queue anyway.
    std::vector<uint8_t> wire(1, 0);
    wire.insert(wire.end(), hid_replies_.front().begin(), hid_replies_.front().end());
    hid_replies_.erase(hid_replies_.begin());
    const size_t n = std::min(length, wire.size());
    std::memcpy(data, wire.data(), n);
    entry.result = int64_t(n);
    entry.bytes.assign(wire.begin(), wire.begin() + long(n));
    record(entry);
    return int(n);
}

} // namespace sim
