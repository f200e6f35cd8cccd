// Fuzz target for the key decoder: arbitrary bytes, cut into arbitrary reads
// at arbitrary times. The decoder must never crash or hang, every key must
// have come from at least one byte, and once enough quiet time has passed
// nothing may be left waiting.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "console/base/key_codes.h"
#include "console/keyboard/key_decoder.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // First byte: the options. Then records of [length][time step][bytes].
  console::KeyDecoder decoder({static_cast<unsigned char>(data[0] & 1 ? 0x08 : 0x7f), (data[0] & 2) != 0, {}});
  std::int64_t now = 0;
  std::size_t fed = 0, keys = 0;
  auto drain = [&] {
    while (auto key = decoder.next(now)) {
      ++keys;
      check(keys <= fed);
      check(key->code != 0);
      const bool mouse = key->code >= console::K_MOUSEMOVE && key->code <= console::K_MWBACKWARD;
      check(mouse ? key->mrow >= 0 && key->mcol >= 0 : key->mrow == -1 && key->mcol == -1);
    }
  };
  std::size_t at = 1;
  while (at < size) {
    std::size_t length = data[at++] % 32;
    int step = at < size ? data[at++] * 4 : 0;  // up to about a second
    if (length > size - at) length = size - at;
    now += step;
    decoder.feed({reinterpret_cast<const char*>(data + at), length}, now);
    fed += length;
    at += length;
    drain();
    if (auto due = decoder.deadline()) check(*due > now || decoder.ready());
  }
  now += console::KeyDecoder::kSequenceWaitMs;
  drain();
  check(!decoder.deadline());
  return 0;
}
