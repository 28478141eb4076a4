#pragma once

// The threads that check signatures, for every front end: the window's latest-result check and
// --extract --verify's ordered, bounded queue. xmlsec is set up before the first check; after
// each check the thread frees what OpenSSL holds for it (OpenSSL frees it only when the thread
// ends, which for a pooled thread may come after OpenSSL's own clean-up at the exit).

#include "verification.h"

#include <QFuture>
#include <QPromise>
#include <QThreadPool>

#include <exception>
#include <functional>
#include <memory>

class SignatureWorkers
{
public:
    // At most `threads` checks at once (one at least).
    explicit SignatureWorkers(int threads);
    // Drops the checks still queued and waits for those running: before the process's exit,
    // OpenSSL's clean-up must meet no check.
    ~SignatureWorkers();
    SignatureWorkers(const SignatureWorkers&) = delete;
    SignatureWorkers& operator=(const SignatureWorkers&) = delete;

    // Runs `check` on a worker. The future holds its result, or what it raised; a check dropped
    // before it started gives a cancelled future, and so does cancelling the future before the
    // check starts (it then never runs).
    template <typename T> QFuture<T> run(std::function<T()> check)
    {
        auto promise = std::make_shared<QPromise<T>>();
        QFuture<T> future = promise->future();
        promise->start();
        start([promise, check = std::move(check)] {
            // Dropped by its owner (the future cancelled) while it waited.
            if (promise->isCanceled()) {
                promise->finish();
                return;
            }
            try {
                promise->addResult(check());
            } catch (...) {
                promise->setException(std::current_exception());
            }
            promise->finish();
        });
        return future;
    }

    // The checks not started yet are dropped (their futures cancelled); those running go on.
    void dropQueued();
    // Waits until no check runs or waits.
    void waitForDone();

private:
    void start(std::function<void()> check);

    QThreadPool pool_;
};
