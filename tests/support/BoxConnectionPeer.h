// The inside of a BoxConnection, for tests and benchmarks that truly need it: the lamp set by hand, the reply
// countdown, the probe's watchdog and what came back before the banner, the port's receive hold, a wait for the
// prompt. Product code asks the connection's state.
#pragma once

#include "box/BoxConnection.h"
#include "box/Exchange.h"
#include "box/StoredFile.h"
#include "serial/SerialPort.h"

#include <QtCore/qtestsupport_core.h>

struct BoxConnectionPeer {
    // The port is open (whatever the probe says).
    static bool isOpen(const BoxConnection &c) { return c.m_port->isActive(); }
    // The port is open, the box answered its probe and the watchdog has run out.
    static bool connected(const BoxConnection &c) {
        return c.m_port->isActive() && c.m_rules.bannerSeen() && !c.m_probeWatchdog.isActive();
    }
    static bool bannerSeen(const BoxConnection &c) { return c.m_rules.bannerSeen(); }
    // The probe's watchdog runs.
    static bool probing(const BoxConnection &c) { return c.m_probeWatchdog.isActive(); }
    // What came back after the last open before the banner (kept out of the console).
    static QByteArray probeAnswer(const BoxConnection &c) { return c.m_probeAnswer; }
    static bool probeAnsweredAsUpload(const BoxConnection &c) { return c.probeAnsweredAsUpload(); }
    static const ExchangeState &exchangeState(const BoxConnection &c) { return c.m_exchange->state(); }
    // The local file the user chose and what the box holds of it.
    static const StoredFile &storedFile(const BoxConnection &c) { return *c.m_storedFile; }
    static bool replyCountdownRunning(const BoxConnection &c) { return c.m_exchange->countdownRunning(); }
    static void lightLamp(BoxConnection &c) { c.m_exchange->lightLamp(); }
    static void clearLamp(BoxConnection &c) { c.m_exchange->clearLamp(); }
    // How the port delivers received data while the line streams (see SerialPort::setReceiveHold()).
    static void setReceiveHold(BoxConnection &c, bool allowed) { c.m_port->setReceiveHold(allowed); }
    // Waits for the box's prompt (the lamp goes dark) up to msecs, dispatching events.
    static bool waitForPrompt(BoxConnection &c, int msecs) {
        return QTest::qWaitFor([&] { return !c.m_exchange->busy(); }, msecs);
    }
};
