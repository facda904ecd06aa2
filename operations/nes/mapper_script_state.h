#pragma once
// What the mapper-script host keeps about the script runs of one NES/FC worker, in the worker itself.

#include <QString>

#include <mutex>

struct SQVM;

struct MapperScriptState {
    // Cleared by the host as each script run starts, kept by mapper_script_run.cpp.
    int output_lines = 0;     // lines the script has put into the log, against the output limit
    QString transfer_failure; // the red line of the first device failure (a short transfer, a lost write); empty when none
    int device_failures = 0;  // device failures noted so far, the first one's line in transfer_failure

    // The machine that runs now, so that another thread (the window closing) can interrupt it; kept
    // by the host.
    std::mutex mutex;
    SQVM *running_vm = nullptr;
    bool interrupt_requested = false; // every machine of this worker run is interrupted as it starts
};
