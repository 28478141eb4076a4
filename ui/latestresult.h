#pragma once

// Background work of which only the latest counts: the window's summary and signature lines.
// Starting new work cancels the older work's future: still queued, it never runs (the pools'
// tasks look at their future before they start); already running, its result is dropped. The
// result arrives on the GUI thread, under the window's guard. When the owner goes, nothing of its
// queued work runs and no result arrives, and it does not wait: work already running holds only
// what it shares, and finishes on its pool, which its own owner waits for.

#include "guard.h"

#include <QFuture>
#include <QFutureWatcher>
#include <QTimer>
#include <QWidget>

#include <functional>

template <typename T> class LatestResult
{
public:
    using Start = std::function<QFuture<T>()>;

    // `deliver` gets each latest result, on `guardedBy`'s thread and under its guard.
    LatestResult(QWidget* guardedBy, std::function<void(const T&)> deliver)
        : deliver_(std::move(deliver))
    {
        QObject::connect(&watcher_, &QFutureWatcherBase::finished, guardedBy,
                         [this, guardedBy] { runGuarded(guardedBy, [this] { finished(); }); });
        later_.setSingleShot(true);
        QObject::connect(&later_, &QTimer::timeout, guardedBy, [this, guardedBy] {
            runGuarded(guardedBy, [this] { start(std::exchange(waiting_, Start())); });
        });
    }

    ~LatestResult()
    {
        later_.stop();
        watcher_.disconnect();
        watcher_.future().cancel();
    }

    LatestResult(const LatestResult&) = delete;
    LatestResult& operator=(const LatestResult&) = delete;

    // `start` is called now and makes the work's future; an older one's result is dropped.
    void start(const Start& start)
    {
        cancel();
        if (start)
            watcher_.setFuture(start());
    }

    // As start, once the window has painted: a worker slows the painting that the user waits
    // for. A timer, not a queued call, so that the painting's posted events go first.
    void startAfterPaint(Start start)
    {
        cancel();
        waiting_ = std::move(start);
        later_.start(1);
    }

    // No result of the work started so far is delivered.
    void cancel()
    {
        later_.stop();
        waiting_ = Start();
        watcher_.future().cancel();
        watcher_.setFuture(QFuture<T>());
    }

private:
    void finished()
    {
        const QFuture<T> future = watcher_.future();
        if (future.isCanceled() || future.resultCount() == 0)
            return;
        deliver_(future.result());
    }

    std::function<void(const T&)> deliver_;
    QFutureWatcher<T> watcher_;
    QTimer later_;
    Start waiting_;
};
