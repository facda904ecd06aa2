#pragma once
// What the mapper-script host keeps about the script runs of one NES/FC worker.

#include <QString>

#include <mutex>

struct SQVM;

struct MapperScriptState {
    // Set at the start of each script run.
    int output_lines = 0;     // lines the script has put into the log, against the output limit
    QString transfer_failure; // the red line of the first device failure (a short transfer, a lost write); empty when none

    // The machine that runs now, so that another thread (the window closing) can interrupt it.
    std::mutex mutex;
    SQVM *running_vm = nullptr;
    bool interrupt_requested = false; // every machine of this worker run is interrupted as it starts
};
