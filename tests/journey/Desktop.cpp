// The private X server and the user's tools on it.
#include "Desktop.h"

#include <QColorSpace>
#include <QDeadlineTimer>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstring>

#include <poll.h>

namespace {

// Runs an Xvfb server as a child process and acts on it from outside, as a user or a window
// manager would. start() has to succeed first: it sets m_display, which the tools get through
// their environment and the XCB code connects to directly. Mouse, keys, clipboard and screen go
// through short-lived command-line programs run by tool(), and the waiting methods repeat such
// runs until the state is right or time is up. Closing and pinging a window are client messages
// sent over XCB, the pings from a connection and thread of their own.
constexpr int PollMs = 50;

// Costs one round trip to the server. The 0 for only_if_exists makes the server create a name it
// does not know yet, so XCB_ATOM_NONE comes back only when there was no reply. The reply is
// malloc'ed by XCB and belongs to the caller; free() accepts the null one.
xcb_atom_t internAtom(xcb_connection_t *connection, const char *name) {
    const xcb_intern_atom_cookie_t cookie = xcb_intern_atom(connection, 0, uint16_t(std::strlen(name)), name);
    xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(connection, cookie, nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    free(reply);
    return atom;
}

} // namespace

// Asks first and kills only after five seconds, because a server that ends on SIGTERM removes its
// lock file and socket, while a killed one leaves them behind.
Desktop::~Desktop() {
    if (m_server.state() != QProcess::NotRunning) {
        m_server.terminate();
        if (!m_server.waitForFinished(5000)) {
            m_server.kill();
            m_server.waitForFinished(5000);
        }
    }
}

bool Desktop::start(QString *error) {
    // -displayfd makes the server take the first free display number and print it once it accepts clients.
    m_server.setProgram(QStringLiteral("Xvfb"));
    // Descriptor 1 is standard output, which the loop below reads. Every tool run is a client that
    // comes and goes, and -noreset keeps the server from resetting itself when the last one
    // disconnects.
    m_server.setArguments({QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                           QStringLiteral("0"), QStringLiteral("1280x1024x24"), QStringLiteral("-nolisten"),
                           QStringLiteral("tcp"), QStringLiteral("-noreset")});
    // Only the display number may arrive on standard output; the server's messages stay apart and
    // are used for the error text.
    m_server.setProcessChannelMode(QProcess::SeparateChannels);
    m_server.start();
    if (!m_server.waitForStarted(10000)) {
        *error =
            QStringLiteral("Xvfb does not start (%1); scripts/install-deps.sh installs it").arg(m_server.errorString());
        return false;
    }
    // The number can arrive in pieces, so only the newline says that it is complete: "9" followed
    // by "9\n" becomes ":99".
    QByteArray printed;
    const QDeadlineTimer deadline(20000);
    while (!printed.contains('\n')) {
        // Tested on each turn, so a server that exits at once is reported within about one PollMs,
        // not after the full 20 seconds. One that is merely silent is still running here and is
        // stopped by the destructor.
        if (deadline.hasExpired() || m_server.state() == QProcess::NotRunning) {
            *error = QStringLiteral("Xvfb did not report its display: ") +
                     QString::fromLocal8Bit(m_server.readAllStandardError());
            return false;
        }
        m_server.waitForReadyRead(PollMs);
        printed += m_server.readAllStandardOutput();
    }
    m_display = QLatin1Char(':') + QString::fromLatin1(printed.trimmed());
    return true;
}

// Works on its own copy of base. Without the two removals a program could pick the Wayland session
// of the person running the tests, or use the credentials file of that session's X server.
QProcessEnvironment Desktop::programEnvironment(QProcessEnvironment base) const {
    base.insert(QStringLiteral("DISPLAY"), m_display);
    base.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    base.remove(QStringLiteral("WAYLAND_DISPLAY"));
    base.remove(QStringLiteral("XAUTHORITY"));
    return base;
}

// Starting and finishing each get the full timeoutMs, so a call can last about twice that. Success
// means exit code 0, and then even empty output is a value; callers that only test the optional
// rely on this.
std::optional<QByteArray> Desktop::tool(const QString &program, const QStringList &arguments, int timeoutMs) const {
    QProcess process;
    process.setProcessEnvironment(programEnvironment(QProcessEnvironment::systemEnvironment()));
    process.start(program, arguments);
    if (!process.waitForStarted(timeoutMs))
        return std::nullopt;
    if (!process.waitForFinished(timeoutMs)) {
        // The short wait after the kill collects the child, so that the QProcess is not destroyed
        // while it still runs.
        process.kill();
        process.waitForFinished(1000);
        return std::nullopt;
    }
    // The exit status comes first, since the exit code means nothing after a crash.
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return std::nullopt;
    return process.readAllStandardOutput();
}

QList<XWindow> Desktop::visibleWindows() const {
    // One xdotool run reports geometry and title of the same set of windows: all geometries, then all titles.
    const std::optional<QByteArray> out =
        tool(QStringLiteral("xdotool"),
             {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--class"), QStringLiteral("."),
              QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), QStringLiteral("%@"),
              QStringLiteral("getwindowname"), QStringLiteral("%@")});
    QList<XWindow> windows;
    if (!out)
        return windows;
    const QStringList lines = QString::fromUtf8(*out).split(QLatin1Char('\n'));
    int at = 0;
    // Collects one window across its lines: WINDOW= starts it afresh and SCREEN=, the last line of
    // a block, stores it. The position is set before the size, and setWidth() and setHeight()
    // leave the top left corner where it is.
    XWindow window;
    for (; at < lines.size(); ++at) {
        const QString &line = lines.at(at);
        const QString value = line.section(QLatin1Char('='), 1);
        if (line.startsWith(QLatin1String("WINDOW=")))
            window = {value, QString(), QRect()};
        else if (line.startsWith(QLatin1String("X=")))
            window.geometry.moveLeft(value.toInt());
        else if (line.startsWith(QLatin1String("Y=")))
            window.geometry.moveTop(value.toInt());
        else if (line.startsWith(QLatin1String("WIDTH=")))
            window.geometry.setWidth(value.toInt());
        else if (line.startsWith(QLatin1String("HEIGHT=")))
            window.geometry.setHeight(value.toInt());
        else if (line.startsWith(QLatin1String("SCREEN=")))
            windows.append(window);
        else
            break;
    }
    for (XWindow &w : windows)
        w.title = lines.value(at++);
    return windows;
}

