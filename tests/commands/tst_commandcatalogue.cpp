// Tests of the command lines, byte for byte: the button lines, Vpp, the lines that name a file and the listing line.
#include "commands/CommandCatalogue.h"

#include <QTest>

Q_DECLARE_METATYPE(Family)
Q_DECLARE_METATYPE(VoltageMode)

namespace {
// Dialog options as the dialogs hold them.
enum EraseButton { EraseFlash, EraseId, EraseConfig, EraseEeprom, EraseRow };
const QString NoLine = QStringLiteral("<no line>");

LineInputs inputs(Family family, VoltageMode mode, const QString &device = QString()) {
    LineInputs in;
    in.family = family;
    in.voltageWord = voltageModeWord(mode);
    in.deviceName = device;
    return in;
}
} // namespace

class TestCommandCatalogue : public QObject {
    Q_OBJECT
private slots:
    void buttonLine_data();
    void buttonLine();
    void vppLine_data();
    void vppLine();
    void fileLine_data();
    void fileLine();
    void listingLine_data();
    void listingLine();
    void singleLine_data();
    void singleLine();
    void catalogue_data();
    void catalogue();
};

void TestCommandCatalogue::buttonLine_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<Family>("family");
    QTest::addColumn<VoltageMode>("mode");
    QTest::addColumn<QString>("device");
    QTest::addColumn<int>("eraseButton");
    QTest::addColumn<QString>("rowText");
    QTest::addColumn<bool>("osccalWrite");
    QTest::addColumn<QString>("osccalValue");
    QTest::addColumn<QString>("line");

    const auto row = [](const char *name, const char *button, Family family, VoltageMode mode, const char *device,
                        const char *line) {
        QTest::newRow(name) << QString::fromLatin1(button) << family << mode << QString::fromUtf8(device)
                            << int(EraseFlash) << QStringLiteral("0") << false << QStringLiteral("0")
                            << QString::fromUtf8(line);
    };
    const auto erase = [](const char *name, Family family, VoltageMode mode, int option, const char *rowText,
                          const char *line) {
        QTest::newRow(name) << QStringLiteral("BtnErase") << family << mode << QString() << option
                            << QString::fromUtf8(rowText) << false << QStringLiteral("0") << QString::fromUtf8(line);
    };
    const auto osccal = [](const char *name, Family family, VoltageMode mode, const char *device, bool write,
                           const char *value, const char *line) {
        QTest::newRow(name) << QStringLiteral("BtnOsccal") << family << mode << QString::fromUtf8(device)
                            << int(EraseFlash) << QStringLiteral("0") << write << QString::fromUtf8(value)
                            << QString::fromUtf8(line);
    };
    using F = Family;
    using M = VoltageMode;

    // The example lines.
    row("id, p12, device", "BtnID", F::p12, M::None, "PIC12F508", "p12 select PIC12F508 id");
    row("id, p12, no device yet", "BtnID", F::p12, M::None, "", "p12 select  id");
    row("blank, p14, lvp", "BtnBlank", F::p14, M::Lvp, "", "p14 lvp  blank");
    row("dump, n16, none", "BtnDump", F::n16, M::None, "", "n16  dump");
    row("exec, p24, hvp", "BtnExec", F::p24, M::Hvp, "", "p24 hvp  exec");
    row("boot, p32", "BtnBoot", F::p32, M::None, "", "p32  boot");
    row("select, p12", "BtnSelect", F::p12, M::None, "PIC12F508", "p12 select");
    row("loader, p16, hvp", "BtnLoader", F::p16, M::Hvp, "", "p16 loader");
    erase("erase flash, p14, hvp", F::p14, M::Hvp, EraseFlash, "0", "p14 hvp erase flash");
    erase("erase row 12, p14, none", F::p14, M::None, EraseRow, "12", "p14 erase 12");
    erase("erase eeprom, p16, lvp", F::p16, M::Lvp, EraseEeprom, "0", "p16 erase eeprom");
    osccal("osccal read, p12", F::p12, M::None, "PIC10F200", false, "0", "p12 select PIC10F200 osccal");
    osccal("osccal write 3FF, p14, lvp", F::p14, M::Lvp, "", true, "3FF", "p14 lvp osccal 3FF");

    // Edge cases.
    row("blank, p12, empty device", "BtnBlank", F::p12, M::Lvp, "", "p12 select  blank");
    row("config, p14, none", "BtnConfig", F::p14, M::None, "", "p14  config");
    row("config, p14, hvp", "BtnConfig", F::p14, M::Hvp, "", "p14 hvp  config");
    row("flash, n14, lvp", "BtnFlash", F::n14, M::Lvp, "", "n14 lvp  flash");
    row("data, p16, none", "BtnData", F::p16, M::None, "", "p16  data");
    row("boot, p32 with lvp left selected", "BtnBoot", F::p32, M::Lvp, "", "p32  boot");
    row("help, p32 with lvp left selected", "BtnHelp", F::p32, M::Lvp, "", "p32 help");
    row("help, p24", "BtnHelp", F::p24, M::None, "", "p24 help");
    row("select, p14, hvp", "BtnSelect", F::p14, M::Hvp, "", "p14 select");
    row("loader, p12 names no device", "BtnLoader", F::p12, M::None, "PIC12F508", "p12 loader");
    row("device typed with blanks", "BtnID", F::p12, M::None, " PIC16F54 ", "p12 select  PIC16F54  id");
    erase("erase, p16, hvp carries no mode", F::p16, M::Hvp, EraseFlash, "0", "p16 erase flash");
    erase("erase id, p14, lvp", F::p14, M::Lvp, EraseId, "0", "p14 lvp erase id");
    erase("erase config, p16", F::p16, M::None, EraseConfig, "0", "p16 erase config");
    erase("erase row with empty box", F::p14, M::None, EraseRow, "", "p14 erase ");
    osccal("osccal write with empty box", F::p14, M::None, "", true, "", "p14 osccal ");
    osccal("osccal read ignores the box", F::p14, M::Hvp, "", false, "3FF", "p14 hvp osccal");
    osccal("osccal write, p12", F::p12, M::Lvp, "PIC12F508", true, "20", "p12 select PIC12F508 osccal 20");

    // Families without a line.
    for (const Family family : {F::p12, F::n14, F::n16, F::p24, F::p32})
        erase(qPrintable(QStringLiteral("erase, %1").arg(familyInfo(family).prefix)), family, M::None, EraseFlash, "0",
              "<no line>");
    for (const Family family : {F::n14, F::p16, F::n16, F::p24, F::p32})
        osccal(qPrintable(QStringLiteral("osccal, %1").arg(familyInfo(family).prefix)), family, M::None, "", false, "0",
               "<no line>");

    // Pasted text with line breaks never makes a second command.
    row("pasted device", "BtnDump", F::p12, M::None, "PIC12F508\r\np14 erase flash", "p12 select PIC12F508 dump");
    erase("pasted row", F::p14, M::None, EraseRow, "12\n13", "p14 erase 12");
    osccal("pasted oscillator value", F::p14, M::None, "", true, "3FF\rx", "p14 osccal 3FF");
    osccal("pasted device, osccal", F::p12, M::None, "PIC10F200\n", false, "0", "p12 select PIC10F200 osccal");
}

