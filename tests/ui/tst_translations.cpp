// The window's English translation: every source text translated in i18n/, no Japanese left in it, placeholders
// kept; the window as it reads under it; and the choice of language by locale.
#include "support/ModalDriver.h"
#include "support/ScriptedPorts.h"
#include "support/TestPaths.h"
#include "support/WindowQuery.h"
#include "ui/MainWindow.h"
#include "ui/MessageForm.h"
#include "ui/WindowLanguage.h"
#include "ui/WindowTexts.h"

#include <QAbstractButton>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLibraryInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QTranslator>
#include <QXmlStreamReader>

namespace {

// The folders and files lupdate reads for i18n/tallowin_en.ts, as ui/CMakeLists.txt gives them.
const QStringList TranslatedSources = {QStringLiteral("ui"), QStringLiteral("commands/CommandCatalogue.cpp")};

// The path points into the source tree, so the tests read the translator's file itself and not a
// compiled catalogue.
QString committedTs() {
    return QDir(sourceDir()).filePath(QStringLiteral("i18n/tallowin_en.ts"));
}

// One <message> element of a .ts file. The context is copied from the <context> around it, and
// finished is true only when its <translation> carries no type attribute.
struct TsMessage {
    QString context;
    QString source;
    QString disambiguation;
    QStringList translations; // one, or one per plural form
    // A message without any <translation> element keeps this default, so translationIsFinished()
    // fails for it.
    bool finished = false;
};

// Reads the text of the element the reader stands on; a <byte value="xd"/> inside stands for that character.
QString elementText(QXmlStreamReader &reader) {
    QString text;
    // Copied to a QString because the view reader.name() returns does not outlive the next
    // readNext().
    const QString name = reader.name().toString();
    // A parse error makes atEnd() true as well, so a truncated file ends the loop; readTs() then
    // reports the error.
    while (!reader.atEnd()) {
        reader.readNext();
        // A byte element adds one character: for value="x1b", mid(1) leaves "1b", which read as
        // hex is 27. Its own end element does not match name, so the loop goes on to the end of
        // the outer element.
        if (reader.isCharacters())
            text += reader.text();
        else if (reader.isStartElement() && reader.name() == QLatin1String("byte"))
            text += QChar(reader.attributes().value(QLatin1String("value")).mid(1).toUInt(nullptr, 16));
        else if (reader.isEndElement() && reader.name() == name)
            break;
    }
    return text;
}

// A <translation>: its plural forms, or its one text.
QStringList translationTexts(QXmlStreamReader &reader) {
    QStringList forms;
    // Gathers all text directly inside the element. With plural forms that is just the white space
    // between them, since elementText() consumes the text of each form.
    QString plain;
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isCharacters())
            plain += reader.text();
        else if (reader.isStartElement() && reader.name() == QLatin1String("byte"))
            plain += QChar(reader.attributes().value(QLatin1String("value")).mid(1).toUInt(nullptr, 16));
        else if (reader.isStartElement() && reader.name() == QLatin1String("numerusform"))
            forms << elementText(reader);
        else if (reader.isEndElement() && reader.name() == QLatin1String("translation"))
            break;
    }
    // An empty <translation> gives a list holding one empty string, not an empty list, so
    // translationIsFinished() still has an entry to reject.
    return forms.isEmpty() ? QStringList{plain} : forms;
}

// The live messages of a .ts file: those lupdate marked vanished or obsolete are left out.
QList<TsMessage> readTs(const QString &path, QString *error) {
    // On failure the reason goes to *error, which is left untouched otherwise, so a caller must
    // pass in an empty string and test that. After a parse error the messages read so far are
    // still returned.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = path + QStringLiteral(": ") + file.errorString();
        return {};
    }
    QList<TsMessage> messages;
    QXmlStreamReader reader(&file);
    QString context;
    // Filled piece by piece as the child elements come by, and added to the list at the closing
    // </message>.
    TsMessage message;
    bool live = true;
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement()) {
            // This view lasts only until the reader moves on. Each branch is chosen by it before
            // elementText() or translationTexts() reads further, and it is not used after that.
            const QStringView name = reader.name();
            if (name == QLatin1String("name")) {
                // A .ts file names a context once, ahead of its messages, so the value stays in
                // force until the next <name>.
                context = elementText(reader);
            } else if (name == QLatin1String("message")) {
                // Starting from a fresh value keeps a disambiguation or translation of the
                // previous message from leaking into one that has none.
                message = TsMessage{context, {}, {}, {}, false};
                live = true;
            } else if (name == QLatin1String("source")) {
                message.source = elementText(reader);
            } else if (name == QLatin1String("comment")) {
                message.disambiguation = elementText(reader);
            } else if (name == QLatin1String("translation")) {
                // The type must be read before translationTexts() moves the reader past the start
                // element and its attributes.
                const QString type = reader.attributes().value(QLatin1String("type")).toString();
                // An "unfinished" message is still live: it stays in the list with finished false,
                // so the test can name it.
                live = type != QLatin1String("vanished") && type != QLatin1String("obsolete");
                message.finished = type.isEmpty();
                message.translations = translationTexts(reader);
            }
        } else if (reader.isEndElement() && reader.name() == QLatin1String("message") && live) {
            messages << message;
        }
    }
    if (reader.hasError())
        *error = path + QStringLiteral(": ") + reader.errorString();
    return messages;
}