// Looks before it checks the deadline, so even a timeout of 0 gets one try. A failed xdotool run
// gives an empty list and simply counts as a try without a match.
std::optional<XWindow> Desktop::waitForWindow(const QString &title, int timeoutMs) const {
    const QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        for (const XWindow &window : visibleWindows()) {
            if (window.title == title && window.geometry.width() > 10 && window.geometry.height() > 10)
                return window;
        }
        if (deadline.hasExpired())
            return std::nullopt;
        QTest::qWait(PollMs);
    }
}

bool Desktop::waitForWindowGone(const QString &id, int timeoutMs) const {
    return QTest::qWaitFor(
        [&] {
            const QList<XWindow> windows = visibleWindows();
            return std::none_of(windows.begin(), windows.end(), [&](const XWindow &w) { return w.id == id; });
        },
        timeoutMs);
}

void Desktop::click(QPoint screenPoint) const {
    // The pointer leaves for the corner of the screen after each click: resting on a control it would bring up a
    // tooltip, a window of its own that takes the next click if that lands on it.
    tool(QStringLiteral("xdotool"),
         {QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(screenPoint.x()),
          QString::number(screenPoint.y()), QStringLiteral("click"), QStringLiteral("1"), QStringLiteral("mousemove"),
          QStringLiteral("--sync"), QStringLiteral("0"), QStringLiteral("0")});
}

bool Desktop::waitForFocus(const XWindow &window, int timeoutMs) const {
    QByteArray focus;
    const QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        // Both ids are the decimal text that xdotool prints, so they compare as strings once the
        // newline is trimmed. A failed run becomes an empty id, which matches no window and leads
        // to another try.
        focus = tool(QStringLiteral("xdotool"), {QStringLiteral("getwindowfocus")}).value_or(QByteArray()).trimmed();
        if (focus == window.id.toLatin1())
            return true;
        if (deadline.hasExpired()) {
            qWarning("The focus stays on window %s, not on \"%s\" (%s)", focus.constData(), qPrintable(window.title),
                     qPrintable(window.id));
            return false;
        }
        QTest::qWait(PollMs);
    }
}

