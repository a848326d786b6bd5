// The option table feeds the parser, --help and the manual page: an option added to the table is parsed and shows in
// both texts; --help's entries sit beside their names and wrap; the manual page's entry heads keep roff's forms; the
// page the build writes is the table's.
#include "cli/CliHelp.h"
#include "cli/CliOptions.h"
#include "support/TestPaths.h"

#include <QFile>
#include <QTest>

// Needed for the CliOption columns of the two data tables, which pass through QVariant.
Q_DECLARE_METATYPE(CliOption)

namespace {

// Fills the setter field of options that are only rendered as text. An empty string means no
// error, as with the setter in the first test.
QString setNothing(CliOptionsGiven &, const QString &, const std::optional<QString> &) {
    return QString();
}

// An option without a value: no value name, and 0 as shortName when there is no short form. The
// fixed "Text." is the manual text that manHead() looks for.
CliOption flag(const char *name, char shortName, const char *help) {
    return {name, shortName, nullptr, CliValue::None, help, "Text.", setNothing};
}

CliOption valued(const char *name, char shortName, const char *valueName, CliValue value, const char *help) {
    return {name, shortName, valueName, value, help, "Text.", setNothing};
}

// Gives an empty string when the file cannot be opened, so a caller that must tell the two apart
// has to check.
QString readText(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// The entries --help shows for options: the text between the header and the commands.
QString helpEntries(const QList<CliOption> &options) {
    // Cuts the entries out by length: both texts are the same apart from the entries, which go in
    // just before the blank line above "Commands:". If an entry makes the text 39 characters
    // longer, the 39 characters from there on are that entry.
    const QString without = cliUsage({});
    const qsizetype at = without.indexOf(QLatin1String("\n\nCommands:")) + 1;
    const QString with = cliUsage(options);
    return with.mid(at, with.size() - without.size());
}

} // namespace

// The tests pass their own option lists to the parser and the two text makers, then compare the
// exact text. Only builtPageIsTheTables() needs files from the build.
class TestCliOptions : public QObject {
    Q_OBJECT

private slots:
    void addedOptionIsParsedAndShown() {
        // A copy, so the program's own table stays as it is; the last check of this test depends
        // on that.
        QList<CliOption> options = cliOptions();
        options.append({"--example", 'x', "LEVEL", CliValue::Plain, "how far the example goes",
                        "How far the example goes.",
                        [](CliOptionsGiven &given, const QString &, const std::optional<QString> &value) {
                            // Reading *value without a test relies on the parser calling this
                            // setter only with a value present. logPath just serves as a place
                            // where the result can be seen.
                            given.plan.logPath = *value;
                            return QString();
                        }});

        // The new option is appended, so it must follow --version, the table's last entry.
        QVERIFY(cliUsage(options).contains(QLatin1String("  -V, --version           print the version\n"
                                                         "  -x, --example LEVEL     how far the example goes\n")));

        const QString page = cliManPage(readText(sourceDir() + QStringLiteral("/docs/tallowin-cli.1.in")), options);
        // As the last entry it must be followed directly by the next section heading.
        QVERIFY(page.contains(QLatin1String(".TP\n.BR \\-x \", \" \\-\\-example \" \\fILEVEL\"\n"
                                            "How far the example goes.\n.SH COMMANDS\n")));
        // Its value is one that a next argument starting with "-" is not taken for.
        QVERIFY(page.contains(QLatin1String("is not taken as the value of\n.BR \\-\\-port ,\n")));
        QVERIFY(page.contains(QLatin1String(".B \\-\\-log\nor\n.B \\-\\-example\n(\\fB\\-\\-port \\-f p14\\fR")));

        // The separate, short glued and "=" forms must give the same result. --list-ports and -h
        // complete the command line without a port or family.
        for (const QStringList &args : {QStringList{"--example", "deep", "--list-ports"},
                                        QStringList{"-xdeep", "--list-ports"}, QStringList{"--example=deep", "-h"}}) {
            const CliParseResult parsed = parseCli(args, options);
            QCOMPARE(parsed.error, QString());
            QCOMPARE(parsed.plan.logPath, QStringLiteral("deep"));
        }
        QCOMPARE(parseCli({"--example", "-q"}, options).error,
                 QStringLiteral("--example needs a value, not the option -q (a value that starts with \"-\" is given "
                                "as --example=VALUE)"));
        // Without a second argument the parser uses the built-in table, which must not know the
        // added option.
        QCOMPARE(parseCli({"--example", "deep"}).error, QStringLiteral("unknown option --example"));
    }

