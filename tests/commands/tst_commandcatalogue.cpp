// Tests of the command lines, byte for byte: the button lines, Vpp, the lines that name a file and the listing line.
#include "commands/CommandCatalogue.h"

#include <QTest>

// Checks the text that the catalogue functions build by comparing it with literal strings, in Qt
// Test's table style: a slot ending in _data fills named columns, and the slot of the same name
// then runs once per row and fetches them by those names. inputs() turns a row's family, mode and
// device into LineInputs, which go to commandLine(), vppLine() or fileCommandLine(). The last slot
// has no table; it builds lines for combinations of the inputs and checks their words against
// commandWords(). The metatype declarations let the three enums be column types and have to come
// before the first addColumn that uses them.
Q_DECLARE_METATYPE(Family)
Q_DECLARE_METATYPE(VoltageMode)
Q_DECLARE_METATYPE(FamilyControl)

namespace {
// Dialog options as the dialogs hold them.
enum EraseButton { EraseFlash, EraseId, EraseConfig, EraseEeprom, EraseRow };
// Stands for an empty optional from commandLine(). The rows that expect no line spell out the same
// text, so a change here has to be made in them too.
const QString NoLine = QStringLiteral("<no line>");

// The mode goes in as the word voltageModeWord() gives, the device exactly as passed. The erase
// option and the oscillator suffix keep their defaults; buttonLine() sets them afterwards, while
// the Vpp and file tests leave them alone.
LineInputs inputs(Family family, VoltageMode mode, const QString &device = QString()) {
    LineInputs in;
    in.family = family;
    in.voltageWord = voltageModeWord(mode);
    in.deviceName = device;
    return in;
}
} // namespace

// Keeps no members, so no slot depends on what another one left behind. Qt Test finds the slots
// through the meta object, which is why Q_OBJECT and the moc include at the end of the file are
// needed.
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
    void commandWordsCoverEveryLine();
};

