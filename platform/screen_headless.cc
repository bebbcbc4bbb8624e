#include "platform/screen_headless.h"

#include <cstdio>
#include <cstdlib>
#include <deque>

namespace platform {
namespace {

enum class ItemKind { kKey, kPause, kCtrlDown, kCtrlUp };

struct Item {
  ItemKind kind;
  int key;  // for kKey: a DOS key as in dos_keys.h
};

// A program that polls this many times in a row with nothing left in the
// script is waiting for a key that will never come.
constexpr int kMaxIdlePolls = 1000;

struct Headless {
  std::deque<Item> script;
  bool ctrl = false;
  int bells = 0;
  int idle_polls = 0;
  bool dump_on_stop = false;
  HeadlessStarvedHandler starved = nullptr;
};

Headless& State() {
  static Headless state;
  return state;
}

void DefaultStarved(const char* what) {
  std::fprintf(stderr, "headless screen: %s\n%s\n", what,
               ScreenTextUtf8().c_str());
  std::abort();
}

[[noreturn]] void Starved(const char* what) {
  HeadlessStarvedHandler handler =
      State().starved ? State().starved : DefaultStarved;
  handler(what);
  // A handler that returns would let the program spin; end it here.
  DefaultStarved(what);
  std::abort();
}

// Ctrl changes take effect when the program looks for the key after them,
// that is once the keys before them were taken.
void ApplyCtrlChanges() {
  auto& script = State().script;
  while (!script.empty() && (script.front().kind == ItemKind::kCtrlDown ||
                             script.front().kind == ItemKind::kCtrlUp)) {
    State().ctrl = script.front().kind == ItemKind::kCtrlDown;
    script.pop_front();
  }
}

void Present(const ScreenCell*, int, int, bool) {}

int NextKey(bool wait) {
  Headless& s = State();
  for (;;) {
    ApplyCtrlChanges();
    if (s.script.empty()) {
      if (wait) Starved("a key was waited for after the key script ran out");
      if (++s.idle_polls > kMaxIdlePolls) {
        Starved("keys are polled for after the key script ran out");
      }
      return kNoKey;
    }
    Item item = s.script.front();
    s.script.pop_front();
    if (item.kind == ItemKind::kPause) {
      if (wait) continue;
      return kNoKey;
    }
    s.idle_polls = 0;
    return item.key;
  }
}

bool CtrlHeldNow() {
  return State().ctrl;
}

void RingBell() {
  ++State().bells;
}

void Stop(const ScreenCell*) {
  if (State().dump_on_stop) {
    std::fprintf(stderr, "%s\n", ScreenTextUtf8().c_str());
    std::fflush(stderr);
  }
}

const ScreenBackend kHeadless = {Present, NextKey, CtrlHeldNow, RingBell, Stop};

}  // namespace

const ScreenBackend& HeadlessBackend() {
  return kHeadless;
}

void StartHeadlessScreen(bool monochrome) {
  Headless& s = State();
  s.script.clear();
  s.ctrl = false;
  s.bells = 0;
  s.idle_polls = 0;
  s.dump_on_stop = false;
  s.starved = nullptr;
  StartScreen(kHeadless, monochrome);
}

void HeadlessPushKeys(std::string_view bytes) {
  State().idle_polls = 0;
  for (size_t i = 0; i < bytes.size(); ++i) {
    uint8_t byte = static_cast<uint8_t>(bytes[i]);
    if (byte == 0 && i + 1 < bytes.size()) {
      ++i;
      State().script.push_back(
          {ItemKind::kKey, ExtendedKey(static_cast<uint8_t>(bytes[i]))});
    } else {
      State().script.push_back({ItemKind::kKey, byte});
    }
  }
}

void HeadlessPushPause() {
  State().script.push_back({ItemKind::kPause, 0});
}

void HeadlessPushCtrl(bool held) {
  State().script.push_back({held ? ItemKind::kCtrlDown : ItemKind::kCtrlUp, 0});
}

void HeadlessSetCtrl(bool held) {
  State().ctrl = held;
}

size_t HeadlessItemsLeft() {
  return State().script.size();
}

void HeadlessClearKeys() {
  State().script.clear();
  State().idle_polls = 0;
}

int HeadlessBellCount() {
  return State().bells;
}
void HeadlessResetBellCount() {
  State().bells = 0;
}

void SetHeadlessStarvedHandler(HeadlessStarvedHandler handler) {
  State().starved = handler;
}

void SetHeadlessDumpOnStop(bool on) {
  State().dump_on_stop = on;
}

}  // namespace platform
