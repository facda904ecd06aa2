#pragma once
// Reads that come as command answers at offset 0 of T-DRIVER.DMP, one command per piece.

#include <QtGlobal>

#include <functional>

// The most bytes one answer carries.
constexpr int answer_piece_size = 2048;

// Writes the command of one piece: `done` bytes of the read lie before it, `piece` bytes are asked.
// Returns whether the command was written.
using PieceCommand = std::function<bool(int done, int piece)>;

// Cuts `length` bytes into pieces of answer_piece_size, the last one shorter; for each in order sends
// its command and reads its answer into buffer + done. Stops at the first piece whose command could
// not be written (the answer area would still hold an older answer) or whose answer came short.
// Returns the bytes delivered.
int read_answers_in_pieces(uchar *buffer, int length, const PieceCommand &send_command);
