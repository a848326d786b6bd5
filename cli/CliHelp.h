// The texts made from the option table: --help, and the manual page with its option entries.
#pragma once

#include "CliOptions.h"

#include <QList>
#include <QString>

// The text of --help, listing options.
QString cliUsage(const QList<CliOption> &options = cliOptions());

// The manual page: pageTemplate (roff) with its marker line, `.\" <options>`, replaced by the entries of options.
// Empty when the template has no marker line, so that a build never installs a page without its options.
QString cliManPage(const QString &pageTemplate, const QList<CliOption> &options = cliOptions());
