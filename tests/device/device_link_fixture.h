#pragma once
// The device link's process-wide state put back to how a fresh process finds it, so that test
// functions do not see each other's opens, and a few readers of that state.

#include "device/device_state.h"
#include "device/hid_transport.h"
#include "device/nes_command_set.h"
#include "tests/sim/sim_reader.h"

#include <QString>

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <iterator>

inline void reset_device_link()
{
    hid_open_devices(0, -1, -1, -1, -1);
    reset_device_state();
    reset_nes_command_state();
}

// The simulated reader of one test function, on a fresh device link. The link is put back again
// before the reader goes, so that no open outlives the test function that made it.
class FreshLinkReader : public sim::Reader {
public:
    FreshLinkReader() { reset_device_link(); }
    ~FreshLinkReader() override { reset_device_link(); }
};

inline void set_drive_root(const QString &root)
{
    std::fill(std::begin(drive_root), std::end(drive_root), L'\0');
    root.left(path_max_length).toWCharArray(drive_root);
}

inline QString text_of(const wchar_t *wide)
{
    return QString::fromWCharArray(wide, int(std::wcslen(wide)));
}

// The key the device state holds now.
inline sim::Key key_now()
{
    sim::Key key;
    std::memcpy(key.data(), device_key, key.size());
    return key;
}
