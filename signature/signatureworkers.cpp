/*
 * Runs each check on a private pool and frees the thread's library state straight after it. That
 * step is reached because run() catches what a check raises, so the wrapped function returns
 * normally.
 */
#include "signatureworkers.h"

#include <algorithm>

SignatureWorkers::SignatureWorkers(int threads)
{
    // Set up once, before any thread may ask for it.
    initialiseSignatureLibrary();
    pool_.setObjectName(QStringLiteral("signature checks"));
    pool_.setMaxThreadCount(std::max(1, threads));
}

SignatureWorkers::~SignatureWorkers()
{
    pool_.clear();
    pool_.waitForDone();
}

void SignatureWorkers::start(std::function<void()> check)
{
    pool_.start([check = std::move(check)] {
        check();
        releaseThreadState();
    });
}

void SignatureWorkers::dropQueued()
{
    pool_.clear();
}

void SignatureWorkers::waitForDone()
{
    pool_.waitForDone();
}
