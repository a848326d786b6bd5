<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en">
<context>
    <name>AutoProgram</name>
    <message>
        <source>Auto: off</source>
        <translation>Auto: off</translation>
    </message>
    <message>
        <source>Auto: choose a local file to watch</source>
        <translation>Auto: choose a local file to watch</translation>
    </message>
    <message>
        <source>Auto: %1 is programmed each time it is rewritten</source>
        <translation>Auto: %1 is programmed each time it is rewritten</translation>
    </message>
    <message>
        <source>Auto %1: %2 not sent: no target device</source>
        <translation>Auto %1: %2 not sent: no target device</translation>
    </message>
    <message>
        <source>Auto %1: programming %2</source>
        <translation>Auto %1: programming %2</translation>
    </message>
    <message>
        <source>Auto %1: %2</source>
        <translation>Auto %1: %2</translation>
    </message>
    <message>
        <source>%1 sent, the box&apos;s reply did not end</source>
        <translation>%1 sent, the box&apos;s reply did not end</translation>
    </message>
    <message>
        <source>%1 sent, then the port was lost</source>
        <translation>%1 sent, then the port was lost</translation>
    </message>
    <message>
        <source>%1 failed: %2</source>
        <translation>%1 failed: %2</translation>
    </message>
    <message>
        <source>%1 programmed</source>
        <translation>%1 programmed</translation>
    </message>
    <message>
        <source>%1 not sent: %2</source>
        <translation>%1 not sent: %2</translation>
    </message>
    <message>
        <source>%1 not programmed: %2</source>
        <translation>%1 not programmed: %2</translation>
    </message>
</context>
<context>
    <name>CommandCatalogue</name>
    <message>
        <source>id</source>
        <translation>id</translation>
    </message>
    <message>
        <source>Display device identification.</source>
        <translation>Display device identification.</translation>
    </message>
    <message>
        <source>erase</source>
        <translation>erase</translation>
    </message>
    <message>
        <source>Erase EEPROM, flash, id or flash at row for n rows.</source>
        <translation>Erase EEPROM, flash, id or flash at row for n rows.</translation>
    </message>
    <message>
        <source>blank</source>
        <translation>blank</translation>
    </message>
    <message>
        <source>Blank device (disable protection and bulk erase).</source>
        <translation>Blank device (disable protection and bulk erase).</translation>
    </message>
    <message>
        <source>dump</source>
        <translation>dump</translation>
    </message>
    <message>
        <source>Dump device content (INHX32 format).</source>
        <translation>Dump device content (INHX32 format).</translation>
    </message>
    <message>
        <source>flash</source>
        <translation>flash</translation>
    </message>
    <message>
        <source>Display all or n words of program flash content from address.</source>
        <translation>Display all or n words of program flash content from address.</translation>
    </message>
    <message>
        <source>config</source>
        <translation>config</translation>
    </message>
    <message>
        <source>Display device configuration.</source>
        <translation>Display device configuration.</translation>
    </message>
    <message>
        <source>exec</source>
        <translation>exec</translation>
    </message>
    <message>
        <source>Display all or n words of executive flash content from address.</source>
        <translation>Display all or n words of executive flash content from address.</translation>
    </message>
    <message>
        <source>boot</source>
        <translation>boot</translation>
    </message>
    <message>
        <source>Display all or n words of boot flash content from address.</source>
        <translation>Display all or n words of boot flash content from address.</translation>
    </message>
    <message>
        <source>data</source>
        <translation>data</translation>
    </message>
    <message>
        <source>Display data EEPROM content.</source>
        <translation>Display data EEPROM content.</translation>
    </message>
    <message>
        <source>osccal</source>
        <translation>osccal</translation>
    </message>
    <message>
        <source>Display oscillator calibration.</source>
        <translation>Display oscillator calibration.</translation>
    </message>
    <message>
        <source>select</source>
        <translation>select</translation>
    </message>
    <message>
        <source>Select a target device and show its properties.</source>
        <translation>Select a target device and show its properties.</translation>
    </message>
    <message>
        <source>loader</source>
        <translation>loader</translation>
    </message>
    <message>
        <source>Output boot loader configuration.</source>
        <translation>Output boot loader configuration.</translation>
    </message>
    <message>
        <source>help</source>
        <translation>help</translation>
    </message>
    <message>
        <source>Show the box&apos;s command help.</source>
        <translation>Show the box&apos;s command help.</translation>
    </message>