// Nothing is typed unless the window has the focus. The 20 ms delay applies to each character and
// counts against the ten seconds of tool(): 100 characters take about 2 seconds.
bool Desktop::type(const XWindow &window, const QString &text) const {
    return waitForFocus(window) && tool(QStringLiteral("xdotool"), {QStringLiteral("type"), QStringLiteral("--delay"),
                                                                    QStringLiteral("20"), text});
}

bool Desktop::key(const XWindow &window, const QString &keys) const {
    QStringList arguments{QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("30")};
    // Each key combination becomes an argument of its own, so "ctrl+a ctrl+c" is pressed in order
    // by a single xdotool run. Skipping empty parts lets doubled spaces pass.
    arguments += keys.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    return waitForFocus(window) && tool(QStringLiteral("xdotool"), arguments);
}

// Reading a selection needs an answer from the program that owns it, so this may have to wait. The
// limit is shorter than the default because callers poll. A failed read gives the same empty
// string as an empty clipboard.
QString Desktop::clipboard() const {
    const std::optional<QByteArray> out =
        tool(QStringLiteral("xclip"), {QStringLiteral("-o"), QStringLiteral("-selection"), QStringLiteral("clipboard")},
             3000);
    return out ? QString::fromUtf8(*out) : QString();
}

QImage Desktop::screenshot() const {
    const std::optional<QByteArray> png =
        tool(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"), QStringLiteral("png:-")});
    return png ? QImage::fromData(*png, "PNG") : QImage();
}

bool Desktop::saveScreenshot(const QString &path) const {
    const QImage shot = screenshot();
    return !shot.isNull() && shot.save(path);
}

QString Desktop::readLine(const QRect &screenArea) const {
    const QImage shot = screenshot();
    if (shot.isNull())
        return QString();
    // Screen fonts are small for OCR: three times the size, in grey, reads reliably.
    QImage area = shot.copy(screenArea)
                      .convertToFormat(QImage::Format_Grayscale8)
                      .scaled(screenArea.size() * 3, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    area.setColorSpace(QColorSpace()); // the screen's RGB profile does not belong in a grey image
    // Removed with its picture on return, so it has to live until tesseract has finished, which
    // tool() waits for.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("line.png"));
    if (!area.save(path))
        return QString();
    const std::optional<QByteArray> text =
        tool(QStringLiteral("tesseract"), {path, QStringLiteral("-"), QStringLiteral("--psm"), QStringLiteral("7")});
    // Page mode 7 treats the picture as a single line of text; simplified() then drops the
    // trailing line end and folds runs of white space into one space.
    return text ? QString::fromUtf8(*text).simplified() : QString();
}

// True means that the server took the message, not that the window closed: the program may ask
// something first or refuse. Callers wait for the window to go.
bool Desktop::requestClose(const XWindow &window) const {
    xcb_connection_t *connection = xcb_connect(m_display.toLatin1().constData(), nullptr);
    if (xcb_connection_has_error(connection)) {
        // xcb_connect() returns an object even when it fails, and that too must be released.
        xcb_disconnect(connection);
        return false;
    }
    xcb_client_message_event_t event;
    std::memset(&event, 0, sizeof event);
    // A WM_PROTOCOLS message: format 32 makes the data five 32-bit words, the first naming the
    // protocol and the second the time. The memset leaves the other three at zero.
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window.id.toUInt();
    event.type = internAtom(connection, "WM_PROTOCOLS");
    event.data.data32[0] = internAtom(connection, "WM_DELETE_WINDOW");
    event.data.data32[1] = XCB_CURRENT_TIME;
    // With an empty event mask the server delivers the event to the client that created the
    // window, so the program gets it without having selected anything.
    xcb_send_event(connection, 0, event.window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char *>(&event));
    // A round trip before leaving: the server has then handled the message, not dropped it with the connection.
    xcb_get_input_focus_reply_t *focus =
        xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr);
    const bool sent = focus != nullptr;
    free(focus);
    xcb_disconnect(connection);
    return sent;
}

struct WindowPinger::Connection {
    xcb_connection_t *xcb = nullptr;
    xcb_window_t root = 0;
    xcb_atom_t protocols = 0;
    xcb_atom_t ping = 0;
    ~Connection() {
        if (xcb)
            xcb_disconnect(xcb);
    }
};

WindowPinger::WindowPinger(const Desktop &desktop, const XWindow &window, int intervalMs, int answerMs)
    : m_display(desktop.display().toLatin1()), m_window(window.id.toUInt()), m_intervalMs(intervalMs),
      m_answerMs(answerMs) {}

// The thread uses m_connection and the other members, so it has to be joined before they are
// destroyed; destroying a std::thread that is still joinable would end the process.
WindowPinger::~WindowPinger() {
    stop();
}

bool WindowPinger::start() {
    m_connection = std::make_unique<Connection>();
    Connection &c = *m_connection;
    c.xcb = xcb_connect(m_display.constData(), nullptr);
    if (xcb_connection_has_error(c.xcb))
        return false;
    c.root = xcb_setup_roots_iterator(xcb_get_setup(c.xcb)).data->root;
    c.protocols = internAtom(c.xcb, "WM_PROTOCOLS");
    c.ping = internAtom(c.xcb, "_NET_WM_PING");
    // The answer goes to the root window, for whoever selected structure (or, by other toolkits, substructure)
    // events there, as a window manager does.
    const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(c.xcb, c.root, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(c.xcb);
    // Started last, because run() uses the connection and its atoms without a lock. The event mask
    // was requested earlier on the same connection, so it is in force before the first ping.
    m_thread = std::thread([this] { run(); });
    return true;
}

// run() does not look at m_stop while it waits for an answer, so this can block for up to about
// answerMs, and the last ping still gets its full time. A second call finds nothing to join, which
// lets the destructor follow an explicit stop().
void WindowPinger::stop() {
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
}

void WindowPinger::run() {
    using Clock = std::chrono::steady_clock;
    Connection &c = *m_connection;
    const int fd = xcb_get_file_descriptor(c.xcb);
    while (!m_stop) {
        const Clock::time_point sentAt = Clock::now();
        const quint32 number = quint32(++m_sent);
        xcb_client_message_event_t event;
        std::memset(&event, 0, sizeof event);
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = m_window;
        event.type = c.protocols;
        event.data.data32[0] = c.ping;
        event.data.data32[1] = number; // the timestamp field: it tells the answers apart
        event.data.data32[2] = m_window;
        xcb_send_event(c.xcb, 0, m_window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char *>(&event));
        xcb_flush(c.xcb);

        bool answered = false;
        const Clock::time_point due = sentAt + std::chrono::milliseconds(m_answerMs);
        while (!answered && Clock::now() < due) {
            // Empties XCB's queue before sleeping: events already read from the socket would not
            // wake poll(). The mask on the root window also brings events about other windows, and
            // these are freed unread.
            while (xcb_generic_event_t *got = xcb_poll_for_event(c.xcb)) {
                // The server sets the top bit on events that come from a send request, so an
                // answer arrives as 161 and is 33, XCB_CLIENT_MESSAGE, only after masking.
                if ((got->response_type & 0x7f) == XCB_CLIENT_MESSAGE) {
                    const auto *message = reinterpret_cast<xcb_client_message_event_t *>(got);
                    // The number must match as well: an answer to ping 4 that arrives during ping
                    // 5 does not count for 5, and 4 stays listed as unanswered.
                    answered = answered || (message->window == c.root && message->data.data32[0] == c.ping &&
                                            message->data.data32[1] == number);
                }
                free(got);
            }
            if (answered)
                break;
            // Sleeps until data arrives, for 50 ms at most: 400 ms left gives 50, 30 left gives
            // 30, and a deadline just passed gives 0, where a negative value would make poll()
            // wait forever.
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(due - Clock::now()).count();
            pollfd p{fd, POLLIN, 0};
            ::poll(&p, 1, int(std::clamp<long long>(left, 0, 50)));
        }
        if (!answered)
            m_unanswered.append(int(number));
        // Counted from the sending, not from the answer: with 250 ms between pings, an answer
        // after 40 ms leaves a pause of 210. After an unanswered ping that waited 1000 ms the next
        // one follows at once. The pause is slept in 10 ms steps so that stop() is noticed
        // quickly.
        const Clock::time_point next = sentAt + std::chrono::milliseconds(m_intervalMs);
        while (!m_stop && Clock::now() < next)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}
