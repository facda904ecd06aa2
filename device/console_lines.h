#pragma once
// Coloured console lines for code below the window (device link, drivers, workers' helpers).
// The application installs a sink at start-up; until then, and after the console is gone, lines are
// dropped. Callable from any thread: the sink is responsible for reaching the GUI thread in order.

#include <QString>

enum class LineKind { Error, Message, Ok };

using LineSink = void (*)(LineKind kind, const QString &text);

// Installs the sink (null drops every line). Set once on the GUI thread before any worker starts.
void set_line_sink(LineSink sink);

void console_error(QString text);
void console_message(QString text);
void console_ok(QString text);
