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
};
