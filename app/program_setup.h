#pragma once
// The application's identity and look, and the main window's frame.

#include <QString>

class QWidget;

// "Brimlox Zurazi Client 2021 build - " and the date this file was compiled, e.g. "Sep 25 2021".
QString application_name();

// The "fusion" style, the organisation and the application name (the window's title).
void set_up_application();

// Exactly the plain top-level window flag: the platform's usual frame and buttons.
void set_main_window_flags(QWidget &window);
