#include "operations/thread_nes.h"

#include "device/crc32.h"
#include "device/device_open.h"
#include "device/nes_command_set.h"
#include "operations/nes/ines_header.h"
#include "operations/nes/mapper_folder.h"
#include "operations/nes/mapper_script_host.h"
#include "operations/user_files.h"
#include "squirrel/sqlimits.h"

#include <QFileInfo>

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int probe_at = 0xE000;
constexpr int probe_bytes = 8192;
// Below this a flash file cannot hold a header and one PRG unit.
constexpr qint64 flash_file_minimum = ines_header_size + ines_prg_unit;
constexpr int save_file_minimum = 8192;
// Far above what an iNES header can announce or a cartridge's save RAM holds: a larger file is
// not an image of this system, and it is refused before anything is allocated.
constexpr qint64 flash_file_limit = 16 * 1024 * 1024;
constexpr qint64 save_limit = 1024 * 1024;

// "%.8X"
QString crc_text(quint32 crc)
{
    return QStringLiteral("%1").arg(crc, 8, 16, QLatin1Char('0')).toUpper();
}

// The operation's data buffer: allocated cleared (bytes no script fills are zeros), published in
// ThreadNES::buffer for the host, and withdrawn on every path out of the operation.
class BufferLease {
public:
    BufferLease(uchar *&slot, qint64 size) : slot_(slot)
    {
        if (size >= 0 && size <= INT_MAX)
            data_ = allocate_whole_chunks(size, 1);
        slot_ = data_.get();
    }
    ~BufferLease() { slot_ = nullptr; }
    BufferLease(const BufferLease &) = delete;
    BufferLease &operator=(const BufferLease &) = delete;

    explicit operator bool() const { return data_ != nullptr; }

private:
    uchar *&slot_;
    std::unique_ptr<uchar[]> data_;
};

} // namespace

ThreadNES::ThreadNES(QObject *parent) : WorkerThread(parent)
{
    setStackSize(uint(SQ_SCRIPT_STACK_SIZE)); // mapper scripts run on this thread
}

void ThreadNES::interrupt_script()
{
    interrupt_mapper_script(*this);
}

void ThreadNES::run()
{
    begin_run();
    clear_script_interrupt(*this);
    std::fill(std::begin(script_path), std::end(script_path), L'\0');
    // Writes an earlier operation left queued were meant for that operation's cartridge.
    clear_nes_write_queue();
    // Folded into the header's 8 bits the number would name another mapper.
    if (NesMode(mode) == NesMode::Dump && !ines_mapper_fits(mapper_number)) {
        fail(QStringLiteral("Mapper number %1 does not fit the iNES header.").arg(mapper_number));
        return;
    }
    // The version and the cipher key decide how every command travels: without this reader's own,
    // the run would go on with another reader's.
    if (!open_device() || !nes_read_device_info()) {
        fail(QStringLiteral("Device init error."));
        return;
    }

    bool done = false;
    switch (NesMode(mode)) {
    case NesMode::Dump:
        emit ok(QStringLiteral("Start dump cartridge please wait..."));
        done = dump_cartridge();
        break;
    case NesMode::Flash:
        emit ok(QStringLiteral("Start flash cartridge please wait..."));
        done = flash_cartridge();
        break;
    case NesMode::ReadSave:
        emit ok(QStringLiteral("Start read sram please wait..."));
        done = read_sram();
        break;
    case NesMode::WriteSave:
        emit ok(QStringLiteral("Start write sram please wait..."));
        done = write_sram();
        break;
    default:
        report_settings();
        done = true;
        break;
    }
    finish(done ? 1 : 0);
}

void ThreadNES::report_settings()
{
    emit msg(shown_name(file_name));
    emit msg(QStringLiteral("MMC:%1,P:%2,C:%3").arg(mapper_number).arg(prg_size).arg(chr_size));
    emit msg(verify != 0 ? QStringLiteral("Check afterwrite.") : QStringLiteral("Not Check afterwrite."));
}

// A path longer than script_path holds is left out (script_path stays empty), so the run reports
// the script as missing instead of loading a cut path.
QString ThreadNES::set_script_path(const QString &script_name)
{
    const QString path = mapper_script_folder() + script_name;
    std::fill(std::begin(script_path), std::end(script_path), L'\0');
    const std::wstring wide = path.toStdWString();
    if (wide.size() <= size_t(script_path_max_length))
        std::copy(wide.begin(), wide.end(), script_path);
    return path;
}