</context>
<context>
    <name>ConsoleFindBar</name>
    <message>
        <source>Find</source>
        <translation>Find</translation>
    </message>
    <message>
        <source>Previous</source>
        <translation>Previous</translation>
    </message>
    <message>
        <source>Previous match (Shift+F3)</source>
        <translation>Previous match (Shift+F3)</translation>
    </message>
    <message>
        <source>Next</source>
        <translation>Next</translation>
    </message>
    <message>
        <source>Next match (F3)</source>
        <translation>Next match (F3)</translation>
    </message>
    <message>
        <source>Aa</source>
        <translation>Aa</translation>
    </message>
    <message>
        <source>Match case</source>
        <translation>Match case</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Close</translation>
    </message>
    <message>
        <source>Close the find bar (Esc)</source>
        <translation>Close the find bar (Esc)</translation>
    </message>
    <message>
        <source>No matches</source>
        <translation>No matches</translation>
    </message>
    <message>
        <source>%1 of %2</source>
        <translation>%1 of %2</translation>
    </message>
    <message>
        <source>1 match</source>
        <translation>1 match</translation>
    </message>
    <message>
        <source>%1 matches</source>
        <translation>%1 matches</translation>
    </message>
</context>
<context>
    <name>ConsoleView</name>
    <message>
        <source>Copy</source>
        <translation>Copy</translation>
    </message>
    <message>
        <source>Select All</source>
        <translation>Select All</translation>
    </message>
    <message>
        <source>Console</source>
        <translation>Console</translation>
    </message>
    <message>
        <source>Find...</source>
        <translation>Find...</translation>
    </message>
    <message>
        <source>Save...</source>
        <translation>Save...</translation>
    </message>
    <message>
        <source>Save Console</source>
        <translation>Save Console</translation>
    </message>
    <message>
        <source>Text files (*.txt);;All files (*)</source>
        <translation>Text files (*.txt);;All files (*)</translation>
    </message>
    <message>
        <source>The console could not be saved to %1:
%2</source>
        <translation>The console could not be saved to %1:
%2</translation>
    </message>
</context>
<context>
    <name>Dialogs</name>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
</context>
<context>
    <name>EraseForm</name>
    <message>
        <source>erase</source>
        <translation>erase</translation>
    </message>
    <message>
        <source>flash</source>
        <translation>flash</translation>
    </message>
    <message>
        <source>id</source>
        <translation>id</translation>
    </message>
    <message>
        <source>config</source>
        <translation>config</translation>
    </message>
    <message>
        <source>eeprom</source>
        <translation>eeprom</translation>
    </message>
    <message>
        <source>row</source>
        <translation>row</translation>
    </message>
</context>
<context>
    <name>FileNote</name>
    <message>
        <source>File: %1</source>
        <translation>File: %1</translation>
    </message>
</context>
<context>
    <name>MainWindow</name>
    <message>
        <source>Tallowin Ver.5.8</source>
        <translation>Tallowin Ver.5.8</translation>
    </message>
    <message>
        <source>program</source>
        <translation>program</translation>
    </message>
    <message>
        <source>Blank and program file.hex or stdin to flash (INHX32 format).</source>
        <translation>Blank and program file.hex or stdin to flash (INHX32 format).</translation>
    </message>
    <message>
        <source>verify</source>
        <translation>verify</translation>
    </message>
    <message>
        <source>Verify file.hex or stdin in flash (INHX32 format).</source>
        <translation>Verify file.hex or stdin in flash (INHX32 format).</translation>
    </message>
    <message>
        <source>view</source>
        <translation>view</translation>
    </message>
    <message>
        <source>View file.hex or stdin (INHX32 format).</source>
        <translation>View file.hex or stdin (INHX32 format).</translation>
    </message>
    <message>
        <source>Self</source>
        <translation>Self</translation>
    </message>
    <message>
        <source>Device</source>
        <translation>Device</translation>
    </message>
    <message>
        <source>Port Settings</source>
        <translation>Port Settings</translation>
    </message>
    <message>
        <source>Open a dialog form <byte value="xd"/>
