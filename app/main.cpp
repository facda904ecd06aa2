#include "app/main_tab.h"
#include "app/program_setup.h"

#include <QApplication>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    set_up_application();

    MainTab *window = new MainTab(nullptr);
    set_main_window_flags(*window);
    window->show();
    const int code = app.exec();

    // An operation still running is cancelled as by the Cancel button and waited for: the process must
    // not end under a worker that is writing a file or reprogramming the device.
    window->finish_workers();
    delete window;
    return code;
}
