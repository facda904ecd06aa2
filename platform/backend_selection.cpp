/*
 * Holds at most one installed drive backend and one installed HID backend in atomics. Each
 * accessor loads the pointer on every call and falls back to the native backend while it is null,
 * so installing null restores the native one.
 */
#include "platform/drive_backend.h"
#include "platform/hid_backend.h"
#include "platform/native_backends.h"

#include <atomic>

namespace {
std::atomic<DriveBackend *> installed_drive_backend{nullptr};
std::atomic<HidBackend *> installed_hid_backend{nullptr};
} // namespace

DriveBackend &drive_backend()
{
    DriveBackend *backend = installed_drive_backend.load();
    return backend ? *backend : native_drive_backend();
}

void set_drive_backend(DriveBackend *backend)
{
    installed_drive_backend.store(backend);
}

HidBackend &hid_backend()
{
    HidBackend *backend = installed_hid_backend.load();
    return backend ? *backend : native_hid_backend();
}

void set_hid_backend(HidBackend *backend)
{
    installed_hid_backend.store(backend);
}
