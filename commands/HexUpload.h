// Streams a hex file to the box over the port with the "~" handshake. Dispatches no events: it waits on the port
// with a bound and pushes its own writes out.
#pragma once

#include "Families.h"

#include <QByteArray>
#include <QList>

#include <functional>

class SerialPort;

class HexUpload {
public:
    // How long the box may stay silent before the stream gives up.
    static constexpr int SilenceLimitMs = 5000;

    enum class Result {
        Completed,  // every line and the end marker went out, and the box answered after them
        EndedEarly, // the box answered without the ready mark; the command on the stored file still follows
        Silent,     // the box stayed silent for SilenceLimitMs
        PortLost,   // the port closed or vanished during the stream
        Stopped,    // shouldStop() asked the stream to end
    };

    // How long the stream waits on the port at a time before it asks shouldStop() again.
    static constexpr int StopCheckMs = 100;

    // progress(sent, total) is called after each line goes out; shouldStop() is asked while the stream waits.
    static Result run(SerialPort &port, Family family, const QList<QByteArray> &lines,
                      const std::function<void(int, int)> &progress = {},
                      const std::function<bool()> &shouldStop = {});
};
