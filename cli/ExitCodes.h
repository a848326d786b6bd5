// The command line program's exit codes: what a script can tell apart without reading the output.
#pragma once

namespace ExitCode {
constexpr int Ok = 0;            // every command ended with the box's prompt
constexpr int Usage = 2;         // bad option, command, family, mode or value, or a missing file: nothing was sent
constexpr int NoBox = 3;         // the port cannot be opened or is in use, the box gave no banner, or the port was lost
constexpr int TimedOut = 4;      // a command got no prompt within --timeout
constexpr int UploadFailed = 5;  // a hex upload failed: silent box, port lost, refused line, unreadable or empty file
constexpr int FailMatched = 6;   // a reply matched --fail-on
constexpr int Interrupted = 130; // Ctrl+C (128 + SIGINT): the port was closed
} // namespace ExitCode
