#pragma once
// Bytes as text of two upper-case hexadecimal digits per byte ("%02X"), for people: the frame
// trace, and the simulators' command languages and logs. Inside the gateway a handset message
// is bytes, never this text. This is the one encoder and decoder of that text.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace txfile {

// Writes two upper-case digits at `out` (no allocation, no terminating NUL); returns the
// position after them.
char* writeHexByte(char* out, uint8_t b);
// Appends two upper-case digits.
void appendHexByte(std::string& out, uint8_t b);
// Appends two digits per byte.
void appendHex(std::string& out, std::span<const uint8_t> bytes);
std::string toHex(std::span<const uint8_t> bytes);
// Upper-case digits separated by single spaces ("FD 0D 01"), for traces and logs.
std::string toSpacedHex(std::span<const uint8_t> bytes);

// Value of one hexadecimal digit (0-9, A-F, a-f), or -1.
int hexDigitValue(char c);

// Decodes digit pairs into out; a space before a pair is skipped. Returns the number of
// bytes written, or -1 when the text holds anything else, an odd digit, or more than
// out.size() bytes.
long parseHex(std::string_view text, std::span<uint8_t> out);

}  // namespace txfile
