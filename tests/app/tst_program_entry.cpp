#include "app/main_tab.h"
#include "app/pages/mapper_list.h"
#include "app/program_setup.h"
#include "app/worker_shutdown.h"
#include "tests/operations/run_deadline.h"

#include <QApplication>
#include <QRegularExpression>
#include <QSemaphore>
#include <QStyle>
#include <QtTest>

#include <atomic>
#include <memory>

namespace {

// A run that clears its cancel flag when it begins, then works until the flag is set.
class FlagClearingThread : public QThread
{
public:
    std::atomic<int> cancel_flag{0};
    QSemaphore begin;

protected:
    void run() override
    {
        begin.acquire();
        cancel_flag = 0;
        while (!cancel_flag)
            QThread::yieldCurrentThread();
    }
};

} // namespace

class TestProgramEntry : public QObject
{
    Q_OBJECT

private slots:
    void identity_and_style();
    void window_flags_and_title();
    void shutdown_with_no_worker_running();
    void shutdown_cancels_again_while_waiting();
};

void TestProgramEntry::identity_and_style()
{
    set_up_application();
    QCOMPARE(QApplication::style()->objectName(), QString("fusion"));
    QCOMPARE(QCoreApplication::organizationName(), QString("Orvane development"));
    const QString name = QCoreApplication::applicationName();
    QCOMPARE(name, application_name());
    const QString prefix = "Brimlox Zurazi Client 2021 build - ";
    QVERIFY(name.startsWith(prefix));
    QVERIFY2(QRegularExpression("^[A-Z][a-z]{2} [ 123][0-9] [0-9]{4}$").match(name.mid(prefix.size())).hasMatch(),
             qPrintable(name));
}

void TestProgramEntry::window_flags_and_title()
{
    set_mapper_folder("/nonexistent/mapper/");
    set_up_application();
    MainTab window;
    set_main_window_flags(window);
    // Qt fills in the platform's usual hints for a plain window flag; nothing of ours is added.
    QWidget plain;
    plain.setWindowFlags(Qt::Window);
    QCOMPARE(window.windowType(), Qt::Window);
    QCOMPARE(window.windowFlags(), plain.windowFlags());
    QVERIFY(!(window.windowFlags() & Qt::CustomizeWindowHint));
    QVERIFY(window.windowTitle().isEmpty());
    QCOMPARE(QGuiApplication::applicationDisplayName(), application_name()); // what the title bar shows
}

void TestProgramEntry::shutdown_with_no_worker_running()
{
    FlagClearingThread idle;
    int cancels = 0;
    {
        const RunDeadline deadline("The shutdown");
        cancel_and_wait({&idle}, [&] { ++cancels; });
    }
    QCOMPARE(cancels, 0);
}

// The first cancel lands before the run clears its flag; only a repeated one stops it.
void TestProgramEntry::shutdown_cancels_again_while_waiting()
{
    FlagClearingThread idle, busy;
    busy.start();
    int cancels = 0;
    {
        const RunDeadline deadline("The shutdown");
        cancel_and_wait({&idle, &busy}, [&] {
            busy.cancel_flag = 1;
            if (++cancels == 1)
                busy.begin.release();
        });
    }
    QVERIFY(busy.isFinished());
    QVERIFY(cancels >= 2);
}

QTEST_MAIN(TestProgramEntry)
#include "tst_program_entry.moc"