QString ThreadNES::script_failure_line() const
{
    return QStringLiteral("Script execute error:") + shown_name(QString::fromWCharArray(script_path));
}

// Into a buffer of its own: the probe only feeds probe_crc, and the data buffer may be smaller.
void ThreadNES::read_probe()
{
    std::vector<uchar> probe(probe_bytes, 0);
    nes_cpu_read(probe_at, probe.data(), probe_bytes);
    probe_crc = crc32_compute(probe.data(), probe_bytes);
}

bool ThreadNES::run_script(const QString &path, const QString &failure_line)
{
    emit msg(shown_name(path));
    const QString loaded = QString::fromWCharArray(script_path);
    // An empty script name leaves the folder itself, which is no script either.
    if (loaded.isEmpty() || !QFileInfo(loaded).isFile()) {
        emit err(QStringLiteral("Script fail not exists."));
        return false;
    }
    return run_loaded_script(failure_line);
}

// A transfer that moved less than asked is the cause of the failure, also when the script caught
// its error and went on.
bool ThreadNES::run_loaded_script(const QString &failure_line)
{
    const bool ran = run_mapper_script(*this);
    if (!script_state.transfer_failure.isEmpty()) {
        emit err(script_state.transfer_failure);
        return false;
    }
    if (!ran) {
        // Cancel stops any script; the run then ends as a cancelled erase does.
        emit err(cancel_requested() ? script_failure_line() : failure_line);
        return false;
    }
    return true;
}

// A script that stops short of the end of an area must not pass for a whole image or save.
bool ThreadNES::area_complete(const QString &area, qint64 moved, qint64 size)
{
    if (moved >= size)
        return true;
    emit err(QStringLiteral("Incomplete %1: moved %2 of %3 bytes.").arg(area).arg(moved).arg(size));
    return false;
}

bool ThreadNES::dump_cartridge()
{
    const bool sizes_fit = prg_size >= 0 && prg_size <= ines_max_prg_size && chr_size >= 0
                           && chr_size <= ines_max_chr_size;
    const qint64 total = qint64(ines_header_size) + prg_size + chr_size;
    BufferLease data(buffer, sizes_fit ? total : -1);
    if (!data) {
        emit err(QStringLiteral("Alloc memory failed."));
        return false;
    }
    prg_pos = ines_header_size;
    chr_pos = ines_header_size + prg_size;
    total_size = int(total);

    const QString path = set_script_path(mapper_name);
    read_probe();
    set_phi2_sync(phi2_option);
    if (!run_script(path, QStringLiteral("Script execute error.")))
        return false;
    if (!area_complete(QStringLiteral("PRG"), prg_pos - ines_header_size, prg_size)
        || !area_complete(QStringLiteral("CHR"), chr_pos - (ines_header_size + prg_size), chr_size))
        return false;

    // Asked after the script, which may have set the board's mirroring.
    const int mirroring = nes_read_mirroring();
    if (mirroring < 0) {
        emit err(QStringLiteral("Read error : 6")); // the header byte that carries it
        return false;
    }
    const InesHeader header = ines_dump_header(prg_size, chr_size, mapper_number, ram_size != 0,
                                               mirroring_is_vertical(mirroring));
    std::copy(header.begin(), header.end(), buffer);

    emit msg(QStringLiteral("PRG CRC: 0x") + crc_text(crc32_compute(buffer + ines_header_size, uint32_t(prg_size))));
    if (chr_size != 0)
        emit msg(QStringLiteral("CHR CRC: 0x")
                 + crc_text(crc32_compute(buffer + ines_header_size + prg_size, uint32_t(chr_size))));
    return save_user_file(file_name, buffer, total_size);
}

