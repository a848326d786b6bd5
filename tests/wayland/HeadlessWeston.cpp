// A private headless weston for the wayland tests, and its screenshooter.
#include "HeadlessWeston.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

namespace {

// Both limits are counted in polls: 20000 / 20 gives 1000 tries at starting. Time spent inside the
// calls is not counted, so the real wait can be a little longer.
constexpr int StartTimeoutMs = 20000;
constexpr int StopTimeoutMs = 5000;
constexpr int PollMs = 20;

void pause(int msecs) {
    // The nanosecond field must stay below one second, so msecs must be under 1000; 20 ms gives
    // 20000000.
    const timespec pause{0, long(msecs) * 1000000L};
    nanosleep(&pause, nullptr);
}

// Connects for real instead of looking for the file, because a socket file can exist before anyone
// listens on it.
bool socketAccepts(const QByteArray &path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    // Zeroed, and filled with one byte less than its size, so the path always ends in a null byte.
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.constData(), sizeof address.sun_path - 1);
    const bool accepted = ::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0;
    ::close(fd);
    return accepted;
}

} // namespace

// Also cleans up after a start() that failed halfway, as stop() looks at the process and the
// folder separately.
HeadlessWeston::~HeadlessWeston() {
    stop();
}

bool HeadlessWeston::start(QString *error) {
    const QString weston = QStandardPaths::findExecutable(QStringLiteral("weston"));
    if (weston.isEmpty()) {
        *error = QStringLiteral("weston is not installed: the wayland test needs it (Debian package weston; "
                                "scripts/install-deps.sh installs it)");
        return false;
    }
    // mkdtemp makes the folder with mode 0700, as the Wayland libraries demand of XDG_RUNTIME_DIR.
    QByteArray folder = QFile::encodeName(QDir::tempPath()) + "/tallowin-wayland-XXXXXX";
    // mkdtemp replaces the X's in place, so from here on folder holds the real name.
    if (!mkdtemp(folder.data())) {
        *error = QStringLiteral("no runtime folder for weston: %1").arg(QString::fromLocal8Bit(strerror(errno)));
        return false;
    }
    // Recorded before the fork, so stop() removes the folder even if weston never runs.
    m_runtimeDir = QFile::decodeName(folder);
    m_socketName = QStringLiteral("tallowin-test-%1").arg(getpid());

    const QByteArray program = QFile::encodeName(weston);
    const QList<QByteArray> arguments{program, "--backend=headless-backend.so",
                                      // The screenshooter hangs with the GL renderer.
                                      "--use-pixman", "--socket=" + m_socketName.toUtf8(),
                                      "--width=" + QByteArray::number(Width), "--height=" + QByteArray::number(Height),
                                      // The screenshooter's protocol is offered only to debugging sessions.
                                      "--debug",
                                      // Nobody's weston.ini, and no screen lock while a test runs.
                                      "--no-config", "--idle-time=0"};
    const QByteArray logPath = folder + "/weston.log";
    // Taken before the fork so the child can compare it with its own parent.
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid < 0) {
        *error = QStringLiteral("cannot start weston: %1").arg(QString::fromLocal8Bit(strerror(errno)));
        return false;
    }
    if (pid == 0) {
        // weston goes when the test goes, even when the test crashes.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        // If the test died before prctl took effect, no signal would come any more; a changed
        // parent tells the child so.
        if (getppid() != parent)
            _exit(1);
        const int log = ::open(logPath.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (log >= 0) {
            dup2(log, STDOUT_FILENO);
            dup2(log, STDERR_FILENO);
        }
        // These changes touch only the child's environment. With the display variables gone,
        // weston cannot see the session the test was started from.
        setenv("XDG_RUNTIME_DIR", folder.constData(), 1);
        unsetenv("WAYLAND_DISPLAY");
        unsetenv("WAYLAND_SOCKET");
        unsetenv("DISPLAY");
        std::vector<char *> argv;
        for (const QByteArray &argument : arguments)
            argv.push_back(const_cast<char *>(argument.constData()));
        // execv finds the end of the arguments by this null pointer.
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        // Reached only if execv failed. _exit skips the exit handlers and buffers copied from the
        // test, and waitForSocket() then reports status 127.
        _exit(127);
    }
    m_pid = pid;
    return waitForSocket(error);
}

