#pragma once

// Background work of which only the latest counts: the window's summary and signature lines.
// Starting new work drops the work still queued (by the caller's `dropQueued`) and the result
// of any older work; the result arrives on the GUI thread, under the window's guard; when the
// owner goes, nothing queued runs and no result arrives.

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
    // `dropQueued` drops the work not started yet where it waits (a pool's queue).
    LatestResult(QWidget* guardedBy, std::function<void(const T&)> deliver,
                 std::function<void()> dropQueued)
        : deliver_(std::move(deliver))
        , dropQueued_(std::move(dropQueued))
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
        dropQueued_();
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
        dropQueued_();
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
    std::function<void()> dropQueued_;
    QFutureWatcher<T> watcher_;
    QTimer later_;
    Start waiting_;
};
