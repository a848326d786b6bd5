// Interim: lets a caller that has not yet learned to react to BoxConnection::jobEnded wait for its request's outcome.
// It turns an event loop of its own, so it keeps the old waiting behaviour in the faces until they start a request
// and return; it must not be used in box/ and goes once no face calls it.
#pragma once

#include "box/BoxConnection.h"

#include <QEventLoop>

#include <optional>

// Makes the request (request() calls one of the connection's requests of the asked kind) and returns its outcome
// once it arrived; none when the request was refused or ended otherwise.
template <class Outcome, class Request>
std::optional<Outcome> awaitJob(BoxConnection &box, BoxJob asked, Request &&request) {
    QEventLoop loop;
    std::optional<JobOutcome> got;
    QObject::connect(&box, &BoxConnection::jobEnded, &loop, [&](const JobOutcome &outcome) {
        // An earlier job's outcome may still be on its way (the probe's, delivered after the state changed).
        if (got || outcome.job != asked)
            return;
        got = outcome;
        loop.quit();
    });
    request();
    if (!got)
        loop.exec();
    if (const Outcome *outcome = got->template as<Outcome>())
        return *outcome;
    return std::nullopt;
}
