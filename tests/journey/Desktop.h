// A private X server and the tools that act on it as a user does: xdotool moves the mouse, clicks and types, xclip
// reads the clipboard, import takes pictures of the screen, tesseract reads a line of text off the screen.
#pragma once

#include <QImage>
#include <QList>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QString>
#include <QStringList>

#include <atomic>
#include <memory>
#include <optional>
#include <thread>

// A top-level window on the server as xdotool reports it. Without a window manager there is no frame: the
// geometry's origin is the origin of the window's client area.
struct XWindow {
    QString id;
    QString title;
    QRect geometry;
};

class Desktop;

// Pings a window as a desktop does to see whether it is alive (_NET_WM_PING, which the program sends back to the
// root window), on a thread of its own: every intervalMs from start() to stop(), each ping waiting at most answerMs
// for its answer.
class WindowPinger {
public:
    WindowPinger(const Desktop &desktop, const XWindow &window, int intervalMs, int answerMs);
    ~WindowPinger(); // stops
    WindowPinger(const WindowPinger &) = delete;
    WindowPinger &operator=(const WindowPinger &) = delete;

    // False when the server cannot be reached.
    bool start();
    void stop();
    int sent() const { return m_sent; }
    // The pings without an answer within answerMs, by their number (from 1).
    QList<int> unanswered() const { return m_unanswered; }

private:
    void run();

    QByteArray m_display;
    quint32 m_window;
    int m_intervalMs;
    int m_answerMs;
    struct Connection;
    std::unique_ptr<Connection> m_connection;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    int m_sent = 0; // read once stop() has joined the thread
    QList<int> m_unanswered;
};

class Desktop {
public:
    Desktop() = default;
    ~Desktop(); // stops the server
    Desktop(const Desktop &) = delete;
    Desktop &operator=(const Desktop &) = delete;

    // Starts Xvfb on a display number it picks itself (-displayfd), so that parallel runs never collide.
    bool start(QString *error);
    QString display() const { return m_display; }

    // The environment a program needs to show its windows on this server.
    QProcessEnvironment programEnvironment(QProcessEnvironment base) const;

    // Runs one of the X tools against this server and returns what it printed; nullopt when it failed or hung.
    std::optional<QByteArray> tool(const QString &program, const QStringList &arguments, int timeoutMs = 10000) const;

    // Every mapped top-level window: the program's windows, its dialogs and its popups.
    QList<XWindow> visibleWindows() const;
    // Waits until a mapped window with exactly this title is there and has its real size (Qt also maps a tiny
    // client-leader window with the application's title).
    std::optional<XWindow> waitForWindow(const QString &title, int timeoutMs) const;
    bool waitForWindowGone(const QString &id, int timeoutMs) const;

    void click(QPoint screenPoint) const;
    // Keys go to the window that has the input focus. A window takes it when the program has handled the click
    // or the showing that gives it, which may be after xdotool returns: typing waits for it, so that no key is lost.
    bool waitForFocus(const XWindow &window, int timeoutMs = 10000) const;
    bool type(const XWindow &window, const QString &text) const;
    bool key(const XWindow &window, const QString &keys) const; // xdotool key names: "ctrl+a ctrl+c", "Return"

    // The text on the clipboard; empty when nobody holds one.
    QString clipboard() const;
    QImage screenshot() const;
    bool saveScreenshot(const QString &path) const;
    // Reads one line of text from an area of the screen (dark text on a light background).
    QString readLine(const QRect &screenArea) const;

    // Asks the window to close, as a window manager does when the user clicks the close button of the title bar.
    bool requestClose(const XWindow &window) const;

private:
    QProcess m_server;
    QString m_display;
};
