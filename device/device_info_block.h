#pragma once
// The 1024-byte device information block at offset 8192 of T-DRIVER.DMP.

struct DeviceInfoBlock {
    static constexpr int file_offset = 8192;
    static constexpr int size = 1024;

    static constexpr int label_offset = 0;              // device label, zero-terminated ASCII
    static constexpr int label_size = 256;
    static constexpr int bootloader_label_offset = 256; // valid when it begins "BOOT"
    static constexpr int bootloader_label_size = 256;
    static constexpr int key_offset = 512;              // device key, taken with the bootloader label
    static constexpr int key_size = 8;
    static constexpr int build_offset = 1016;           // build date as decimal digits, no terminator
    static constexpr int build_size = 8;

    // The NES transport cipher of firmware below 403 is keyed with the device key field: the one
    // place in the block where the device reports key material. The NES information command passes
    // these eight bytes to set_transport_cipher_key.
    static constexpr int transport_cipher_key_offset = key_offset;
};
