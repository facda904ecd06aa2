/*
 * Copies one operation's inputs into a worker's public fields: the chosen file name, values read
 * at this moment from the settings' provider slots, and the system entry's driver function
 * pointers. Each fill writes only the fields its own worker type has. fill_nes_thread instead
 * pulls the mapper, the sizes and the PHI2 option from the NES page getters.
 */
#include "app/operation_handover.h"

#include "app/pages/nes_page.h"

#include "operations/dump_thread.h"
#include "operations/flash_thread.h"
#include "operations/read_thread.h"
#include "operations/sram_thread.h"
#include "operations/thread_nes.h"
#include "operations/update_thread.h"

int provided_value(Settings::Getter getter)
{
    // An unset getter yields -1; for example, a page with no ROM size provider leaves the dump
    // worker's rom_size at -1.
    return getter ? getter() : -1;
}

void fill_dump_thread(DumpThread &worker, const QString &file_name, const Settings &settings,
                      const ZuraziInfo &entry)
{
    worker.file_name = file_name;
    worker.rom_size = provided_value(settings.rom_size_fn);
    worker.rom_init = entry.rom_init;
    worker.rom_read = entry.rom_read;
}

void fill_flash_thread(FlashThread &worker, const QString &file_name, const Settings &settings,
                       const ZuraziInfo &entry)
{
    worker.file_name = file_name;
    worker.verify = provided_value(settings.verify_fn);
    worker.flash_init = entry.flash_init;
    // The flash worker gets the entry's ROM read function as well as its init and write functions.
    worker.rom_read = entry.rom_read;
    worker.flash_write = entry.flash_write;
}

void fill_read_thread(ReadThread &worker, const QString &file_name, const Settings &settings,
                      const ZuraziInfo &entry)
{
    worker.file_name = file_name;
    worker.ram_size = provided_value(settings.ram_size_fn);
    worker.save_init = entry.save_init;
    worker.save_read = entry.save_read;
}

void fill_sram_thread(SRAMThread &worker, const QString &file_name, const Settings &settings,
                      const ZuraziInfo &entry)
{
    worker.file_name = file_name;
    worker.ram_size = provided_value(settings.ram_size_fn);
    worker.verify = provided_value(settings.verify_fn);
    worker.save_init = entry.save_init;
    worker.save_read = entry.save_read;
    worker.save_write = entry.save_write;
}

void fill_update_thread(UpdateThread &worker, const ZuraziInfo &entry)
{
    worker.update_init = entry.update_init;
    worker.update_step = entry.update_step;
}

void fill_nes_thread(ThreadNES &worker, NesMode mode, const QString &file_name, const Settings &settings)
{
    // mode is stored as a plain int converted from the NesMode value.
    worker.mode = int(mode);
    // These page values are read here on the GUI thread at hand-over time, not by the worker when
    // it runs.
    worker.mapper_number = nes_get_mapper_number();
    worker.ram_size = nes_get_ram_size();
    worker.mapper_name = QString::fromUtf8(nes_get_mapper_name());
    worker.prg_size = nes_get_prg_size();
    worker.chr_size = nes_get_chr_size();
    worker.file_name = file_name;
    worker.verify = provided_value(settings.verify_fn);
    worker.phi2_option = nes_get_phi2_sync();
}

QString dialog_filter(const char *filter)
{
    return filter ? QString::fromUtf8(filter) : QString();
}