// What identifies a text to the translator.
QString key(const TsMessage &message) {
    // The separator keeps the parts apart: context "A" with source "BC" and context "AB" with
    // source "C" would otherwise share the key "ABC".
    return message.context + QLatin1Char('\x1f') + message.source + QLatin1Char('\x1f') + message.disambiguation;
}

// One matching character is enough. The ideograph range is shared with Chinese, and the last range
// takes in half-width kana too; an ellipsis (U+2026) lies outside all three and passes.
bool hasJapanese(const QString &text) {
    // Kana, CJK ideographs, and the full-width forms and punctuation Japanese texts use (、。：（）).
    static const QRegularExpression japanese(
        QStringLiteral("[\\x{3000}-\\x{30FF}\\x{3400}-\\x{9FFF}\\x{FF00}-\\x{FFEF}]"));
    return text.contains(japanese);
}

QStringList placeholders(const QString &text) {
    // The digits are matched greedily, so "%10" counts as one placeholder and not as "%1" followed
    // by a 0.
    static const QRegularExpression marker(QStringLiteral("%(\\d+|n)"));
    QStringList found;
    for (auto it = marker.globalMatch(text); it.hasNext();)
        found << it.next().captured();
    // Sorting lets a translation change the order: "%2 of %1" and "%1 / %2" both give {%1, %2}.
    // Repeats are kept, so using %1 twice where the source has it once is a difference.
    found.sort();
    return found;
}

// Taken from the folder of the Qt installation the test runs with, not from PATH, so another Qt's
// lupdate is not picked up by chance.
QString lupdateProgram() {
    return QDir(QLibraryInfo::path(QLibraryInfo::BinariesPath)).filePath(QStringLiteral("lupdate"));
}

// Every text a user reads on the window and the dialogs it owns.
QStringList shownTexts(QWidget *window) {
    QStringList texts;
    // The search goes through all levels below the window, which is how the dialogs it owns and
    // their controls are reached. The window itself is not part of the result, so it is put in
    // front for its own title and tooltip.
    QList<QWidget *> widgets = window->findChildren<QWidget *>();
    widgets.prepend(window);
    for (QWidget *widget : std::as_const(widgets)) {
        // Any widget can have these two; the caption has no common accessor, so the casts below
        // pick it by type.
        texts << widget->windowTitle() << widget->toolTip();
        if (auto *button = qobject_cast<QAbstractButton *>(widget))
            texts << button->text();
        else if (auto *label = qobject_cast<QLabel *>(widget))
            texts << label->text();
        else if (auto *box = qobject_cast<QGroupBox *>(widget))
            texts << box->title();
    }
    // Most widgets have no title or tooltip; their empty strings carry nothing to check.
    texts.removeAll(QString());
    return texts;
}

// Removes the translators installWindowLanguage() left on the application.
void removeInstalledTranslators() {
    // They are found as direct children of the application. findChildren() returns a list of its
    // own, so deleting a translator does not disturb the loop.
    for (QTranslator *translator : qApp->findChildren<QTranslator *>(Qt::FindDirectChildrenOnly)) {
        QCoreApplication::removeTranslator(translator);
        delete translator;
    }
}

} // namespace

