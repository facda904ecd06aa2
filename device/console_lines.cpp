/*
 * Passes coloured console lines to one installed sink, which each line reads atomically.
 */
#include "device/console_lines.h"

#include <atomic>

namespace {

std::atomic<LineSink> line_sink{nullptr};

void emit_line(LineKind kind, const QString &text)
{
    // One load per line; when the sink is null the line is dropped.
    if (LineSink sink = line_sink.load())
        sink(kind, text);
}

} // namespace

void set_line_sink(LineSink sink)
{
    line_sink.store(sink);
}

void console_error(QString text)
{
    emit_line(LineKind::Error, text);
}

void console_message(QString text)
{
    emit_line(LineKind::Message, text);
}

void console_ok(QString text)
{
    emit_line(LineKind::Ok, text);
}
