// A test's way to make a request of the box connection and take its outcome: the request starts a job, and the
// test waits (within a generous bound) until the job's outcome arrives as jobEnded().
#pragma once

#include "box/BoxConnection.h"

#include <QtCore/qtestsupport_core.h>

#include <optional>

namespace DoorJobs {

// The job's outcome; none when it did not arrive within msecs, or the request was refused.
template <class Outcome, class Request>
std::optional<Outcome> outcomeOf(BoxConnection &box, BoxJob asked, Request &&request, int msecs = 60000) {
    std::optional<JobOutcome> got;
    QObject context;
    QObject::connect(&box, &BoxConnection::jobEnded, &context, [&](const JobOutcome &outcome) {
        if (!got && outcome.job == asked)
            got = outcome;
    });
    request();
    if (!QTest::qWaitFor([&] { return got.has_value(); }, msecs))
        return std::nullopt;
    if (const Outcome *outcome = got->template as<Outcome>())
        return *outcome;
    return std::nullopt;
}

// A missing outcome (none within the bound, or refused) reads as a stop, which the tests' checks tell apart.
inline ExchangeEnd exchange(BoxConnection &box, const ExchangeRequest &request) {
    return outcomeOf<ExchangeEnd>(box, BoxJob::Exchange, [&] { box.runExchange(request); })
        .value_or(ExchangeEnd::Stopped);
}

inline UploadOutcome upload(BoxConnection &box, const UploadRequest &request) {
    const std::optional<UploadOutcome> outcome =
        outcomeOf<UploadOutcome>(box, BoxJob::Upload, [&] { box.upload(request); });
    return outcome.value_or(stoppedUpload());
}

inline FileOutcome fileCommand(BoxConnection &box, const FileRequest &request) {
    const std::optional<FileOutcome> outcome =
        outcomeOf<FileOutcome>(box, BoxJob::FileCommand, [&] { box.runFileCommand(request); });
    return outcome.value_or([] {
        FileOutcome failed;
        failed.kind = FileOutcome::Kind::StreamFailed;
        return failed;
    }());
}

inline ListingOutcome listing(BoxConnection &box, const ListingRequest &request) {
    const std::optional<ListingOutcome> outcome =
        outcomeOf<ListingOutcome>(box, BoxJob::Listing, [&] { box.listFiles(request); });
    return outcome.value_or(stoppedListing());
}

} // namespace DoorJobs