// Qt Test runs each private slot as a test, once per row where a slot of the same name ending in
// _data fills a table. The first two tests compare the .ts file with the sources and check its
// entries, the next ones feed locale names to the language functions, and the last two measure and
// read real widgets. All of them share one application object, so a test that installs a
// translator must take it off again, or later tests would read the wrong language.
class TestTranslations : public QObject {
    Q_OBJECT

private slots:
    // Every text lupdate finds in the sources is in the committed .ts, so none reaches the user untranslated.
    void everySourceTextIsInTheTs() {
        // lupdate writes into a new file here. Pointed at the committed one it would merge the
        // missing texts into it, and the comparison would find nothing.
        QTemporaryDir scratch;
        QVERIFY(scratch.isValid());
        const QString fresh = scratch.filePath(QStringLiteral("fresh.ts"));
        QProcess lupdate;
        // TranslatedSources holds relative paths, which lupdate resolves against its working
        // directory.
        lupdate.setWorkingDirectory(sourceDir());
        lupdate.start(lupdateProgram(),
                      QStringList{QStringLiteral("-silent"), QStringLiteral("-locations"), QStringLiteral("none")} +
                          TranslatedSources + QStringList{QStringLiteral("-ts"), fresh});
        // False both when the program cannot be started and when it is still running after 60
        // seconds.
        QVERIFY2(lupdate.waitForFinished(60000), qPrintable(lupdateProgram() + QStringLiteral(" did not run")));
        QVERIFY2(lupdate.exitCode() == 0, lupdate.readAllStandardError().constData());

        QString error;
        const QList<TsMessage> found = readTs(fresh, &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        // Without this, a run that extracted nothing would pass, as there would be nothing to look
        // up.
        QVERIFY(!found.isEmpty());
        const QList<TsMessage> committed = readTs(committedTs(), &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QSet<QString> known;
        for (const TsMessage &message : committed)
            known.insert(key(message));
        // All missing texts are collected first, so one failure names the whole list. The check
        // goes one way: a committed text that the sources no longer use does not fail it.
        QStringList missing;
        for (const TsMessage &message : found) {
            if (!known.contains(key(message)))
                missing << message.context + QStringLiteral(": ") + message.source;
        }
        QVERIFY2(missing.isEmpty(), qPrintable(QStringLiteral("not in i18n/tallowin_en.ts (build the target "
                                                              "update_translations, then translate): ") +
                                               missing.join(QStringLiteral(" | "))));
    }

    void translationIsFinished_data() {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QStringList>("translations");
        QTest::addColumn<bool>("finished");
        QString error;
        // Each live message becomes a row of its own, so a failure is reported under its context
        // and source text.
        const QList<TsMessage> messages = readTs(committedTs(), &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        for (const TsMessage &message : messages) {
            QTest::addRow("%s: %s", qPrintable(message.context), qPrintable(message.source))
                << message.source << message.translations << message.finished;
        }
    }

    // Each text has a finished English translation: no Japanese left, the same placeholders as its source.
    void translationIsFinished() {
        QFETCH(QString, source);
        QFETCH(QStringList, translations);
        QFETCH(bool, finished);
        QVERIFY2(finished, "marked unfinished");
        // The loop below would pass without checking anything if the list were empty.
        QVERIFY(!translations.isEmpty());
        for (const QString &translation : translations) {
            QVERIFY2(!translation.trimmed().isEmpty(), "empty translation");
            QVERIFY2(!hasJapanese(translation), qPrintable(translation));
            // This holds for every plural form on its own: for a source with "%n", a singular form
            // such as "one line" without the "%n" fails.
            QCOMPARE(placeholders(translation), placeholders(source));
        }
    }

    // Unset, C, POSIX and Japanese locales keep the source language; all others get English,
    // including languages the program has no translation for, such as German or Chinese. The
    // codeset has no say, so "ja_JP.eucJP" counts like "ja".
    void localeChoosesLanguage_data() {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<bool>("english");
        QTest::newRow("unset") << "" << false;
        QTest::newRow("C") << "C" << false;
        QTest::newRow("C.UTF-8") << "C.UTF-8" << false;
        QTest::newRow("C.utf8") << "C.utf8" << false;
        QTest::newRow("POSIX") << "POSIX" << false;
        QTest::newRow("ja_JP.UTF-8") << "ja_JP.UTF-8" << false;
        QTest::newRow("ja_JP.eucJP") << "ja_JP.eucJP" << false;
        QTest::newRow("ja") << "ja" << false;
        QTest::newRow("en_US.UTF-8") << "en_US.UTF-8" << true;
        QTest::newRow("en_GB") << "en_GB" << true;
        QTest::newRow("de_DE.UTF-8") << "de_DE.UTF-8" << true;
        // A locale name may carry a modifier after "@" and no codeset; it must still be recognised
        // by its language.
        QTest::newRow("fr_FR@euro") << "fr_FR@euro" << true;
        QTest::newRow("zh_CN.UTF-8") << "zh_CN.UTF-8" << true;
    }

    void localeChoosesLanguage() {
        QFETCH(QString, locale);
        QFETCH(bool, english);
        QCOMPARE(wantsEnglish(locale), english);
    }

    // The order is LC_ALL, then LC_MESSAGES, then LANG, and the first one that is not empty wins.
    void messagesLocaleFollowsTheCLibrary_data() {
        QTest::addColumn<QString>("lcAll");
        QTest::addColumn<QString>("lcMessages");
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QString>("chosen");
        QTest::newRow("LANG alone") << ""
                                    << ""
                                    << "en_US.UTF-8"
                                    << "en_US.UTF-8";
        QTest::newRow("LC_MESSAGES over LANG") << ""
                                               << "ja_JP.UTF-8"
                                               << "en_US.UTF-8"
                                               << "ja_JP.UTF-8";
        // LC_ALL wins even when it is plain "C" and both others ask for English.
        QTest::newRow("LC_ALL over both") << "C"
                                          << "en_GB"
                                          << "en_US.UTF-8"
                                          << "C";
        // The result is then an empty name, which localeChoosesLanguage() expects to mean not
        // English.
        QTest::newRow("none set") << ""
                                  << ""
                                  << ""
                                  << "";
    }

    void messagesLocaleFollowsTheCLibrary() {
        QFETCH(QString, lcAll);
        QFETCH(QString, lcMessages);
        QFETCH(QString, lang);
        QFETCH(QString, chosen);
        // A default-constructed environment is empty, so the variables of the machine running the
        // test cannot influence the result.
        QProcessEnvironment environment;
        // Set but empty counts as not set, as in the C library.
        environment.insert(QStringLiteral("LC_ALL"), lcAll);
        environment.insert(QStringLiteral("LC_MESSAGES"), lcMessages);
        environment.insert(QStringLiteral("LANG"), lang);
        QCOMPARE(messagesLocaleName(environment), chosen);
    }

    void startInstallsEnglishOnlyWhereWanted_data() {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QString>("shown");
        // The untranslated text as it stands in the code, which is what Texts::text() must return
        // when no translator is installed.
        const QString source = QString::fromUtf8(Texts::PortNotConnected);
        const QString english = QStringLiteral("Check the connection of the COM port.");
        QTest::newRow("C") << "C" << source;
        QTest::newRow("POSIX") << "POSIX" << source;
        QTest::newRow("ja_JP.UTF-8") << "ja_JP.UTF-8" << source;
        QTest::newRow("en_US.UTF-8") << "en_US.UTF-8" << english;
        QTest::newRow("en_GB.UTF-8") << "en_GB.UTF-8" << english;
        QTest::newRow("de_DE.UTF-8") << "de_DE.UTF-8" << english;
    }

    void startInstallsEnglishOnlyWhereWanted() {
        QFETCH(QString, lang);
        QFETCH(QString, shown);
        QProcessEnvironment environment;
        environment.insert(QStringLiteral("LANG"), lang);
        const bool installed = installWindowLanguage(*qApp, environment);
        // The text is read while the translator is in place, and the translators are removed
        // before the comparisons. A failing QCOMPARE returns at once and would otherwise leave
        // English installed for the next row.
        const QString text = Texts::text(Texts::PortNotConnected);
        removeInstalledTranslators();
        QCOMPARE(installed, wantsEnglish(lang));
        QCOMPARE(text, shown);
    }

    // Qt's own buttons speak the window's language: Japanese where the window does, when the system has Qt's
    // translations; nowhere else is a Qt translation loaded.
    void qtTranslationFollowsTheWindow_data() {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QString>("name");
        QTest::newRow("ja_JP.UTF-8") << "ja_JP.UTF-8"
                                     << "qtbase_ja";
        QTest::newRow("ja") << "ja"
                            << "qtbase_ja";
        QTest::newRow("C.UTF-8") << "C.UTF-8"
                                 << "";
        QTest::newRow("POSIX") << "POSIX"
                               << "";
        QTest::newRow("unset") << ""
                               << "";
        QTest::newRow("en_US.UTF-8") << "en_US.UTF-8"
                                     << "";
        QTest::newRow("de_DE.UTF-8") << "de_DE.UTF-8"
                                     << "";
    }
    void qtTranslationFollowsTheWindow() {
        QFETCH(QString, lang);
        QFETCH(QString, name);
        // First the choice of name by itself, then what installing it does to a text of Qt's own.
        QCOMPARE(qtTranslationName(lang), name);

        QProcessEnvironment environment;
        environment.insert(QStringLiteral("LANG"), lang);
        installWindowLanguage(*qApp, environment);
        // The context and source text Qt looks up for its standard Cancel button. With no matching
        // translation, translate() returns the source text, "Cancel".
        const QString cancel = QCoreApplication::translate("QPlatformTheme", "Cancel");
        // Done before the checks, since a failed check or QSKIP leaves the function at once.
        removeInstalledTranslators();
        const bool systemHasIt = QFile::exists(
            QDir(QLibraryInfo::path(QLibraryInfo::TranslationsPath)).filePath(QStringLiteral("qtbase_ja.qm")));
        // This branch also covers the English rows: there the window's own translation is
        // installed, and Qt's text must stay as it is.
        if (name.isEmpty())
            QCOMPARE(cancel, QStringLiteral("Cancel"));
        else if (!systemHasIt)
            QSKIP("Qt's translations are not installed (qt6-translations-l10n)");
        else
            QVERIFY2(hasJapanese(cancel), qPrintable(cancel));
    }

    // The English messages are longer than the Japanese ones: each must still show whole in the message dialog,
    // which wraps a long one into the space above its button.
    void englishMessagesFitTheDialog() {
        QTranslator translator;
        QVERIFY(loadEnglish(translator));
        QVERIFY(QCoreApplication::installTranslator(&translator));
        // Declared after the translator, so it runs first on the way out, including when a check
        // fails and returns early.
        const auto uninstall = qScopeGuard([&] { QCoreApplication::removeTranslator(&translator); });
        MessageForm form;
        auto *label = form.findChild<QLabel *>(QStringLiteral("Label1"));
        auto *ok = form.findChild<QWidget *>(QStringLiteral("Button1"));
        for (const char *source : {Texts::PortNotConnected, Texts::NoCommand, Texts::NoFileName, Texts::FileMissing,
                                   Texts::FileUnreadable, Texts::FileEmpty, Texts::BoxSilent, Texts::PortLost}) {
            const QString text = Texts::text(source);
            form.setMessage(text);
            // Asks how tall the wrapped text would be at the label's present width; more than the
            // label's height means lines are lost.
            QVERIFY2(label->heightForWidth(label->width()) <= label->height(), qPrintable(text + " is cut off"));
            // bottom() is the last row inside the label: at y 10 and height 20 it is 29, so a
            // button at 30 just passes and one at 29 does not.
            QVERIFY2(label->geometry().bottom() < ok->y(), qPrintable(text + " runs into the button"));
            QVERIFY2(label->geometry().right() < form.width(), qPrintable(text + " runs out of the dialog"));
        }
    }

    // Under the English translation the window reads English: captions, dialog titles, tooltips and messages.
    void windowReadsEnglish() {
        QTranslator translator;
        // The translator goes in before the window is built, so that captions set during
        // construction are already looked up in English.
        QVERIFY(loadEnglish(translator));
        QVERIFY(QCoreApplication::installTranslator(&translator));
        const auto uninstall = qScopeGuard([&] { QCoreApplication::removeTranslator(&translator); });

        // Both objects are declared ahead of the window that holds pointers to them, so they are
        // destroyed after it.
        ScriptedPortSource ports;
        DeviceNotices notices;
        MainWindow window(&ports, &notices);
        QCOMPARE(findControl<QAbstractButton>(window, "BtnSend")->text(), QStringLiteral("Send"));
        // The dialogs are found right after construction, before any is shown, which is why
        // shownTexts() can cover them too.
        QCOMPARE(window.findChild<QDialog *>(QStringLiteral("MessageForm"))->windowTitle(), QStringLiteral("Message"));
        QCOMPARE(window.findChild<QDialog *>(QStringLiteral("SubForm"))->windowTitle(),
                 QStringLiteral("Target Device"));
        const QStringList texts = shownTexts(&window);
        for (const QString &text : texts)
            QVERIFY2(!hasJapanese(text), qPrintable(text));

        // No port is open: Vpp is the one command button a user can press then, and it asks for a connection.
        window.show();
        QString shown;
        QString title;
        // Set up ahead of the click, because a modal dialog keeps click() from returning until it
        // is closed. The texts are copied out while it is open and compared afterwards.
        ModalCloser closer([&](QWidget *modal) {
            title = modal->windowTitle();
            shown = modal->findChild<QLabel *>(QStringLiteral("Label1"))->text();
        });
        findControl<QAbstractButton>(window, "SpeedButton2")->click();
        // If no dialog came up, title is still empty and this fails.
        QCOMPARE(title, QStringLiteral("Message"));
        QCOMPARE(shown, QStringLiteral("Check the connection of the COM port."));
    }
};

// The tests need qApp and real widgets, so this main creates an application object first.
QTEST_MAIN(TestTranslations)
#include "tst_translations.moc"