    void helpEntry_data() {
        QTest::addColumn<CliOption>("option");
        QTest::addColumn<QString>("entry");
        // Help text starts after 26 characters. "--raw" has 6 blanks in place of a short name,
        // then 5 characters, then 15 blanks.
        const QString column(26, u' ');
        QTest::newRow("flag") << flag("--raw", 0, "pass the bytes") << "      --raw               pass the bytes\n";
        QTest::newRow("short flag") << flag("--quiet", 'q', "fewer") << "  -q, --quiet             fewer\n";
        // Two blanks between head and text still fit at 24 characters; a longer head has the text on the next line.
        QTest::newRow("head of 24") << valued("--probe-timeout", 0, "MS", CliValue::Any, "how long")
                                    << "      --probe-timeout MS  how long\n";
        // 25 characters plus two blanks make 27, one too many for the 26 before the text.
        QTest::newRow("head of 25") << valued("--probe-timeouts", 0, "MS", CliValue::Any, "how long")
                                    << "      --probe-timeouts MS\n" + column + "how long\n";
        // The brackets count towards the head, which comes to 34 characters, so the text moves
        // down.
        QTest::newRow("optional value") << valued("--wait-for-adapter", 0, "SECONDS", CliValue::OptionalNumber, "wait")
                                        << "      --wait-for-adapter [SECONDS]\n" + column + "wait\n";
        // 90 columns beside the names: 18 words of four letters fill 89, a 19th goes on the next line.
        static const QByteArray words = QByteArray("word ").repeated(30).trimmed();
        // 18 of the 30 words fill the first line, leaving 12. The words are static because the
        // option is given a pointer to them and is read only after this function has returned.
        QTest::newRow("wrapped") << valued("--port", 'p', "NAME", CliValue::Plain, words.constData())
                                 << "  -p, --port NAME         " + QStringList(18, QStringLiteral("word")).join(u' ') +
                                        "\n" + column + QStringList(12, QStringLiteral("word")).join(u' ') + "\n";
    }

    void helpEntry() {
        QFETCH(CliOption, option);
        QFETCH(QString, entry);
        QCOMPARE(helpEntries({option}), entry);
    }

    // The heads the hand-written page had, one of each form.
    void manHead_data() {
        // In roff, .B sets its arguments in bold and .BR alternates bold and roman, so the quoted
        // parts are the roman ones. Each hyphen is written \\- to print as a minus sign.
        QTest::addColumn<CliOption>("option");
        QTest::addColumn<QString>("head");
        QTest::newRow("flag") << flag("--watch", 0, "") << ".B \\-\\-watch";
        QTest::newRow("short flag") << flag("--quiet", 'q', "") << ".BR \\-q \", \" \\-\\-quiet";
        QTest::newRow("value") << valued("--baud", 0, "RATE", CliValue::Plain, "") << ".BR \\-\\-baud \" \\fIRATE\"";
        QTest::newRow("short, value") << valued("--port", 'p', "NAME", CliValue::Plain, "")
                                      << ".BR \\-p \", \" \\-\\-port \" \\fINAME\"";
        QTest::newRow("optional value") << valued("--wait-for-adapter", 0, "SECONDS", CliValue::OptionalNumber, "")
                                        << ".BR \\-\\-wait\\-for\\-adapter \" [\\fISECONDS\\fR]\"";
    }

    void manHead() {
        QFETCH(CliOption, option);
        QFETCH(QString, head);
        // A minimal template: the marker is a roff comment line, which the entry replaces.
        // Matching from .TP to the next heading shows that nothing else follows the entry.
        const QString page = cliManPage(QStringLiteral(".SH OPTIONS\n.\\\" <options>\n.SH COMMANDS\n"), {option});
        QVERIFY2(page.contains(QStringLiteral(".TP\n") + head + QStringLiteral("\nText.\n.SH COMMANDS\n")),
                 qPrintable(page));
    }

    void pageWithoutMarkerIsRefused() {
        // An empty result is the sign of refusal; QString() compares equal to any empty string.
        QCOMPARE(cliManPage(QStringLiteral(".SH OPTIONS\n.SH COMMANDS\n")), QString());
    }

    void builtPageIsTheTables() {
        const QString docs = binaryDir() + QStringLiteral("/docs/");
        const QString pageTemplate = readText(docs + QStringLiteral("tallowin-cli.1.template"));
        // Without this check, two missing files would pass: an empty template has no marker, so
        // cliManPage() returns an empty string, equal to the unread page.
        QVERIFY(!pageTemplate.isEmpty());
        QCOMPARE(readText(docs + QStringLiteral("tallowin-cli.1")), cliManPage(pageTemplate));
    }
};

// Builds main() around a QCoreApplication; these tests handle only text and files.
QTEST_GUILESS_MAIN(TestCliOptions)
#include "tst_clioptions.moc"