bool HeadlessWeston::waitForSocket(QString *error) {
    const QByteArray socketPath = QFile::encodeName(m_runtimeDir + QLatin1Char('/') + m_socketName);
    for (int waited = 0; waited < StartTimeoutMs; waited += PollMs) {
        int status = 0;
        // Checked on each round, so a weston that fails at once is reported with its log instead
        // of after the full wait. The call has reaped the process, so m_pid is reset and stop()
        // cannot signal a number that may belong to another process by then. A death by signal is
        // given as 128 plus its number, 143 for SIGTERM.
        if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_pid = -1;
            *error = QStringLiteral("weston ended before it accepted clients (exit status %1):\n%2")
                         .arg(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status))
                         .arg(log());
            return false;
        }
        if (socketAccepts(socketPath))
            return true;
        pause(PollMs);
    }
    *error = QStringLiteral("weston did not open its socket within %1 s:\n%2").arg(StartTimeoutMs / 1000).arg(log());
    return false;
}

void HeadlessWeston::stop() {
    if (m_pid > 0) {
        kill(m_pid, SIGTERM);
        int status = 0;
        int waited = 0;
        // 0 means weston is still running. After five seconds it is killed, and the blocking wait
        // then collects it so no zombie remains.
        while (waitpid(m_pid, &status, WNOHANG) == 0) {
            if (waited >= StopTimeoutMs) {
                kill(m_pid, SIGKILL);
                waitpid(m_pid, &status, 0);
                break;
            }
            pause(PollMs);
            waited += PollMs;
        }
        m_pid = -1;
    }
    // Only after the process is gone, since weston keeps its socket and log in this folder.
    // Clearing the name makes a second stop() do nothing.
    if (!m_runtimeDir.isEmpty()) {
        QDir(m_runtimeDir).removeRecursively();
        m_runtimeDir.clear();
    }
}

// Must be called before the application object is created, because Qt picks its platform plugin at
// that point.
void HeadlessWeston::exportEnvironment() const {
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_runtimeDir));
    qputenv("WAYLAND_DISPLAY", m_socketName.toUtf8());
    // The Wayland client library would prefer this variable to WAYLAND_DISPLAY.
    qunsetenv("WAYLAND_SOCKET");
    qputenv("QT_QPA_PLATFORM", "wayland");
}

// Gives an empty text if the file cannot be read. It has to be called before stop(), which removes
// the log with the folder.
QString HeadlessWeston::log() const {
    QFile file(m_runtimeDir + QStringLiteral("/weston.log"));
    return file.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(file.readAll()) : QString();
}

bool HeadlessWeston::screenshot(const QString &path, QString *error) const {
    // The screenshooter names its file after the time, in the folder it runs in: give it an empty one.
    const QString folder = m_runtimeDir + QStringLiteral("/screenshot");
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    QProcess shooter;
    shooter.setWorkingDirectory(folder);
    // The program inherits this process's environment, so exportEnvironment() must have run for it
    // to find the private weston.
    shooter.start(QStringLiteral("weston-screenshooter"), QStringList());
    // The first test fails both when the program cannot start and when it takes over ten seconds;
    // kill() below is for the second case.
    if (!shooter.waitForFinished(10000) || shooter.exitStatus() != QProcess::NormalExit || shooter.exitCode() != 0) {
        shooter.kill();
        shooter.waitForFinished();
        *error = QStringLiteral("weston-screenshooter failed: %1 %2")
                     .arg(shooter.errorString(), QString::fromLocal8Bit(shooter.readAllStandardError()));
        return false;
    }
    const QStringList taken = QDir(folder).entryList({QStringLiteral("*.png")}, QDir::Files);
    // The folder started out empty, so exactly one picture must be this one.
    if (taken.size() != 1) {
        *error = QStringLiteral("weston-screenshooter left %1 pictures").arg(taken.size());
        return false;
    }
    // QFile::copy() does not overwrite, so a picture from an earlier run has to go first.
    QFile::remove(path);
    if (!QFile::copy(folder + QLatin1Char('/') + taken.first(), path)) {
        *error = QStringLiteral("cannot write %1").arg(path);
        return false;
    }
    return true;
}
