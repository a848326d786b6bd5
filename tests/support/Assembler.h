// A small real program, assembled at test time with gputils' gpasm into an INHX32 hex file.
#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QList>
#include <QProcess>
#include <QString>

// Assembles a blinking-LED loop for a PIC16F84A into dir/name and returns the hex file's lines (without line
// ends), or nothing when gpasm is missing or fails.
inline QList<QByteArray> assembleBlinkHex(const QString &dir, const QString &name) {
    const QString source = QDir(dir).filePath(name + QStringLiteral(".asm"));
    QFile asmFile(source);
    if (!asmFile.open(QIODevice::WriteOnly))
        return {};
    asmFile.write("        list p=16f84a\n"
                  "        org 0\n"
                  "start:  bsf 3, 5\n"
                  "        clrf 6\n"
                  "        bcf 3, 5\n"
                  "loop:   comf 6, f\n"
                  "        goto loop\n"
                  "        end\n");
    asmFile.close();
    QProcess gpasm;
    gpasm.start(QStringLiteral("gpasm"), {"-q", "-a", "inhx32", "-o", QDir(dir).filePath(name), source});
    if (!gpasm.waitForFinished() || gpasm.exitStatus() != QProcess::NormalExit || gpasm.exitCode() != 0)
        return {};
    QFile hex(QDir(dir).filePath(name));
    if (!hex.open(QIODevice::ReadOnly))
        return {};
    QList<QByteArray> lines;
    for (const QByteArray &line : hex.readAll().split('\n')) {
        if (!line.trimmed().isEmpty())
            lines << line.trimmed();
    }
    return lines;
}
