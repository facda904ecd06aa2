#pragma once
// The process-wide console and the sink through which code below the window writes to it.

#include "app/console.h"

#include <QPointer>

// The one console; null until the main window publishes it, and null again once it is destroyed.
// Read and written on the GUI thread only.
extern QPointer<Console> console_widget;

// Makes the console the target of console_error/console_message/console_ok. GUI thread.
void publish_console(Console *console);