// Every row has to stream nine values in the order and with the types of these columns. The three
// lambdas below do that and fill in the columns that do not matter for their kind of command.
void TestCommandCatalogue::buttonLine_data() {
    QTest::addColumn<FamilyControl>("command");
    QTest::addColumn<Family>("family");
    QTest::addColumn<VoltageMode>("mode");
    QTest::addColumn<QString>("device");
    // An int, because eraseOption() is called with a plain number. A streamed value must have the
    // column's exact type, hence the int(EraseFlash) casts below.
    QTest::addColumn<int>("eraseButton");
    QTest::addColumn<QString>("rowText");
    QTest::addColumn<bool>("osccalWrite");
    QTest::addColumn<QString>("osccalValue");
    QTest::addColumn<QString>("line");

    // Sets the flash erase option and an oscillator read for every command, so these rows also
    // show that such a command takes nothing from them: id on p12 still ends in "id", with no
    // "flash" after it.
    const auto row = [](const char *name, FamilyControl command, Family family, VoltageMode mode, const char *device,
                        const char *line) {
        QTest::newRow(name) << command << family << mode << QString::fromUtf8(device) << int(EraseFlash)
                            << QStringLiteral("0") << false << QStringLiteral("0") << QString::fromUtf8(line);
    };
    // The device stays a null string, and the row text is passed whichever option is chosen, so
    // "erase flash" with row text "0" must not show the 0.
    const auto erase = [](const char *name, Family family, VoltageMode mode, int option, const char *rowText,
                          const char *line) {
        QTest::newRow(name) << FamilyControl::Erase << family << mode << QString() << option
                            << QString::fromUtf8(rowText) << false << QStringLiteral("0") << QString::fromUtf8(line);
    };
    // Passes the value for reads as well as writes, so that a row can show a read leaving it out.
    const auto osccal = [](const char *name, Family family, VoltageMode mode, const char *device, bool write,
                           const char *value, const char *line) {
        QTest::newRow(name) << FamilyControl::Osccal << family << mode << QString::fromUtf8(device) << int(EraseFlash)
                            << QStringLiteral("0") << write << QString::fromUtf8(value) << QString::fromUtf8(line);
    };
    using C = FamilyControl;
    using F = Family;
    using M = VoltageMode;

    // The example lines.
    row("id, p12, device", C::Id, F::p12, M::None, "PIC12F508", "p12 select PIC12F508 id");
    // An empty device is neither refused nor replaced. The blank on each side of the name stays,
    // which gives two in a row.
    row("id, p12, no device yet", C::Id, F::p12, M::None, "", "p12 select  id");
    // Two blanks before the word are part of the expected text here, and so they are without a
    // mode ("n16  dump"). Erase, osccal and the file commands have one, so the spacing cannot be
    // unified without failing rows.
    row("blank, p14, lvp", C::Blank, F::p14, M::Lvp, "", "p14 lvp  blank");
    row("dump, n16, none", C::Dump, F::n16, M::None, "", "n16  dump");
    row("exec, p24, hvp", C::Exec, F::p24, M::Hvp, "", "p24 hvp  exec");
    row("boot, p32", C::Boot, F::p32, M::None, "", "p32  boot");
    // The device is set, yet the line ends at "select": this command leaves the name out.
    row("select, p12", C::Select, F::p12, M::None, "PIC12F508", "p12 select");
    // Loader drops the selected mode and has a single blank, unlike exec or blank.
    row("loader, p16, hvp", C::Loader, F::p16, M::Hvp, "", "p16 loader");
    erase("erase flash, p14, hvp", F::p14, M::Hvp, EraseFlash, "0", "p14 hvp erase flash");
    // For the row option the typed number takes the place of the area word: EraseRow with "12"
    // gives "erase 12".
    erase("erase row 12, p14, none", F::p14, M::None, EraseRow, "12", "p14 erase 12");
    // Erase on p16 leaves out the mode, while on p14 it carries it. The hvp row further down shows
    // the same for p16.
    erase("erase eeprom, p16, lvp", F::p16, M::Lvp, EraseEeprom, "0", "p16 erase eeprom");
    osccal("osccal read, p12", F::p12, M::None, "PIC10F200", false, "0", "p12 select PIC10F200 osccal");
    // A write appends a blank and the value to the read form: "p14 lvp osccal" becomes "p14 lvp
    // osccal 3FF".
    osccal("osccal write 3FF, p14, lvp", F::p14, M::Lvp, "", true, "3FF", "p14 lvp osccal 3FF");

    // Edge cases.
    row("blank, p12, empty device", C::Blank, F::p12, M::Lvp, "", "p12 select  blank");
    row("config, p14, none", C::Config, F::p14, M::None, "", "p14  config");
    row("config, p14, hvp", C::Config, F::p14, M::Hvp, "", "p14 hvp  config");
    row("flash, n14, lvp", C::Flash, F::n14, M::Lvp, "", "n14 lvp  flash");
    row("data, p16, none", C::Data, F::p16, M::None, "", "p16  data");
    // A mode still selected from another family must not reach a p32 line, so the text equals that
    // of the row with no mode.
    row("boot, p32 with lvp left selected", C::Boot, F::p32, M::Lvp, "", "p32  boot");
    row("help, p32 with lvp left selected", C::Help, F::p32, M::Lvp, "", "p32 help");
    row("help, p24", C::Help, F::p24, M::None, "", "p24 help");
    row("select, p14, hvp", C::Select, F::p14, M::Hvp, "", "p14 select");
    row("loader, p12 names no device", C::Loader, F::p12, M::None, "PIC12F508", "p12 loader");
    // The name is not trimmed: its own blanks add to the two of the line, leaving two on each
    // side.
    row("device typed with blanks", C::Id, F::p12, M::None, " PIC16F54 ", "p12 select  PIC16F54  id");
    erase("erase, p16, hvp carries no mode", F::p16, M::Hvp, EraseFlash, "0", "p16 erase flash");
    erase("erase id, p14, lvp", F::p14, M::Lvp, EraseId, "0", "p14 lvp erase id");
    erase("erase config, p16", F::p16, M::None, EraseConfig, "0", "p16 erase config");
    // With nothing typed the line is still built and keeps its trailing blank. The comparison is
    // exact, so trimming the result would fail this row and the empty oscillator value below.
    erase("erase row with empty box", F::p14, M::None, EraseRow, "", "p14 erase ");
    osccal("osccal write with empty box", F::p14, M::None, "", true, "", "p14 osccal ");
    osccal("osccal read ignores the box", F::p14, M::Hvp, "", false, "3FF", "p14 hvp osccal");
    // On p12 the device selection stands where other families have a mode, so the Lvp passed here
    // does not show.
    osccal("osccal write, p12", F::p12, M::Lvp, "PIC12F508", true, "20", "p12 select PIC12F508 osccal 20");

    // Families without a line.
    for (const Family family : {F::p12, F::n14, F::n16, F::p24, F::p32})
        erase(qPrintable(QStringLiteral("erase, %1").arg(familyInfo(family).prefix)), family, M::None, EraseFlash, "0",
              "<no line>");
    // Leaves out p12 and p14, whose osccal lines are tested above, as the loop before leaves out
    // p14 and p16 for erase. A family that gains a line has to leave its list.
    for (const Family family : {F::n14, F::p16, F::n16, F::p24, F::p32})
        osccal(qPrintable(QStringLiteral("osccal, %1").arg(familyInfo(family).prefix)), family, M::None, "", false, "0",
               "<no line>");

    // Pasted text with line breaks never makes a second command.
    row("pasted device", C::Dump, F::p12, M::None, "PIC12F508\r\np14 erase flash", "p12 select PIC12F508 dump");
    erase("pasted row", F::p14, M::None, EraseRow, "12\n13", "p14 erase 12");
    // A lone carriage return ends the value just as a line feed does.
    osccal("pasted oscillator value", F::p14, M::None, "", true, "3FF\rx", "p14 osccal 3FF");
    // The cut applies to the device before the line is put together. Cutting the finished line
    // instead would lose " osccal" after the name.
    osccal("pasted device, osccal", F::p12, M::None, "PIC10F200\n", false, "0", "p12 select PIC10F200 osccal");
}

