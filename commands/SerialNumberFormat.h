// Serial numbers written into a hex image: how a number is stored (the format the user names), the option's value
// START[+STEP]@ADDRESS:FORMAT, the image's data records patched with a number, and a number read back from records.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

// How a number is stored at its address. Nothing is guessed from the family: the user names the format.
struct SerialNumberFormat {
    enum class Kind {
        LittleEndian, // "le-N": N bytes, least significant first
        BigEndian,    // "be-N": N bytes, most significant first
        Ascii,        // "ascii-N": N decimal digits as ASCII, most significant first, zeros in front
        Bcd,          // "bcd-N": N bytes of packed BCD (2N digits), most significant digit first
        Retlw12,      // "retlw12-N": N bytes, least significant first, each as the word 0x800|k (12-bit RETLW k)
        Retlw14,      // "retlw14-N": each as 0x3400|k (14-bit RETLW k)
        Retlw16,      // "retlw16-N": each as 0x0C00|k (16-bit RETLW k)
    };
    Kind kind = Kind::LittleEndian;
    int length = 0; // bytes, digits for ascii, RETLW instructions for the retlw formats

    // How many bytes of the image the number takes (a RETLW word takes two, low byte first as hex files hold words).
    int imageBytes() const;
    // The largest number the format holds.
    quint64 largest() const;
    // The number's bytes as the image holds them; nothing when it is larger than largest().
    std::optional<QByteArray> encode(quint64 number) const;
    // The number those bytes hold; nothing when they are not of this format (a BCD nibble above 9, a RETLW word with
    // the wrong opcode, a byte that is not an ASCII digit, the wrong size).
    std::optional<quint64> decode(const QByteArray &bytes) const;
    // The format's name as the option takes it, e.g. "le-4".
    QString name() const;
};

// The format named, e.g. "le-4", "ascii-8", "retlw14-2"; otherwise why not in *error.
std::optional<SerialNumberFormat> parseSerialNumberFormat(const QString &text, QString *error);
// Every format name with its length range, for messages and help: "le-N (N 1 to 8), ...".
QString serialNumberFormatNames();

// The value of --serial: START[+STEP]@ADDRESS:FORMAT. START, STEP and ADDRESS in decimal or 0x hex. START may be left
// out (numbers from a list); STEP is 1 unless given.
struct SerialOption {
    std::optional<quint64> start;
    quint64 step = 1;
    quint32 address = 0; // the hex file's byte address (a 12- or 14-bit word W is at byte 2W)
    SerialNumberFormat format;
};
std::optional<SerialOption> parseSerialOption(const QString &text, QString *error);
// A number as the option and the list files take it: decimal or 0x hex digits, nothing else.
std::optional<quint64> parseSerialNumber(const QString &text);

// The image's lines (Intel HEX records without line ends) with bytes written at the byte address (extended address
// records applied): every data record that covers one of those bytes is written anew with its checksum; other lines
// stay as they are. Nothing, with why in *error, when a byte is not inside the file's data records.
std::optional<QList<QByteArray>> patchHexImage(const QList<QByteArray> &lines, quint32 address, const QByteArray &bytes,
                                               QString *error);
// The count bytes at address as the records hold them (the last record wins where records overlap); nothing when a
// byte is not inside the data records.
std::optional<QByteArray> readHexImage(const QList<QByteArray> &lines, quint32 address, int count);
