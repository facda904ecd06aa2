#pragma once
// Cartridge and save contents for tests: bytes that differ from chunk to chunk and within a chunk, so
// a misplaced or repeated chunk cannot pass a comparison. The same seed gives the same bytes.

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace sim {

std::vector<uint8_t> random_bytes(size_t size, uint32_t seed);

// The same bytes as a QByteArray, to compare with what a file holds.
QByteArray bytes_of(const std::vector<uint8_t> &bytes);

} // namespace sim
