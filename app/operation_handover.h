#pragma once
// Filling a worker with what one operation needs: the chosen file, the values of the active option
// page read at this moment, and the entry's driver functions. The worker must not be running.

#include "app/settings.h"
#include "app/system_table.h"

#include <QString>

class DumpThread;
class FlashThread;
class ReadThread;
class SRAMThread;
class ThreadNES;
class UpdateThread;
enum class NesMode; // ThreadNES::mode of each file operation, operations/thread_nes.h

// A provider slot's value; -1 when the active page left it empty (the worker reports that itself).
int provided_value(Settings::Getter getter);

void fill_dump_thread(DumpThread &worker, const QString &file_name, const Settings &settings,
                      const ZuraziInfo &entry);
void fill_flash_thread(FlashThread &worker, const QString &file_name, const Settings &settings,
                       const ZuraziInfo &entry);
void fill_read_thread(ReadThread &worker, const QString &file_name, const Settings &settings,
                      const ZuraziInfo &entry);
void fill_sram_thread(SRAMThread &worker, const QString &file_name, const Settings &settings,
                      const ZuraziInfo &entry);
void fill_update_thread(UpdateThread &worker, const ZuraziInfo &entry);
// The same page values in every mode, read from the NES/FC page itself; only verify comes through
// the provider slot. The entry's driver functions play no part: the worker drives the device itself.
void fill_nes_thread(ThreadNES &worker, NesMode mode, const QString &file_name, const Settings &settings);

// The filter text of a file dialog; empty (no filter) when the entry has none.
QString dialog_filter(const char *filter);
