// The messages the window shows the user: the source texts, and the accessor that looks up their translation.
#pragma once

#include <QCoreApplication>
#include <QString>

// The source texts are what the window shows when no translation is loaded (C, POSIX and Japanese locales); the
// translator, when one is loaded, finds them under the context "WindowTexts".
namespace Texts {
inline constexpr const char *Context = "WindowTexts";

inline constexpr const char *PortNotConnected = QT_TRANSLATE_NOOP("WindowTexts", "COMポートの接続を確認してください。");
inline constexpr const char *NoCommand = QT_TRANSLATE_NOOP("WindowTexts", "コマンドが入力されていません。");
inline constexpr const char *NoFileName = QT_TRANSLATE_NOOP("WindowTexts", "ファイルが入力されていません。");
inline constexpr const char *FileMissing = QT_TRANSLATE_NOOP("WindowTexts", "指定したファイルが存在しません。");
inline constexpr const char *CantOpen = QT_TRANSLATE_NOOP("WindowTexts", "Can't open");
// Under "Can't open" when the box answered the probe with "~": an upload cut off earlier left it taking every line
// as a hex line, and only switching it off and on brings it back.
inline constexpr const char *BoxAwaitsHexLines = QT_TRANSLATE_NOOP(
    "WindowTexts", "デバイスは中断された転送の続きの行を待っています。デバイスの電源を入れ直してください。");
// Upload of a local hex file.
inline constexpr const char *FileUnreadable = QT_TRANSLATE_NOOP("WindowTexts", "ファイルを読み込めません。");
inline constexpr const char *FileEmpty = QT_TRANSLATE_NOOP("WindowTexts", "ファイルにデータがありません。");
inline constexpr const char *BoxSilent = QT_TRANSLATE_NOOP("WindowTexts", "デバイスからの応答がありません。");
inline constexpr const char *PortLost = QT_TRANSLATE_NOOP("WindowTexts", "COMポートが切断されました。");
// The stream of a local file: its progress (lines sent of all, then with the time left once it can be told), the
// button that stops it and its name for assistive tools, and what the user is told after a stop.
//: %1 lines sent, %2 lines in the file
inline constexpr const char *StreamProgress = QT_TRANSLATE_NOOP("WindowTexts", "%1 / %2 行");
//: %1 lines sent, %2 lines in the file, %3 seconds left
inline constexpr const char *StreamProgressTimeLeft = QT_TRANSLATE_NOOP("WindowTexts", "%1 / %2 行 残り %3 秒");
inline constexpr const char *StopStream = QT_TRANSLATE_NOOP("WindowTexts", "中止");
inline constexpr const char *StopStreamName = QT_TRANSLATE_NOOP("WindowTexts", "ファイルの転送を中止");
// The box refused the stream; then what was not run and the box's words.
//: %1 the file's name, %2 the refused line's number, %3 the number of lines in the file
inline constexpr const char *UploadRefusedLine =
    QT_TRANSLATE_NOOP("WindowTexts", "デバイスが %1 の %2 行目（全 %3 行）を受け付けませんでした。");
//: %1 the file's name
inline constexpr const char *UploadRefusedStart =
    QT_TRANSLATE_NOOP("WindowTexts", "デバイスが %1 の受信を受け付けませんでした。");
//: %1 the file's name, %2 the number of lines in the file
inline constexpr const char *UploadRefusedEnd =
    QT_TRANSLATE_NOOP("WindowTexts", "デバイスが %1（全 %2 行）の受信の終わりにエラーを返しました。");
//: %1 the file's name, %2 the number of lines in the file, %3 the number of lines the box said it stored
inline constexpr const char *UploadStoredOtherCount =
    QT_TRANSLATE_NOOP("WindowTexts", "デバイスは %1（全 %2 行）のうち %3 行を保存したと答えました。");
//: %1 the file's name, %2 the number of lines in the file
inline constexpr const char *UploadAnswerEndless =
    QT_TRANSLATE_NOOP("WindowTexts", "%1（全 %2 行）の受信の終わりに、デバイスの応答が終わりませんでした。");
//: %1 the command word: program, verify or view
inline constexpr const char *CommandNotRun = QT_TRANSLATE_NOOP("WindowTexts", "%1 は実行されていません。");
//: %1 the line the box answered with
inline constexpr const char *BoxAnswer = QT_TRANSLATE_NOOP("WindowTexts", "デバイスの応答: %1");
inline constexpr const char *UploadStopped = QT_TRANSLATE_NOOP("WindowTexts", "送信を中止しました。");
// A stream cut off (port lost, box silent, stopped): where it got to, then that nothing was run or programmed.
//: %1 the file's name, %2 the last line sent, %3 the number of lines in the file
inline constexpr const char *UploadCutAt =
    QT_TRANSLATE_NOOP("WindowTexts", "%1 の送信は %2 行目（全 %3 行）で止まりました。");
//: %1 the file's name
inline constexpr const char *UploadCutBeforeStart =
    QT_TRANSLATE_NOOP("WindowTexts", "%1 の送信は最初の行の前で止まりました。");
//: %1 the command word: program, verify or view
inline constexpr const char *NothingProgrammed =
    QT_TRANSLATE_NOOP("WindowTexts", "%1 は実行されず、デバイスには何も書き込まれていません。");
// The local file failed the check made before anything is sent; the next line says why, as FILE:LINE: what.
inline constexpr const char *NotHexFile = QT_TRANSLATE_NOOP("WindowTexts", "Intel HEX ファイルではありません。");

// The text as the user reads it: its translation when a translator holds one, else the source text.
inline QString text(const char *source) {
    return QCoreApplication::translate(Context, source);
}
} // namespace Texts
