#pragma once
// Bringing running workers to their end before the program goes down.

#include <QThread>
#include <QVector>

#include <functional>

// Calls cancel and waits until none of the threads runs. The cancel is repeated after every short wait:
// a run that had only just begun clears its flag first and would otherwise never see the request.
void cancel_and_wait(const QVector<QThread *> &threads, const std::function<void()> &cancel);
