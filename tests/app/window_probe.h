#pragma once
// Readers of the main window shared by the hand-over and end-to-end tests, the bounded waits for
// its workers, and a file chooser that answers the operation dialogs without a modal dialog.

#include "app/console.h"
#include "app/file_chooser.h"
#include "app/main_tab.h"
#include "operations/worker_thread.h"
#include "tests/operations/run_deadline.h"

#include <QListWidget>
#include <QPushButton>
#include <QStringList>
#include <QTest>
#include <QTextBlock>
#include <QVector>

namespace window_probe {

// The console's lines as "e:text" (red), "o:text" (green) or "m:text" (white); a horizontal rule
// shows as "m:<hr>".
inline QStringList console_lines(const Console &console)
{
    QStringList lines;
    for (QTextBlock block = console.document()->begin(); block.isValid(); block = block.next()) {
        if (block.blockFormat().hasProperty(QTextFormat::BlockTrailingHorizontalRulerWidth)) {
            lines << QStringLiteral("m:<hr>");
            continue;
        }
        QColor colour(0xff, 0xff, 0xff);
        if (block.begin() != block.end())
            colour = block.begin().fragment().charFormat().foreground().color();
        const char *kind = colour == QColor(0xff, 0, 0) ? "e:" : colour == QColor(0, 0xff, 0) ? "o:" : "m:";
        lines << QLatin1String(kind) + block.text();
    }
    return lines;
}

// What the separator that ends every operation adds to the console's lines.
inline QStringList separator_lines()
{
    Console console;
    console.msg(QStringLiteral("a line before"));
    const int before = int(console_lines(console).size());
    console.msg(QStringLiteral("<hr><br>"));
    return console_lines(console).mid(before);
}

// Seven buttons and the list in one state, Cancel in the other; -1 when they disagree.
inline int controls_enabled(const MainTab &window)
{
    const bool enabled = window.system_list->isEnabled();
    for (const QPushButton *button : window.operation_buttons) {
        if (button->isEnabled() != enabled)
            return -1;
    }
    if (window.cancel_button->isEnabled() == enabled)
        return -1;
    return enabled ? 1 : 0;
}

inline bool unlocked(const MainTab &window) { return controls_enabled(window) == 1; }
inline bool locked(const MainTab &window) { return controls_enabled(window) == 0; }

// The end of an operation: every worker has returned from its run (within run_limit_ms, or the test
// program ends there), and the status it sent has unlocked the window. False when no status comes:
// it would have been queued before the run returned.
inline bool operation_ended(const MainTab &window)
{
    for (WorkerThread *worker : window.workers())
        wait_for_run(*worker, QByteArray(worker->metaObject()->className()).append("'s run").constData());
    return QTest::qWaitFor([&window] { return unlocked(window); });
}

// The program's shutdown of the window's workers, within run_limit_ms (or the test program ends there).
inline void finish_workers_in_time(MainTab &window)
{
    const RunDeadline deadline("The shutdown of the window's workers");
    window.finish_workers();
}

// Answers every dialog with `answer` (empty: cancelled) and keeps what was asked.
struct ScriptedChooser {
    static inline QString answer;
    static inline QVector<FileDialogRequest> requests;
    static inline QWidget *parent = nullptr;

    static QString choose(QWidget *dialog_parent, const FileDialogRequest &request)
    {
        parent = dialog_parent;
        requests.append(request);
        return answer;
    }

    static void install(const QString &name)
    {
        answer = name;
        requests.clear();
        parent = nullptr;
        set_file_chooser(choose);
    }
};

} // namespace window_probe