// Follows the path from dialog state to line: look up the command, fill the inputs, turn the
// option number and the typed texts into their parts of the line, then build it.
void TestCommandCatalogue::buttonLine() {
    QFETCH(FamilyControl, command);
    QFETCH(Family, family);
    QFETCH(VoltageMode, mode);
    QFETCH(QString, device);
    QFETCH(int, eraseButton);
    QFETCH(QString, rowText);
    QFETCH(bool, osccalWrite);
    QFETCH(QString, osccalValue);
    QFETCH(QString, line);

    const CommandInfo *info = findCommand(command);
    // Ends the row here when there is no entry, before the pointer is dereferenced below.
    QVERIFY(info);
    LineInputs in = inputs(family, mode, device);
    in.eraseOption = eraseOption(eraseButton, rowText);
    in.osccalSuffix = osccalSuffix(osccalWrite, osccalValue);

    const std::optional<QString> built = commandLine(*info, in);
    // Mapping the empty optional to NoLine keeps "no line" apart from a line that is an empty
    // string.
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
    // Vpp leaves out the mode even on p14, where erase and the file commands carry it.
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
    // The leading :: is needed because the slot of the same name hides the free function inside
    // the class. The listing and single line tests need it for the same reason.
    QCOMPARE(::vppLine(inputs(family, mode, device)), line);
}

void TestCommandCatalogue::fileLine_data() {
    QTest::addColumn<Family>("family");
    QTest::addColumn<VoltageMode>("mode");
    QTest::addColumn<QString>("device");
    QTest::addColumn<QString>("word");
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QString>("line");

    // One blank follows the mode here, against two in button lines such as "p14 lvp  blank".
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
    // The device selection is there and the Hvp is not, as in the p12 button lines.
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
    // The name is cut at the first break and the rest is dropped, so "b.hex" appears nowhere in
    // the line.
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

// listingLine() takes nothing but the family, so there are no mode or device columns; p12 gets the
// bare prefix too.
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
    // A break at the very start leaves an empty string; the text after it does not move up.
    QTest::newRow("line break first") << "\np16 id"
                                      << "";
    // Blanks at the ends and doubled ones stay, which the rows with a typed device or an empty box
    // rely on.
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
    QTest::addColumn<FamilyControl>("command");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("hint");
    QTest::addColumn<bool>("asksDevice");

    QTest::newRow("id") << FamilyControl::Id << "id"
                        << "Display device identification." << true;
    QTest::newRow("erase") << FamilyControl::Erase << "erase"
                           << "Erase EEPROM, flash, id or flash at row for n rows." << true;
    QTest::newRow("blank") << FamilyControl::Blank << "blank"
                           << "Blank device (disable protection and bulk erase)." << true;
    QTest::newRow("dump") << FamilyControl::Dump << "dump"
                          << "Dump device content (INHX32 format)." << true;
    QTest::newRow("flash") << FamilyControl::Flash << "flash"
                           << "Display all or n words of program flash content from address." << true;
    QTest::newRow("config") << FamilyControl::Config << "config"
                            << "Display device configuration." << true;
    QTest::newRow("exec") << FamilyControl::Exec << "exec"
                          << "Display all or n words of executive flash content from address." << true;
    QTest::newRow("boot") << FamilyControl::Boot << "boot"
                          << "Display all or n words of boot flash content from address." << true;
    QTest::newRow("data") << FamilyControl::Data << "data"
                          << "Display data EEPROM content." << true;
    QTest::newRow("osccal") << FamilyControl::Osccal << "osccal"
                            << "Display oscillator calibration." << true;
    // asksDevice is false for loader, select and help, whose p12 lines do without a device name.
    QTest::newRow("loader") << FamilyControl::Loader << "loader"
                            << "Output boot loader configuration." << false;
    // The null QString marks a hint whose wording is not fixed here. An empty literal would not
    // do, since it is not null and would be compared as text.
    QTest::newRow("select") << FamilyControl::Select << "select" << QString() << false;
    QTest::newRow("help") << FamilyControl::Help << "help" << QString() << false;
}

