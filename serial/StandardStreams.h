// The standard streams at start: a program started with descriptor 0, 1 or 2 closed would hand that number to the
// first file it opens. Were that the serial port, every message written to standard error would go to the box.
#pragma once

// Opens /dev/null on each of descriptors 0, 1 and 2 that is closed. Called first thing in main, before anything
// else is opened.
void openClosedStandardStreams();
