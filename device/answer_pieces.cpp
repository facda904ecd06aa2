/*
 * Reads a long answer as a run of command and answer pairs, each placed at buffer + done.
 */
#include "device/answer_pieces.h"
#include "device/file_channel.h"

int read_answers_in_pieces(uchar *buffer, int length, const PieceCommand &send_command)
{
    if (!buffer)
        return 0;
    int done = 0;
    while (done < length) {
        const int piece = qMin(answer_piece_size, length - done);
        if (!send_command(done, piece))
            return done;
        const int got = read_driver_file(0, buffer + done, piece);
        // A failed read counts as zero; 5000 bytes go as 2048, 2048 and 904.
        done += qMax(got, 0);
        if (got != piece)
            return done;
    }
    return done;
}
