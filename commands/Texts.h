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
} // namespace Texts
