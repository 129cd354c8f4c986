#pragma once
// Waiting for a program run as its own process to settle in its event loop,
// so that a signal sent next reaches a window (or an error box) and not a
// start still under way.

#include <QDeadlineTimer>
#include <QFile>
#include <QThread>

// Whether the process's main thread sleeps in its event loop right now.
inline bool idleInEventLoop(qint64 pid)
{
    QFile wchan(QStringLiteral("/proc/%1/wchan").arg(pid));
    return wchan.open(QIODevice::ReadOnly) && wchan.readAll().contains("poll");
}

// Polls until the process has been seen idle. A program that goes on with
// work after its first frame (the profile cache, the history) wakes up now
// and then, so one sighting is the answer: checking a second time would race.
inline bool waitUntilIdle(qint64 pid, int timeoutMs = 20000)
{
    const QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        if (idleInEventLoop(pid))
            return true;
        QThread::msleep(20);
    }
    return false;
}
