// The headless backend of the full-screen console, for tests: the same
// virtual screen, shown nowhere, with the keys taken from a script that the
// test gives.
//
// The script is a queue of items taken in order: keys (DOS bytes: a
// character, or 0 and a scan code, see platform::ExtKey), pauses and Ctrl
// changes. All keys before a pause are "already typed": KeyPressed is true
// for them. A pause is a moment when no key is waiting: the next
// KeyPressed reads false once and takes the pause away (ReadKey, which
// waits, skips it). A Ctrl change takes effect when the program next looks
// for a key after the keys before it were taken: "y", Ctrl down, "z" means
// Ctrl is pressed after the program took "y" and before it sees "z".
//
// A wait for a key after the script is used up is a fault of the test: a
// ReadKey with nothing left, or KeyPressed polled over and over with
// nothing left (a program waiting for a key), calls the starved handler at
// once instead of hanging. The default handler writes the reason to
// standard error and aborts; tests under GoogleTest use
// platform/screen_headless_testing.h, which fails the test and throws.
#ifndef PLATFORM_SCREEN_HEADLESS_H_
#define PLATFORM_SCREEN_HEADLESS_H_

#include <string>
#include <string_view>

#include "platform/screen_console.h"

namespace platform {

// The backend record itself.
const ScreenBackend& HeadlessBackend();

// StartScreen(HeadlessBackend(), monochrome) with an empty script, Ctrl
// not held, no bells counted and the default starved handler.
void StartHeadlessScreen(bool monochrome = false);

// ---- The key script.
// Appends keys: bytes as the program reads them ("\r", "\x1b",
// ExtKey(kScanUp), ...).
void HeadlessPushKeys(std::string_view bytes);
// Appends a pause: at that point no key is waiting.
void HeadlessPushPause();
// Appends a Ctrl change: from that point the Ctrl key is (not) held.
void HeadlessPushCtrl(bool held);
// Sets the Ctrl state at once.
void HeadlessSetCtrl(bool held);
// Script items not yet taken (keys counted one per key, extended keys
// once, pauses and Ctrl changes one each); keys already taken into the
// console's type-ahead are not counted.
size_t HeadlessItemsLeft();
// Drops what is left of the script.
void HeadlessClearKeys();

// How many times the bell sounded since start (or the last reset).
int HeadlessBellCount();
void HeadlessResetBellCount();

// Called when a key is waited for with the script used up; what is a short
// description. It must not return normally (abort, exit or throw).
using HeadlessStarvedHandler = void (*)(const char* what);
void SetHeadlessStarvedHandler(HeadlessStarvedHandler handler);

// When on, StopScreen (and so platform::Exit) writes the last screen to
// standard error as UTF-8 text: death tests match messages written on the
// screen in the dying child this way.
void SetHeadlessDumpOnStop(bool on);

}  // namespace platform

#endif  // PLATFORM_SCREEN_HEADLESS_H_
