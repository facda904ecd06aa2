#pragma once
// The operating system's own backends; the build links exactly one implementation of each.

class DriveBackend;
class HidBackend;

DriveBackend &native_drive_backend();
HidBackend &native_hid_backend();
