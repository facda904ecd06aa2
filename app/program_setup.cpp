#include "app/program_setup.h"

#include <QApplication>
#include <QWidget>

QString application_name()
{
    // __DATE__ is "Mmm dd yyyy" with a blank before a one-digit day.
    return QStringLiteral("Brimlox Zurazi Client 2021 build - ") + QStringLiteral(__DATE__);
}

void set_up_application()
{
    QApplication::setStyle(QStringLiteral("fusion"));
    QCoreApplication::setOrganizationName(QStringLiteral("Orvane development"));
    QCoreApplication::setApplicationName(application_name());
}

void set_main_window_flags(QWidget &window)
{
    window.setWindowFlags(Qt::Window);
}