for serial port settings</source>
        <translation>Open a dialog form <byte value="xd"/>
for serial port settings</translation>
    </message>
    <message>
        <source>Open</source>
        <translation>Open</translation>
    </message>
    <message>
        <source>Open the  above serial port </source>
        <translation>Open the  above serial port </translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Close</translation>
    </message>
    <message>
        <source>Close the serial port</source>
        <translation>Close the serial port</translation>
    </message>
    <message>
        <source>Clear Memo</source>
        <translation>Clear Memo</translation>
    </message>
    <message>
        <source>Clear the Memo below : <byte value="xd"/>
in the memo , you see what is received<byte value="xd"/>
from the opened serial port</source>
        <translation>Clear the Memo below : <byte value="xd"/>
in the memo , you see what is received<byte value="xd"/>
from the opened serial port</translation>
    </message>
    <message>
        <source>送信</source>
        <translation>Send</translation>
    </message>
    <message>
        <source>Vpp</source>
        <translation>Vpp</translation>
    </message>
    <message>
        <source>Open existing file</source>
        <translation>Open existing file</translation>
    </message>
    <message>
        <source>Wait : %1</source>
        <translation>Wait : %1</translation>
    </message>
    <message>
        <source>Port %1 closed</source>
        <translation>Port %1 closed</translation>
    </message>
    <message>
        <source>Port %1 connected</source>
        <translation>Port %1 connected</translation>
    </message>
    <message>
        <source>%1: no data bytes; sha256 %2</source>
        <translation>%1: no data bytes; sha256 %2</translation>
    </message>
    <message>
        <source>%1: %2 data bytes in %3; sha256 %4</source>
        <translation>%1: %2 data bytes in %3; sha256 %4</translation>
    </message>
    <message>
        <source>Auto</source>
        <translation>Auto</translation>
    </message>
    <message>
        <source>Program the chosen file each time it is rewritten</source>
        <translation>Program the chosen file each time it is rewritten</translation>
    </message>
</context>
<context>
    <name>MessageForm</name>
    <message>
        <source>メッセージ</source>
        <translation>Message</translation>
    </message>
</context>
<context>
    <name>OsccalForm</name>
    <message>
        <source>OsccalForm</source>
        <translation>OsccalForm</translation>
    </message>
    <message>
        <source>read</source>
        <translation>read</translation>
    </message>
    <message>
        <source>write</source>
        <translation>write</translation>
    </message>
</context>
<context>
    <name>SetupForm</name>
    <message>
        <source>Setup</source>
        <translation>Setup</translation>
    </message>
    <message>
        <source>Settings</source>
        <translation>Settings</translation>
    </message>
    <message>
        <source>Port</source>
        <translation>Port</translation>
    </message>
    <message>
        <source>Baud rate</source>
        <translation>Baud rate</translation>
    </message>
    <message>
        <source>Data bits</source>
        <translation>Data bits</translation>
    </message>
    <message>
        <source>Stop bits</source>
        <translation>Stop bits</translation>
    </message>
    <message>
        <source>Parity</source>
        <translation>Parity</translation>
    </message>
    <message>
        <source>Flow control</source>
        <translation>Flow control</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Cancel</translation>
    </message>
</context>
<context>
    <name>SubForm</name>
    <message>
        <source>ターゲットデバイス</source>
        <translation>Target Device</translation>
    </message>
    <message>
        <source>ターゲットデバイス：</source>
        <translation>Target device:</translation>
    </message>
