// The messages the program shows the user.
#pragma once

namespace Texts {
inline constexpr const char *PortNotConnected = "COMポートの接続を確認してください。";
inline constexpr const char *NoCommand = "コマンドが入力されていません。";
inline constexpr const char *NoFileName = "ファイルが入力されていません。";
inline constexpr const char *FileMissing = "指定したファイルが存在しません。";
inline constexpr const char *CantOpen = "Can't open";
// Upload of a local hex file.
inline constexpr const char *FileUnreadable = "ファイルを読み込めません。";
inline constexpr const char *FileEmpty = "ファイルにデータがありません。";
inline constexpr const char *BoxSilent = "デバイスからの応答がありません。";
inline constexpr const char *PortLost = "COMポートが切断されました。";
// The box refused the stream (%1 file name, %2 line, %3 lines in all); then what was not run and the box's words.
inline constexpr const char *UploadRefusedLine = "デバイスが %1 の %2 行目（全 %3 行）を受け付けませんでした。";
inline constexpr const char *UploadRefusedStart = "デバイスが %1 の受信を受け付けませんでした。";
inline constexpr const char *UploadRefusedEnd = "デバイスが %1（全 %2 行）の受信の終わりにエラーを返しました。";
inline constexpr const char *CommandNotRun = "%1 は実行されていません。";
inline constexpr const char *BoxAnswer = "デバイスの応答: %1";
} // namespace Texts
