#pragma once

// Reading a response's documents for the list, in the background: each document inflated from
// its gzip bytes on a worker, read by the one model of the fiscal document and checked as the
// header's signature line checks the shown one, then dropped; only its fields reach the list.
// A few documents at a time are given to the workers, on threads of the list's own, so that
// the shown document's check never waits behind the list and the window never waits at all.

#include "responsemodel.h"

#include <QObject>

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

class SignatureWorkers;

// The window's words for a document over a bound of `limit` bytes: one document, or a response's
// documents together.
QString overBoundText(bool total, uint64_t limit);

// The fields of `doc` as the list shows them. The document is inflated up to `bound` bytes (over
// it: said, not read); its signature is checked when it is at most `checkedBound` bytes, against
// `trust` when given. Never raises: a failure is the row's problem. Safe on any thread. `stop`,
// once set, ends the inflating early (the fields are then not wanted).
ListedFields listedFields(const DocZip& doc, uint64_t bound, qsizetype checkedBound,
                          const class TrustStore* trust, const QString& trustProblem,
                          const std::atomic<bool>* stop = nullptr);

class ResponseFiller : public QObject
{
    Q_OBJECT

public:
    // Fills `model`'s rows; results reach it on `guardedBy`'s thread, under its guard.
    ResponseFiller(ResponseModel& model, QWidget* guardedBy);
    // Drops what is queued and waits for the documents being read (a few at most).
    ~ResponseFiller() override;

    // Reads `documents` (the model's rows, in order), dropping any older filling. `folder` is the
    // folder of trusted certificates (empty: none).
    void start(const std::vector<std::shared_ptr<const DocZip>>& documents, const QString& folder,
               uint64_t bound);
    // Nothing more reaches the model.
    void stop();
    // Every row was filled (or there was none).
    bool isDone() const;

signals:
    void done();

private:
    struct Job;
    void submit();
    void chunkDone(const std::shared_ptr<Job>& job, int first, int last,
                   const std::vector<ListedFields>& fields);

    ResponseModel& model_;
    QWidget* guardedBy_;
    std::unique_ptr<SignatureWorkers> threads_;
    std::shared_ptr<Job> job_;
    int inFlight_ = 0;
};
