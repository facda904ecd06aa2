#include "app/console_sink.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

QPointer<Console> console_widget;

static void append_if_console(LineKind kind, const QString &text)
{
    if (console_widget)
        console_widget->append_line(kind, text);
}

// On the GUI thread the line goes in at once. From any other thread it is posted to the application
// object, which lives as long as the process: the post joins the same event queue as the workers' queued
// signals, so the order of issue is kept, and the console pointer is only looked at on the GUI thread,
// where it cannot change under the reader.
static void line_sink(LineKind kind, const QString &text)
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app)
        return;
    if (QThread::currentThread() == app->thread()) {
        append_if_console(kind, text);
        return;
    }
    QMetaObject::invokeMethod(app, [kind, text] { append_if_console(kind, text); }, Qt::QueuedConnection);
}

void publish_console(Console *console)
{
    console_widget = console;
    set_line_sink(&line_sink);
}
