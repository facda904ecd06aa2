#pragma once
// What an update run emits, as WorkerLog events, for the update worker's tests.

#include <QStringList>

namespace expect {

// "Firmware size: ..." and "Start update firmware.".
QStringList update_start(int size);

// The restart into the bootloader: the line and ten waits of progress, 1 to 19 of 20.
QStringList restart_wait();

// "<word><n>" and its progress for the pages below `until` of a pass over `pages` pages.
QStringList page_lines(const QString &word, int pages, int until);

// A whole successful run over `pages` pages.
QStringList successful_update(int pages, bool from_application);

// The end of a run that failed with `failure`.
QStringList failure_end(const QString &failure);

} // namespace expect