void TestCommandCatalogue::catalogue() {
    QFETCH(FamilyControl, command);
    QFETCH(QString, caption);
    QFETCH(QString, hint);
    QFETCH(bool, asksDevice);

    const CommandInfo *info = findCommand(command);
    QVERIFY(info);
    // Makes sure the lookup returned the entry of the command asked for, not just some entry.
    QCOMPARE(info->command, command);
    QCOMPARE(QString::fromLatin1(info->caption), caption);
    if (hint.isNull())
        QVERIFY(qstrlen(info->hint) > 0); // our own wording; it must be there
    else
        QCOMPARE(QString::fromLatin1(info->hint), hint);
    QCOMPARE(info->asksDevice, asksDevice);
    // The commands outside the catalogue have no entry.
    for (const FamilyControl other : {FamilyControl::Program, FamilyControl::FileChoice, FamilyControl::ModeLvp})
        QVERIFY(!findCommand(other));
}

// The command line tells the box's own words from the names a reply repeats by commandWords(): every word of every
// line the rules build, for every family, mode and option, is in it, except the family prefix, "select" with the
// device, and what the user gave (values, rows, file names).
void TestCommandCatalogue::commandWordsCoverEveryLine() {
    // Used by index below: device, erase row, oscillator value, file name. None contains a blank,
    // so each survives the split as one word and can be recognised again.
    const QStringList given{"PIC12F508", "12", "3FF", "blink.hex"};
    QStringList lines;
    for (const FamilyInfo &family : families()) {
        for (const VoltageMode mode : {VoltageMode::None, VoltageMode::Lvp, VoltageMode::Hvp}) {
            LineInputs in;
            in.family = family.family;
            in.voltageWord = voltageModeWord(mode);
            in.deviceName = given.at(0);
            // 0 to 4 are the values of EraseButton, EraseFlash to EraseRow. A further option needs
            // a higher bound, or its word goes unchecked.
            for (int option = 0; option < 5; ++option) {
                in.eraseOption = eraseOption(option, given.at(1));
                for (const bool write : {false, true}) {
                    in.osccalSuffix = osccalSuffix(write, given.at(2));
                    // Every command is built for every option and suffix, also where it ignores
                    // them, so lines repeat without harm. A command with no line for the family
                    // adds an empty string, which has no words to check.
                    for (const CommandInfo &command : commandCatalogue())
                        lines << commandLine(command, in).value_or(QString());
                }
            }
            // Stands outside the option loops because the Vpp, listing and file lines do not vary
            // with the erase option or the oscillator suffix.
            lines << ::vppLine(in) << ::listingLine(in.family);
            for (const char *word : {"program", "verify", "view"})
                lines << fileCommandLine(in, QString::fromLatin1(word), given.at(3));
        }
    }
    for (const QString &line : std::as_const(lines)) {
        // Skipping empty parts matters because of the doubled blanks: "p14 lvp  blank" has to give
        // p14, lvp and blank, with no empty word that would fail the lookup.
        const QStringList words = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        // Starts at 1 to pass over the family prefix. Everything after it has to be in
        // commandWords() or be one of the given values, so the mode words and "select" must be
        // listed as well. The first word that is not ends the test and prints its line.
        for (qsizetype i = 1; i < words.size(); ++i)
            QVERIFY2(commandWords().contains(words.at(i)) || given.contains(words.at(i)), qPrintable(line));
    }
}

// Runs the slots without creating an application object, which suffices as long as the tested
// functions just build strings. Code needing an event loop would need another main macro.
QTEST_APPLESS_MAIN(TestCommandCatalogue)
#include "tst_commandcatalogue.moc"
