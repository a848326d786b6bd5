// The command line program's exit codes: what a script can tell apart without reading the output.
#pragma once

#include <csignal>

namespace ExitCode {
constexpr int Ok = 0;           // every command ended with the box's prompt
constexpr int Usage = 2;        // bad option, command, family, mode or value, or a missing file: nothing was sent
constexpr int NoBox = 3;        // the port cannot be opened, is no serial port or is in use, no banner, port lost
constexpr int TimedOut = 4;     // a command got no prompt within --timeout
constexpr int UploadFailed = 5; // a hex upload failed: silent box, port lost, refused line, unreadable or empty file
constexpr int BoxError = 6;     // a reply held one of the box's error words, or matched --fail-on
constexpr int OutputFailed = 7; // standard output or the log could not be written (a full disk, an I/O error)
constexpr int SerialsExhausted = 8;  // --serial: the list is exhausted or the next number does not fit its format
constexpr int SerialStateFailed = 9; // --serial-state: the file is in use, is no state file or cannot be written
constexpr int WrongPart = 10;    // --expect-device: the box's id reply did not name the part; nothing changed the chip
constexpr int HungUp = 129;      // SIGHUP (128 + 1), the terminal or ssh session closed: the port was closed
constexpr int Interrupted = 130; // SIGINT, Ctrl+C (128 + 2): the port was closed
constexpr int Terminated = 143;  // SIGTERM (128 + 15): the port was closed

// The signals that end a run: the exit code each gives and the word standard error and the records say.
struct StopSignal {
    int signal;
    int code;
    const char *word;
};
inline constexpr StopSignal StopSignals[] = {
    {SIGINT, Interrupted, "interrupted"},
    {SIGTERM, Terminated, "terminated"},
    {SIGHUP, HungUp, "hung up"},
};

// The code for a run ended by signal sig (one of StopSignals).
constexpr int forSignal(int sig) {
    for (const StopSignal &stop : StopSignals) {
        if (stop.signal == sig)
            return stop.code;
    }
    return Interrupted;
}
constexpr bool isSignal(int code) {
    for (const StopSignal &stop : StopSignals) {
        if (stop.code == code)
            return true;
    }
    return false;
}
// What a run ended with code (isSignal) is called: "interrupted", "terminated", "hung up".
constexpr const char *signalWord(int code) {
    for (const StopSignal &stop : StopSignals) {
        if (stop.code == code)
            return stop.word;
    }
    return "interrupted";
}
} // namespace ExitCode
