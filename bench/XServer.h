// A private X server (Xvfb) for the benchmarks that measure a window as users meet it, on xcb, and for the peers
// they are set beside.
#pragma once

#include "BenchSupport.h"

#include <QByteArray>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

namespace Bench {

class XServer {
public:
    ~XServer() {
        if (m_server.state() != QProcess::NotRunning) {
            m_server.terminate();
            if (!m_server.waitForFinished(5000))
                m_server.kill();
            m_server.waitForFinished(5000);
        }
    }

    // Starts Xvfb on the first free display (-displayfd); returns its name, empty on failure.
    QString start() {
        m_server.start(QStringLiteral("Xvfb"),
                       {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                        QStringLiteral("0"), QStringLiteral("1280x1024x24"), QStringLiteral("-nolisten"),
                        QStringLiteral("tcp")});
        if (!m_server.waitForStarted(10000))
            return {};
        QByteArray printed;
        const double deadline = wallNow() + 20;
        while (!printed.contains('\n') && wallNow() < deadline && m_server.state() == QProcess::Running) {
            m_server.waitForReadyRead(50);
            printed += m_server.readAllStandardOutput();
        }
        return printed.contains('\n') ? QLatin1Char(':') + QString::fromLatin1(printed.trimmed()) : QString();
    }

private:
    QProcess m_server;
};

// Runs this program again with arguments, its window on a private Xvfb (xcb) and its output passed through, and
// returns the run's exit code (1 when it could not run or crashed). *started is false, and nothing runs, when no X
// server could be had.
inline int rerunOnPrivateXvfb(const QStringList &arguments, bool *started) {
    XServer x;
    const QString display = QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty() ? QString() : x.start();
    *started = !display.isEmpty();
    if (!*started)
        return 1;
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), display);
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    child.start(QCoreApplication::applicationFilePath(), arguments);
    if (!child.waitForStarted(10000) || !child.waitForFinished(-1))
        return 1;
    return child.exitStatus() == QProcess::NormalExit ? child.exitCode() : 1;
}

} // namespace Bench
