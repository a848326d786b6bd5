// Where tests find the source tree and the build tree.
#pragma once

#include <QString>

inline QString sourceDir() {
    return qEnvironmentVariable("TALLOWIN_SOURCE_DIR", QStringLiteral("."));
}
inline QString binaryDir() {
    return qEnvironmentVariable("TALLOWIN_BINARY_DIR", QStringLiteral("."));
}