bool ThreadNES::flash_cartridge()
{
    const QString size_error = QStringLiteral("Load rom file error(size error): ") + shown_name(file_name);
    const qint64 size = user_file_size(file_name);
    if (size < flash_file_minimum || size > flash_file_limit) {
        emit err(size_error);
        return false;
    }
    BufferLease data(buffer, size);
    if (!data) {
        emit err(QStringLiteral("Alloc memory failed."));
        return false;
    }
    total_size = int(size);
    if (read_user_file(file_name, buffer, int(size)) != size) {
        emit err(QStringLiteral("Load rom file error: ") + shown_name(file_name));
        return false;
    }
    mapper_number = ines_mapper_number(buffer);
    emit msg(QStringLiteral("Read rom file ") + shown_name(file_name));
    emit msg(QStringLiteral("Mapper %1,size %2").arg(mapper_number).arg(size));

    // An image must say what it is and hold what its header announces; PRG starts behind a trainer.
    const InesLayout layout = ines_layout(buffer, size);
    if (!layout.valid) {
        emit err(size_error);
        return false;
    }
    prg_size = int(layout.prg_size);
    chr_size = int(layout.chr_size);
    prg_pos = int(layout.prg_offset);
    chr_pos = prg_pos + prg_size;
    total_size = chr_pos + chr_size;

    const QString path = set_script_path(QStringLiteral("%1.nut").arg(mapper_number));
    if (!run_script(path, script_failure_line()))
        return false;
    if (!area_complete(QStringLiteral("PRG"), prg_pos - layout.prg_offset, prg_size)
        || !area_complete(QStringLiteral("CHR"), chr_pos - (layout.prg_offset + prg_size), chr_size))
        return false;
    emit msg(QStringLiteral("Flash finish."));
    return true;
}

bool ThreadNES::read_sram()
{
    prg_pos = ines_header_size;
    if (ram_size == 0) {
        emit err(QStringLiteral("Sram size can not null."));
        return false;
    }
    const bool size_fits = ram_size > 0 && ram_size <= save_limit;
    BufferLease data(buffer, size_fits ? qint64(ines_header_size) + ram_size : -1);
    if (!data) {
        emit err(QStringLiteral("Alloc memory failed."));
        return false;
    }
    total_size = ines_header_size + ram_size;

    const QString path = set_script_path(mapper_name);
    read_probe();
    set_phi2_sync(phi2_option);
    if (!run_script(path, QStringLiteral("Script execute error.")))
        return false;
    if (!area_complete(QStringLiteral("SRAM"), prg_pos - ines_header_size, ram_size))
        return false;

    const uchar *save = buffer + ines_header_size;
    emit msg(QStringLiteral("SRAM CRC: 0x") + crc_text(crc32_compute(save, uint32_t(ram_size))));
    return save_user_file(file_name, save, ram_size);
}

bool ThreadNES::write_sram()
{
    // The file decides the size; the page's save size plays no part.
    const qint64 size = user_file_size(file_name);
    if (size < save_file_minimum || size > save_limit) {
        emit err(QStringLiteral("Load rom file error(size error): ") + shown_name(file_name));
        return false;
    }
    BufferLease data(buffer, ines_header_size + size);
    if (!data) {
        emit err(QStringLiteral("Alloc memory failed."));
        return false;
    }
    total_size = int(ines_header_size + size);
    uchar *save = buffer + ines_header_size;
    if (read_user_file(file_name, save, int(size)) != size) {
        emit err(QStringLiteral("Load rom file error: ") + shown_name(file_name));
        return false;
    }
    const quint32 file_crc = crc32_compute(save, uint32_t(size));
    emit msg(QStringLiteral("Read sram file %1(0x%2)")
                 .arg(shown_name(file_name), QString::number(file_crc, 16).toUpper()));
    emit msg(QStringLiteral("Mapper %1,size %2").arg(mapper_number).arg(size));

    prg_pos = ines_header_size;
    const QString path = set_script_path(mapper_name);
    if (!run_script(path, script_failure_line()))
        return false;
    if (!area_complete(QStringLiteral("SRAM"), prg_pos - ines_header_size, size))
        return false;

    if (verify != 0) {
        emit ok(QStringLiteral("Check write..."));
        prg_pos = ines_header_size;
        mode = int(NesMode::ReadSave);
        // The whole save, so that nothing of the file survives where the read-back delivers nothing.
        std::memset(save, 0, size_t(size));
        if (!run_loaded_script(script_failure_line()))
            return false;
        if (!area_complete(QStringLiteral("SRAM"), prg_pos - ines_header_size, size))
            return false;
        if (crc32_compute(save, uint32_t(size)) != file_crc) {
            emit err(QStringLiteral("Check failure."));
            emit msg(QStringLiteral("Write finish."));
            return false;
        }
        emit ok(QStringLiteral("Check success."));
    }
    emit msg(QStringLiteral("Write finish."));
    return true;
}
