/*
 * Reads and writes the seven-byte header in big-endian order. Every read goes through messageByte,
 * so a message shorter than the header reads as zeros past its end instead of past the buffer.
 */
#include "protocol/handset_message.h"

#include "common/big_endian.h"

namespace txfile {

MessageHeader MessageHeader::read(std::span<const uint8_t> message) {
  return MessageHeader{messageByte(message, 0), messageByte(message, 1), messageWord(message, 2),
                       messageWord(message, 4), messageByte(message, 6)};
}

void MessageHeader::write(std::span<uint8_t> message) const {
  message[0] = type;
  message[1] = counter;
  be::store16(&message[2], frameTotal);
  be::store16(&message[4], frameNumber);
  message[6] = handset;
}

uint8_t messageByte(std::span<const uint8_t> message, size_t at) {
  return at < message.size() ? message[at] : 0;
}

// A word reaching past the end keeps its high byte: with only byte `at` present, the result is
// that byte times 256.
uint16_t messageWord(std::span<const uint8_t> message, size_t at) {
  const uint8_t word[2] = {messageByte(message, at), messageByte(message, at + 1)};
  return be::load16(word);
}

}  // namespace txfile