void TestCommandCatalogue::buttonLine() {
    QFETCH(QString, button);
    QFETCH(Family, family);
    QFETCH(VoltageMode, mode);
    QFETCH(QString, device);
    QFETCH(int, eraseButton);
    QFETCH(QString, rowText);
    QFETCH(bool, osccalWrite);
    QFETCH(QString, osccalValue);
    QFETCH(QString, line);

    const CommandInfo *command = findCommand(button);
    QVERIFY(command);
    LineInputs in = inputs(family, mode, device);
    in.eraseOption = eraseOption(eraseButton, rowText);
    in.osccalSuffix = osccalSuffix(osccalWrite, osccalValue);

    const std::optional<QString> built = commandLine(*command, in);
    QCOMPARE(built.value_or(NoLine), line);
}

void TestCommandCatalogue::vppLine_data() {
    QTest::addColumn<Family>("family");
    QTest::addColumn<VoltageMode>("mode");
    QTest::addColumn<QString>("device");
    QTest::addColumn<QString>("line");

    QTest::newRow("p12 names the device") << Family::p12 << VoltageMode::None << "PIC16F54"
                                          << "p12 select PIC16F54 vpp";
    QTest::newRow("p12 without device") << Family::p12 << VoltageMode::None << ""
                                        << "p12 select  vpp";
    QTest::newRow("n14") << Family::n14 << VoltageMode::None << ""
                         << "n14 vpp";
    QTest::newRow("p14 with hvp carries no mode") << Family::p14 << VoltageMode::Hvp << ""
                                                  << "p14 vpp";
    QTest::newRow("p32") << Family::p32 << VoltageMode::Lvp << ""
                         << "p32 vpp";
    QTest::newRow("pasted device") << Family::p12 << VoltageMode::None << "PIC16F54\nid"
                                   << "p12 select PIC16F54 vpp";
}

