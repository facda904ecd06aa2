// Stand-in for device/console_lines.cpp until the device library is part of this build: forwards to
// the installed sink exactly as the header promises.
#include "device/console_lines.h"

#include <atomic>

static std::atomic<LineSink> installed_sink{nullptr};

void set_line_sink(LineSink sink)
{
    installed_sink.store(sink);
}

static void forward(LineKind kind, const QString &text)
{
    if (LineSink sink = installed_sink.load())
        sink(kind, text);
}

void console_error(QString text)
{
    forward(LineKind::Error, text);
}

void console_message(QString text)
{
    forward(LineKind::Message, text);
}

void console_ok(QString text)
{
    forward(LineKind::Ok, text);
}
