// tallowin-cli: its start-up to the probe on the wire, and its own turn-around per uploaded line. The box's end is a
// pseudo-terminal played here, so the clock sees exactly when bytes reach the box and when the box answers.
#include "tools/boxsim/Pty.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace {

constexpr int StartRuns = 20;
constexpr int UploadLines = 2000;
const QByteArray Banner = "\r\nPIC programmer box firmware 5.01\r\n\r\r";

double now() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

pid_t spawn(const QString &program, const QStringList &args) {
    std::vector<QByteArray> storage;
    storage.push_back(QFile::encodeName(program));
    for (const QString &arg : args)
        storage.push_back(arg.toLocal8Bit());
    std::vector<char *> argv;
    for (QByteArray &arg : storage)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    // Its output is not part of the figures.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// Reads from the box's end until the bytes read hold what; false after timeoutMs.
bool readUntil(int fd, const QByteArray &what, QByteArray &seen, int timeoutMs) {
    const double end = now() + timeoutMs / 1000.0;
    while (!seen.contains(what)) {
        const int left = int((end - now()) * 1000);
        if (left <= 0)
            return false;
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, left) <= 0)
            continue;
        char buffer[4096];
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0)
            return false;
        seen.append(buffer, n);
    }
    return true;
}

void writeAll(int fd, const QByteArray &bytes) {
    qsizetype at = 0;
    while (at < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + at, size_t(bytes.size() - at));
        if (n > 0)
            at += n;
    }
}

double percentile(std::vector<double> values, double p) {
    std::sort(values.begin(), values.end());
    return values.at(std::min(values.size() - 1, size_t(p * double(values.size()))));
}

// CPU time the process has had so far, every thread included, in nanoseconds (the scheduler's own account).
double cpuNs(pid_t pid) {
    double total = 0;
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile stat(tasks.filePath(task + QStringLiteral("/schedstat")));
        if (stat.open(QIODevice::ReadOnly))
            total += stat.readAll().split(' ').value(0).toDouble();
    }
    return total;
}

bool startUp(const QString &cli) {
    std::vector<double> ms;
    for (int run = 0; run < StartRuns; ++run) {
        Pty pty;
        if (!pty.open())
            return false;
        const double start = now();
        const pid_t pid = spawn(cli, {"--port", pty.slavePath(), "--family", "p14", "id"});
        QByteArray seen;
        const bool probed = pid > 0 && readUntil(pty.masterFd(), "*\n", seen, 5000);
        const double took = now() - start;
        if (pid > 0) {
            // No banner comes, so the program gives up by itself after its watchdog.
            int status = 0;
            ::waitpid(pid, &status, 0);
        }
        if (!probed)
            return false;
        ms.push_back(took * 1000);
    }
    std::printf("  start-up to the probe on the wire: median %.1f ms, fastest %.1f ms, slowest %.1f ms "
                "(%d runs; goal < 50 ms)\n",
                percentile(ms, 0.5), percentile(ms, 0), percentile(ms, 1), StartRuns);
    return true;
}

bool perLine(const QString &cli, const QTemporaryDir &dir) {
    const QString path = dir.filePath("bench.hex");
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QList<QByteArray> lines;
    for (int i = 0; i < UploadLines; ++i) {
        lines << ":10" + QByteArray::number(0x10000 + (i * 16) % 0x10000, 16).right(4).toUpper() +
                     "00FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF00";
        file.write(lines.last() + "\r\n");
    }
    file.close();

    Pty pty;
    if (!pty.open())
        return false;
    const int fd = pty.masterFd();
    // The lines stand for any file: the Intel HEX check is not what is measured here.
    const pid_t pid = spawn(cli, {"--port", pty.slavePath(), "--family", "p14", "--no-check", "program", path});
    if (pid <= 0)
        return false;
    QByteArray seen;
    bool ok = readUntil(fd, "*\n", seen, 5000);
    if (ok)
        writeAll(fd, Banner);
    seen.clear();
    // The announcement ends with two zero bytes; then the box gives its first ready mark.
    if (ok)
        ok = readUntil(fd, QByteArray(2, '\0'), seen, 5000);
    std::vector<double> us;
    us.reserve(UploadLines);
    const double streamStart = now();
    const double cpuBefore = cpuNs(pid);
    for (int i = 0; ok && i < UploadLines; ++i) {
        seen.clear();
        const double sent = now();
        writeAll(fd, "~");
        ok = readUntil(fd, "\n", seen, 5000);
        us.push_back((now() - sent) * 1e6);
    }
    const double stream = now() - streamStart;
    const double cpuAfter = cpuNs(pid);
    // The end marker follows the last line without a ready mark of its own.
    if (ok)
        ok = readUntil(fd, "~", seen, 5000);
    if (ok) {
        writeAll(fd, "\r\nstored temp.hex\r\n");
        seen.clear();
        ok = readUntil(fd, "program temp.hex\n", seen, 5000);
        writeAll(fd, "p14 program temp.hex\r\nOK\r\n\r\r");
    }
    int status = 0;
    if (!ok) {
        std::printf("  the upload stopped after %d lines; last bytes: %s\n", int(us.size()),
                    seen.right(40).toHex(' ').constData());
        ::kill(pid, SIGKILL);
    }
    ::waitpid(pid, &status, 0);
    if (!ok || us.empty())
        return false;
    double sum = 0;
    for (const double v : us)
        sum += v;
    std::printf("  upload turn-around per line (ready mark out to the whole next line in, pseudo-terminal both "
                "ways included): mean %.1f us, median %.1f us, 99th percentile %.1f us (%d lines in %.0f ms)\n",
                sum / double(us.size()), percentile(us, 0.5), percentile(us, 0.99), UploadLines, stream * 1000);
    std::printf("  the program's own CPU time per uploaded line: %.1f us (goal < 50 us)\n",
                (cpuAfter - cpuBefore) / 1000.0 / UploadLines);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        std::printf("  the upload run ended with status %d\n", WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    return true;
}

} // namespace

int main(int argc, char *argv[]) {
    QCoreApplication app(argc, argv);
    const QString cli = QCoreApplication::applicationDirPath() + QStringLiteral("/../cli/tallowin-cli");
    if (!QFile::exists(cli)) {
        std::printf("  %s is not built\n", qPrintable(cli));
        return 1;
    }
    QTemporaryDir dir;
    if (!startUp(cli)) {
        std::printf("  start-up run failed\n");
        return 1;
    }
    if (!perLine(cli, dir)) {
        std::printf("  upload run failed\n");
        return 1;
    }
    return 0;
}