void TestCommandCatalogue::vppLine() {
    QFETCH(Family, family);
    QFETCH(VoltageMode, mode);
    QFETCH(QString, device);
    QFETCH(QString, line);
    QCOMPARE(::vppLine(inputs(family, mode, device)), line);
}

void TestCommandCatalogue::fileLine_data() {
    QTest::addColumn<Family>("family");
    QTest::addColumn<VoltageMode>("mode");
    QTest::addColumn<QString>("device");
    QTest::addColumn<QString>("word");
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QString>("line");

    QTest::newRow("p14, lvp") << Family::p14 << VoltageMode::Lvp << ""
                              << "program"
                              << "temp.hex"
                              << "p14 lvp program temp.hex";
    QTest::newRow("p14, none") << Family::p14 << VoltageMode::None << ""
                               << "program"
                               << "temp.hex"
                               << "p14 program temp.hex";
    QTest::newRow("p32 carries no mode") << Family::p32 << VoltageMode::Lvp << ""
                                         << "verify"
                                         << "temp.hex"
                                         << "p32 verify temp.hex";
    QTest::newRow("p12 names the device") << Family::p12 << VoltageMode::Hvp << "PIC12F508"
                                          << "view"
                                          << "temp.hex"
                                          << "p12 select PIC12F508 view temp.hex";
    QTest::newRow("file on the box") << Family::p14 << VoltageMode::Lvp << ""
                                     << "program"
                                     << "blink.hex"
                                     << "p14 lvp program blink.hex";
    QTest::newRow("p16, hvp, verify") << Family::p16 << VoltageMode::Hvp << ""
                                      << "verify"
                                      << "temp.hex"
                                      << "p16 hvp verify temp.hex";
    QTest::newRow("n14, view") << Family::n14 << VoltageMode::None << ""
                               << "view"
                               << "a.hex"
                               << "n14 view a.hex";
    QTest::newRow("p24, hvp") << Family::p24 << VoltageMode::Hvp << ""
                              << "program"
                              << "a.hex"
                              << "p24 hvp program a.hex";
    QTest::newRow("pasted file name") << Family::n16 << VoltageMode::None << ""
                                      << "program"
                                      << "a.hex\r\nb.hex"
                                      << "n16 program a.hex";
}

void TestCommandCatalogue::fileLine() {
    QFETCH(Family, family);
    QFETCH(VoltageMode, mode);
    QFETCH(QString, device);
    QFETCH(QString, word);
    QFETCH(QString, fileName);
    QFETCH(QString, line);
    QCOMPARE(fileCommandLine(inputs(family, mode, device), word, fileName), line);
}

