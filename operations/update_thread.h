#pragma once
// Updates the device's firmware through the entry's update init and page steps.

#include "operations/worker_thread.h"

#include <QString>

class UpdateThread : public WorkerThread {
    Q_OBJECT

public:
    explicit UpdateThread(QObject *parent = nullptr);

    // Filled by the main window before start(); read by run() only.
    InitFunction update_init = nullptr;
    UpdateStepFunction update_step = nullptr;

protected:
    void run() override;

private:
    // update_step(0, 0, 0); on failure the run has ended with "Failed to enter boot mode.".
    bool check_bootloader();
    // One step of `kind` per 1 KiB page below `size`, in rising order, with a line and progress per
    // page; the first step that fails ends the run with `failure`.
    bool page_pass(int size, int pages, int kind, const QString &done_word, const QString &failure);
    // Red `failure`, then red "Please try again." and status 0.
    void fail_with_retry(const QString &failure);
};
