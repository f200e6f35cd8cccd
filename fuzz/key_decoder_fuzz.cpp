// Fuzz target for the key decoder: arbitrary bytes, cut into arbitrary reads
// at arbitrary times. The decoder must never crash or hang, every key must
// have come from at least one byte, and once enough quiet time has passed,
// and a look has found the terminal quiet, nothing may be left waiting.
#include <algorithm>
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
  // First byte: the options (bit 2: a look finds the terminal quiet after
  // every read). Then records of [length][time step][bytes].
  const bool looks = (data[0] & 4) != 0;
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
    if (looks) decoder.quiet(now);
    drain();
    // A deadline already reached with no key ready asks the key wait for
    // one look at the terminal (a paste's end waits for a quiet terminal,
    // not for time alone). When the next bytes come later, that look finds
    // it quiet, and then nothing may be due any more: the wait never spins.
    const bool next_later = at >= size || (at + 1 < size && data[at + 1] != 0);
    if (auto due = decoder.deadline(); due && *due <= now && !decoder.ready() && next_later) {
      decoder.quiet(now);
      drain();
      if (auto again = decoder.deadline()) check(*again > now || decoder.ready());
    }
  }
  // A paste's end is settled only by a look that finds the terminal quiet.
  now += std::max(console::KeyDecoder::kSequenceWaitMs, console::KeyDecoder::kPasteSettleMs);
  decoder.quiet(now);
  drain();
  check(!decoder.deadline());
  return 0;
}