</context>
<context>
    <name>WindowTexts</name>
    <message>
        <source>COMポートの接続を確認してください。</source>
        <translation>Check the connection of the COM port.</translation>
    </message>
    <message>
        <source>コマンドが入力されていません。</source>
        <translation>No command has been entered.</translation>
    </message>
    <message>
        <source>ファイルが入力されていません。</source>
        <translation>No file name has been entered.</translation>
    </message>
    <message>
        <source>指定したファイルが存在しません。</source>
        <translation>The specified file does not exist.</translation>
    </message>
    <message>
        <source>Can&apos;t open</source>
        <translation>Can&apos;t open</translation>
    </message>
    <message>
        <source>ファイルを読み込めません。</source>
        <translation>The file cannot be read.</translation>
    </message>
    <message>
        <source>ファイルにデータがありません。</source>
        <translation>The file holds no data.</translation>
    </message>
    <message>
        <source>デバイスからの応答がありません。</source>
        <translation>No response from the device.</translation>
    </message>
    <message>
        <source>COMポートが切断されました。</source>
        <translation>The COM port was disconnected.</translation>
    </message>
    <message>
        <source>デバイスが %1 の %2 行目（全 %3 行）を受け付けませんでした。</source>
        <extracomment>%1 the file&apos;s name, %2 the refused line&apos;s number, %3 the number of lines in the file</extracomment>
        <translation>The device did not accept line %2 of %1 (%3 lines in all).</translation>
    </message>
    <message>
        <source>デバイスが %1 の受信を受け付けませんでした。</source>
        <extracomment>%1 the file&apos;s name</extracomment>
        <translation>The device did not accept receiving %1.</translation>
    </message>
    <message>
        <source>デバイスが %1（全 %2 行）の受信の終わりにエラーを返しました。</source>
        <extracomment>%1 the file&apos;s name, %2 the number of lines in the file</extracomment>
        <translation>The device returned an error at the end of receiving %1 (%2 lines in all).</translation>
    </message>
    <message>
        <source>デバイスは %1（全 %2 行）のうち %3 行を保存したと答えました。</source>
        <extracomment>%1 the file&apos;s name, %2 the number of lines in the file, %3 the number of lines the box said it stored</extracomment>
        <translation>The device said it stored %3 of the %2 lines of %1.</translation>
    </message>
    <message>
        <source>%1（全 %2 行）の受信の終わりに、デバイスの応答が終わりませんでした。</source>
        <extracomment>%1 the file&apos;s name, %2 the number of lines in the file</extracomment>
        <translation>The device&apos;s answer at the end of receiving %1 (%2 lines in all) did not end.</translation>
    </message>
    <message>
        <source>%1 は実行されていません。</source>
        <extracomment>%1 the command word: program, verify or view</extracomment>
        <translation>%1 was not run.</translation>
    </message>
    <message>
        <source>デバイスの応答: %1</source>
        <extracomment>%1 the line the box answered with</extracomment>
        <translation>Device response: %1</translation>
    </message>
    <message>
        <source>送信を中止しました。</source>
        <translation>The upload was stopped.</translation>
    </message>
    <message>
        <source>%1 の送信は %2 行目（全 %3 行）で止まりました。</source>
        <extracomment>%1 the file&apos;s name, %2 the last line sent, %3 the number of lines in the file</extracomment>
        <translation>The upload of %1 stopped at line %2 of %3.</translation>
    </message>
    <message>
        <source>%1 の送信は最初の行の前で止まりました。</source>
        <extracomment>%1 the file&apos;s name</extracomment>
        <translation>The upload of %1 stopped before its first line.</translation>
    </message>
    <message>
        <source>%1 は実行されず、デバイスには何も書き込まれていません。</source>
        <extracomment>%1 the command word: program, verify or view</extracomment>
        <translation>%1 was not run; nothing was programmed.</translation>
    </message>
    <message>
        <source>Intel HEX ファイルではありません。</source>
        <translation>The file is not an Intel HEX file.</translation>
    </message>
    <message>
        <source>%1 / %2 行</source>
        <extracomment>%1 lines sent, %2 lines in the file</extracomment>
        <translation>%1 / %2 lines</translation>
    </message>
    <message>
        <source>%1 / %2 行 残り %3 秒</source>
        <extracomment>%1 lines sent, %2 lines in the file, %3 seconds left</extracomment>
        <translation>%1 / %2 lines, %3 s left</translation>
    </message>
    <message>
        <source>中止</source>
        <translation>Stop</translation>
    </message>
    <message>
        <source>ファイルの転送を中止</source>
        <translation>Stop the file transfer</translation>
    </message>
    <message>
        <source>デバイスは中断された転送の続きの行を待っています。デバイスの電源を入れ直してください。</source>
        <translation>The device still waits for the lines of an interrupted upload; switch it off and on again.</translation>
    </message>
</context>
</TS>
