// A request for one line to the box, said by what the line is for; only the box connection builds the line.
#pragma once

#include "commands/CommandCatalogue.h"

#include <QString>

// What a line for the box is for; the door builds the line from it (BoxConnection::lineFor), in one place.
struct LineRequest {
    enum class Kind {
        Command, // a command of the catalogue with its inputs (erase option, osccal value, device)
        Vpp,     // the Vpp button's line
        BoxFile, // program, verify or view (word) on a file the box holds (text)
        Listing, // the box's file listing for the inputs' family
        Free,    // a line as the user typed it (text), cut at its first line break
    };
    Kind kind = Kind::Free;
    const CommandInfo *command = nullptr;
    LineInputs inputs;
    QString word;
    QString text;
};