void TestCommandCatalogue::listingLine_data() {
    QTest::addColumn<Family>("family");
    QTest::addColumn<QString>("line");
    QTest::newRow("p12 names no device") << Family::p12 << "p12 file";
    QTest::newRow("p14") << Family::p14 << "p14 file";
    QTest::newRow("p32") << Family::p32 << "p32 file";
}

void TestCommandCatalogue::listingLine() {
    QFETCH(Family, family);
    QFETCH(QString, line);
    QCOMPARE(::listingLine(family), line);
}

void TestCommandCatalogue::singleLine_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("line");
    QTest::newRow("one line") << "p16 id"
                              << "p16 id";
    QTest::newRow("cut at LF") << "p16 id\np16 erase flash"
                               << "p16 id";
    QTest::newRow("cut at CR") << "p16 id\rx"
                               << "p16 id";
    QTest::newRow("line break first") << "\np16 id"
                                      << "";
    QTest::newRow("blanks kept") << " a  b "
                                 << " a  b ";
    QTest::newRow("empty") << ""
                           << "";
}

void TestCommandCatalogue::singleLine() {
    QFETCH(QString, text);
    QFETCH(QString, line);
    QCOMPARE(::singleLine(text), line);
}

void TestCommandCatalogue::catalogue_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("hint");
    QTest::addColumn<bool>("asksDevice");

    QTest::newRow("BtnID") << "BtnID"
                           << "id"
                           << "Display device identification." << true;
    QTest::newRow("BtnErase") << "BtnErase"
                              << "erase"
                              << "Erase EEPROM, flash, id or flash at row for n rows." << true;
    QTest::newRow("BtnBlank") << "BtnBlank"
                              << "blank"
                              << "Blank device (disable protection and bulk erase)." << true;
    QTest::newRow("BtnDump") << "BtnDump"
                             << "dump"
                             << "Dump device content (INHX32 format)." << true;
    QTest::newRow("BtnFlash") << "BtnFlash"
                              << "flash"
                              << "Display all or n words of program flash content from address." << true;
    QTest::newRow("BtnConfig") << "BtnConfig"
                               << "config"
                               << "Display device configuration." << true;
    QTest::newRow("BtnExec") << "BtnExec"
                             << "exec"
                             << "Display all or n words of executive flash content from address." << true;
    QTest::newRow("BtnBoot") << "BtnBoot"
                             << "boot"
                             << "Display all or n words of boot flash content from address." << true;
    QTest::newRow("BtnData") << "BtnData"
                             << "data"
                             << "Display data EEPROM content." << true;
    QTest::newRow("BtnOsccal") << "BtnOsccal"
                               << "osccal"
                               << "Display oscillator calibration." << true;
    QTest::newRow("BtnLoader") << "BtnLoader"
                               << "loader"
                               << "Output boot loader configuration." << false;
    QTest::newRow("BtnSelect") << "BtnSelect"
                               << "select" << QString() << false;
    QTest::newRow("BtnHelp") << "BtnHelp"
                             << "help" << QString() << false;
}

void TestCommandCatalogue::catalogue() {
    QFETCH(QString, button);
    QFETCH(QString, caption);
    QFETCH(QString, hint);
    QFETCH(bool, asksDevice);

    const CommandInfo *command = findCommand(button);
    QVERIFY(command);
    QCOMPARE(QString::fromLatin1(command->caption), caption);
    if (hint.isNull())
        QVERIFY(qstrlen(command->hint) > 0); // our own wording; it must be there
    else
        QCOMPARE(QString::fromLatin1(command->hint), hint);
    QCOMPARE(command->asksDevice, asksDevice);
    QVERIFY(!findCommand(QStringLiteral("BtnNone")));
}

QTEST_APPLESS_MAIN(TestCommandCatalogue)
#include "tst_commandcatalogue.moc"
