// The command line program's exit codes: what a script can tell apart without reading the output.
#pragma once

#include <csignal>

namespace ExitCode {
constexpr int Ok = 0;            // every command ended with the box's prompt
constexpr int Usage = 2;         // bad option, command, family, mode or value, or a missing file: nothing was sent
constexpr int NoBox = 3;         // the port cannot be opened, is no serial port or is in use, no banner, port lost
constexpr int TimedOut = 4;      // a command got no prompt within --timeout
constexpr int UploadFailed = 5;  // a hex upload failed: silent box, port lost, refused line, unreadable or empty file
constexpr int BoxError = 6;      // a reply held one of the box's error words, or matched --fail-on
constexpr int OutputFailed = 7;  // standard output or the log could not be written (a full disk, an I/O error)
constexpr int Interrupted = 130; // SIGINT, Ctrl+C (128 + 2): the port was closed
constexpr int Terminated = 143;  // SIGTERM (128 + 15): the port was closed

// The code for a run ended by signal sig (SIGINT or SIGTERM).
constexpr int forSignal(int sig) {
    return sig == SIGTERM ? Terminated : Interrupted;
}
constexpr bool isSignal(int code) {
    return code == Interrupted || code == Terminated;
}
} // namespace ExitCode
