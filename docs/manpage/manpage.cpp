// Writes tallowin-cli's manual page at build time: the page's template, its version filled in, with the option
// table's entries in place of its marker line. Run as: tallowin-cli-manpage TEMPLATE PAGE
#include "cli/CliHelp.h"

#include <QFile>
#include <QSaveFile>

#include <cstdio>

int main(int argc, char *argv[]) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: tallowin-cli-manpage TEMPLATE PAGE\n");
        return 2;
    }
    QFile in(QString::fromLocal8Bit(argv[1]));
    if (!in.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "%s: %s\n", argv[1], qPrintable(in.errorString()));
        return 1;
    }
    const QString page = cliManPage(QString::fromUtf8(in.readAll()));
    if (page.isEmpty()) {
        std::fprintf(stderr, "%s: no line `.\\\" <options>` to put the options in\n", argv[1]);
        return 1;
    }
    QSaveFile out(QString::fromLocal8Bit(argv[2]));
    if (!out.open(QIODevice::WriteOnly) || out.write(page.toUtf8()) < 0 || !out.commit()) {
        std::fprintf(stderr, "%s: %s\n", argv[2], qPrintable(out.errorString()));
        return 1;
    }
    return 0;
}
