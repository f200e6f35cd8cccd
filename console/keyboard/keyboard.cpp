// The keyboard side of the console: the key queue, the key reads (INKEY,
// NEXTKEY, LASTKEY, KEYPUT, KEYCHAR) and mouse positions. Talks to the
// terminal only through the Device port and to time only through the Clock
// port.
#include "console/keyboard/keyboard.h"

#include <algorithm>
#include <cstdint>
#include <deque>
#include <utility>

#include "console/base/focus.h"
#include "console/base/key_codes.h"
#include "console/base/process_end.h"
#include "console/base/settings.h"
#include "console/base/state.h"
#include "console/keyboard/idle.h"
#include "console/keyboard/key_decoder.h"
#include "console/screen/screen_ops.h"

namespace console {

struct Console::Input {
  KeyDecoder decoder;
  // Keys read behind the small-window notice that still count (Escape and
  // the cancel keys), waiting for the next poll to take them.
  std::deque<KeyEvent> judged;
};

namespace {

// Made on first use, with the hook through which the screen has the keys
// typed behind the small-window notice judged when the notice goes.
Console::Input& input_state() {
  Console& c = con();
  if (!c.input) c.notice_end_hook = [] { judge_keys_behind_notice(); };
  return part(c.input);
}

// --- the ring ---------------------------------------------------------------

int ring_next(int slot) { return (slot + 1) % Console::kRingSlots; }

// A full ring (one slot always stays free) drops the key without notice.
void ring_push(const KeyEvent& event) {
  Console& c = con();
  int tail = ring_next(c.ring_tail);
  if (tail == c.ring_head) return;
  c.ring[c.ring_tail] = event;
  c.ring_tail = tail;
}

bool ring_full() {
  const Console& c = con();
  return ring_next(c.ring_tail) == c.ring_head;
}

const KeyEvent* ring_front() {
  Console& c = con();
  return c.ring_head == c.ring_tail ? nullptr : &c.ring[c.ring_head];
}

void ring_pop() {
  Console& c = con();
  if (c.ring_head != c.ring_tail) c.ring_head = ring_next(c.ring_head);
}

// --- polling the terminal -----------------------------------------------------

// A focus report read with the keys goes to the focus state, never to the ring.
void pass_focus(KeyDecoder& decoder) {
  if (auto in = decoder.take_focus()) note_focus(*in);
}

// One poll of the terminal: the break flag first, as Ctrl+Break; otherwise
// one decoded event. The device is read only when no decoded event is left
// from an earlier read.
std::optional<KeyEvent> poll_device() {
  Console& c = con();
  if (!c.device) return std::nullopt;
  if (c.device->take_break()) return KeyEvent{K_CTRL_BREAK};
  if (KeyEvent event; c.device->read_key(event)) return event;
  KeyDecoder& decoder = input_state().decoder;
  std::int64_t now = c.clock->milliseconds();
  if (!decoder.ready()) {
    // A pty hands over up to 4 KiB at a time: one read takes it all, and
    // the screen is updated once for it (see INKEY).
    char buf[4096];
    std::size_t n = c.device->read(buf, sizeof buf, 0);
    if (n > 0) decoder.feed(std::string_view(buf, n), now);
    else decoder.quiet(now);
  }
  auto event = decoder.next(now);
  pass_focus(decoder);
  return event;
}

// Queues an event; the cancel keys start the cancel path instead while the
// cancel setting is on. Behind the small-window notice only Escape does
// what it always does: nothing may reach a field the user cannot see.
void take(const KeyEvent& event) {
  if ((event.code == K_CTRL_BREAK || event.code == K_ALT_C) && set_on(SET_CANCEL)) {
    // A copy: the hook ends the process, which may reset the state. Its
    // report is drawn with nothing put off before it.
    if (auto hook = con().cancel_hook) {
      show_deferred();
      hook();
    }
  }
  if (small_window_shown() && event.code != K_ESC) return;
  ring_push(event);
}

}  // namespace

// Everything typed while the notice shows is judged at once, before a
// resize that comes with it can take the notice away. It may run inside a
// drawing, so what still counts waits for the next poll: the cancel path
// must not start from there.
void judge_keys_behind_notice() {
  Console& c = con();
  Console::Input& in = input_state();
  const auto counts = [](int code) { return code == K_ESC || code == K_CTRL_BREAK || code == K_ALT_C; };
  // A console that gives whole key events has them all queued by now.
  for (KeyEvent event; c.device->read_key(event);)
    if (counts(event.code)) in.judged.push_back(event);
  char buf[256];
  for (;;) {
    const std::int64_t now = c.clock->milliseconds();
    while (auto event = in.decoder.next(now))
      if (counts(event->code)) in.judged.push_back(*event);
    pass_focus(in.decoder);
    const std::size_t n = c.device->read(buf, sizeof buf, 0);
    if (n == 0) {
      in.decoder.quiet(now);
      pass_focus(in.decoder);
      return;
    }
    in.decoder.feed(std::string_view(buf, n), now);
  }
}

namespace {

// Polls once: a resize shows at once (the notice, or the screen whole
// again); then one event is queued.
void poll_once() {
  if (small_window_shown()) judge_keys_behind_notice();
  follow_resize();
  std::deque<KeyEvent>& judged = input_state().judged;
  if (!judged.empty()) {
    const KeyEvent event = judged.front();
    judged.pop_front();
    take(event);
  } else if (ring_full()) {
    // Typed keys wait in the decoder and the terminal until there is room
    // (a long wait on the server with keys the field cannot take yet); only
    // the break still acts at once.
    if (Console& c = con(); c.device && c.device->take_break()) take(KeyEvent{K_CTRL_BREAK});
  } else if (auto event = poll_device()) {
    take(*event);
  }
}

bool is_mouse(int code) { return code >= K_MOUSEMOVE && code <= K_MWBACKWARD; }

bool is_character(int code) { return (code >= K_SPACE && code <= 255 && code != 127) || code >= K_UNICODE_BASE; }

// More keys were read already: in the ring, judged, or decoded.
bool keys_behind() {
  const Console& c = con();
  return c.ring_head != c.ring_tail || (c.input && (!c.input->judged.empty() || c.input->decoder.ready()));
}

// The event-mask bit an event needs to be accepted.
int mask_bit(int code) {
  switch (code) {
    case K_MOUSEMOVE:
    case K_MMLEFTDOWN:
    case K_MMRIGHTDOWN:
    case K_MMMIDDLEDOWN: return INKEY_MOVE;
    case K_LBUTTONDOWN:
    case K_LDBLCLK: return INKEY_LDOWN;
    case K_LBUTTONUP: return INKEY_LUP;
    case K_RBUTTONDOWN:
    case K_RDBLCLK: return INKEY_RDOWN;
    case K_RBUTTONUP: return INKEY_RUP;
    case K_MWFORWARD:
    case K_MWBACKWARD: return INKEY_MWHEEL;
    default: return is_mouse(code) ? INKEY_MMIDDLE : INKEY_KEYBOARD;
  }
}

int event_mask_setting() {
  Value v = SET(SET_EVENTMASK);
  if (auto* d = std::get_if<double>(&v)) return static_cast<int>(*d);
  return INKEY_KEYBOARD;
}

}  // namespace

void configure_keys(const DecoderOptions& options) { input_state().decoder = KeyDecoder(options); }

// --- key reads ----------------------------------------------------------------

KeyTokenScope::KeyTokenScope(const KeyToken* token) : saved_(std::exchange(con().key_taker, token)) {}
KeyTokenScope::~KeyTokenScope() { con().key_taker = saved_; }

const KeyToken* key_token_held() { return con().key_taker; }

namespace {

int inkey(std::optional<double> seconds, std::optional<int> mask, const KeyToken* token) {
  Console& c = con();
  const bool wait = seconds.has_value();
  const int accept = mask ? *mask : event_mask_setting();
  std::optional<std::int64_t> deadline;
  if (wait && *seconds >= 0.01) deadline = MILLISECONDS() + static_cast<std::int64_t>(*seconds * 1000);
  // A key wait holds the token it was given, or none: keys go to a read
  // only from its own waits.
  std::optional<KeyTokenScope> held;
  if (wait) held.emplace(token);
  for (;;) {
    // The key wait is where a new window size reaches the program (Fit),
    // never a poll inside a statement's wait or an idle task.
    if (wait && !c.idle_running) follow_window();
    poll_once();
    if (const KeyEvent* head = ring_front()) {
      KeyEvent event = *head;
      ring_pop();
      if (mask_bit(event.code) & accept) {
        c.last_key = event.code;
        // A typed character with more keys behind it (a paste, keys typed
        // during a wait) needs no update of its own: the next key's does it.
        // A key typed alone is shown as soon as it is handled, as ever.
        c.updates_deferred = is_character(event.code) && keys_behind();
        if (is_mouse(event.code) && event.mrow >= 0) {
          c.mouse_row = event.mrow;
          c.mouse_col = event.mcol;
        }
        return event.code;
      }
    }
    if (!wait || process_ending()) return 0;
    // An event the mask refuses was dropped: the keys read with it are
    // taken at once, not after a sleep that only the terminal would end.
    if (keys_behind()) continue;
    // Sleep until a key comes, the next task is due, the wait's end, or the
    // moment a lone Escape is settled.
    std::optional<std::int64_t> until = deadline;
    if (auto settle = input_state().decoder.deadline()) until = until ? std::min(*until, *settle) : *settle;
    // Nothing drawn stays held back while the user is asked for a key.
    if (c.update_holds > 0) UpdateHold::end_all();
    show_deferred();
    idle_pass(until, true);
    if (deadline && MILLISECONDS() >= *deadline) return 0;
  }
}

}  // namespace

int INKEY(std::optional<double> seconds, std::optional<int> mask) { return inkey(seconds, mask, nullptr); }

int wait_key(const KeyToken& token) { return inkey(0.0, std::nullopt, &token); }

int NEXTKEY() {
  // A look at the keyboard from a wait elsewhere (the server's): what the
  // keys handled so far drew is shown before it.
  show_deferred();
  poll_once();
  const KeyEvent* head = ring_front();
  return head ? head->code : 0;
}

int LASTKEY() { return con().last_key; }

void KEYPUT(int key) { ring_push(KeyEvent{key}); }

void KEYPUT(std::string_view text) {
  for (char ch : text) ring_push(KeyEvent{static_cast<unsigned char>(ch)});
}

std::string KEYCHAR(int key) {
  if (key < 32 || key > 255) return "";
  return std::string(1, static_cast<char>(key));
}

int MROW() { return con().mouse_row; }
int MCOL() { return con().mouse_col; }

void mouse_reporting(bool on) {
  Console& c = con();
  if (!c.device) return;
  // Press and release reports (1000) in the SGR form (1006), whose decimal
  // cells have no size limit and which cannot be mistaken for text.
  c.device->write(on ? "\x1b[?1000h\x1b[?1006h" : "\x1b[?1006l\x1b[?1000l");
}

}  // namespace console
