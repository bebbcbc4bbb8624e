# Entry points for people; CMake does the work.
#   make test       configure, build and run every test
#   make test-asan  the same tests built with AddressSanitizer and UBSan
#   make test-tsan  the unit tests and the converter's threaded end-to-end
#                   suites built with ThreadSanitizer (BUILD_TSAN); fails
#                   on any report, of a test or of a program it ran
#   make demo       run the converter on the bundled example
#   make install    lay out the kit (programs, data files, manual) in one
#                   folder, PREFIX (./install unless told): only the five
#                   programs are built, in Release in BUILD_RELEASE, and
#                   installed stripped
#   make fuzz       build the fuzz targets with clang and run each one for
#                   FUZZ_SECONDS seconds
#   make kill-suite the long kill and concurrency sweeps (many seeded
#                   trials; MAILCONV_FAULT_SEED repeats one)
#   make bench      the converter's benchmark on generated captures
#                   (bench/README.md); BENCH_ARGS passes options on
#   make arm64      the kit cross-built for 64-bit ARM Linux (a Raspberry
#                   Pi) in PREFIX_ARM64 (./install-arm64), Release, stripped
#   make test-arm64 the tests cross-built in BUILD_ARM64 and run under
#                   qemu-aarch64 (those that need no terminal multiplexer)
#   make windows    cross-build the Windows programs built so far with
#                   mingw-w64 (BUILD_WINDOWS) and lay out their kit in
#                   WINDOWS_PREFIX (./install-windows): the .exe programs,
#                   the data files, the manual, MCV_WATCH.CMD and the
#                   Task Scheduler's MCV_WATCH.XML with CR LF line ends
#   make test-windows  the Windows programs on the bundled example under
#                   wine, every list file compared with the Linux build's;
#                   MCV_INST headless and in a console (wine in tmux),
#                   MAILCONV's line console in a console;
#                   MCV_WATCH.exe converting a capture once its writer has
#                   closed it; the numbers of fatal I/O errors (2, 3, 5);
#                   the manual's Windows commands on the kit
#                   then the Windows build's unit and end-to-end tests
#                   under wine (tests/windows/ctest_under_wine.sh)
BUILD      ?= build
BUILD_ASAN ?= build-asan
BUILD_TSAN ?= build-tsan
BUILD_FUZZ ?= build-fuzz
BUILD_RELEASE ?= build-release
BUILD_ARM64 ?= build-arm64
BUILD_ARM64_RELEASE ?= build-arm64-release
PREFIX_ARM64 ?= ./install-arm64
ARM64_TOOLCHAIN := cmake/aarch64-linux-gnu.cmake
KIT_PROGRAMS := MAILCONV MCV_INST MCV_UNDO TPKDUMP MCV_WATCH
FUZZ_SECONDS ?= 60
BENCH_ARGS ?=
PREFIX     ?= ./install
BUILD_WINDOWS ?= build-windows
WINDOWS_PREFIX ?= ./install-windows
# The Windows programs.
WINDOWS_PROGRAMS := MAILCONV MCV_INST MCV_UNDO TPKDUMP MCV_WATCH
# The Windows build's own test programs (tests/windows/), never in the kit.
WINDOWS_TEST_PROGRAMS := hold_open io_result_probe installer_headless
JOBS       ?= $(shell nproc 2>/dev/null || echo 2)
GENERATOR  := $(shell command -v ninja >/dev/null 2>&1 && echo "-G Ninja")

.PHONY: all build test test-asan test-tsan demo install clean fuzz bench kill-suite \
  arm64 test-arm64 windows test-windows

all: build

$(BUILD)/CMakeCache.txt:
	cmake -S . -B $(BUILD) $(GENERATOR) -DCMAKE_BUILD_TYPE=RelWithDebInfo

build: $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

kill-suite: build
	cd $(BUILD) && ctest -C Long -L kill-suite --output-on-failure

$(BUILD_ASAN)/CMakeCache.txt:
	cmake -S . -B $(BUILD_ASAN) $(GENERATOR) -DCMAKE_BUILD_TYPE=Debug \
	  -DMAILCONV_SANITIZE=ON

test-asan: $(BUILD_ASAN)/CMakeCache.txt
	cmake --build $(BUILD_ASAN) -j $(JOBS)
	cd $(BUILD_ASAN) && ASAN_OPTIONS=detect_leaks=1 \
	  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --output-on-failure -j $(JOBS)

$(BUILD_TSAN)/CMakeCache.txt:
	cmake -S . -B $(BUILD_TSAN) $(GENERATOR) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DMAILCONV_TSAN=ON

# The suites of the converter's end-to-end tests that run its threads in
# the ways a run can (the others run the same threads, more slowly under
# ThreadSanitizer, and are left out to keep this within minutes):
#   ConverterThreadsTest  one worker against several, held reads, signals
#   ReadAheadTest         the read buffers used again and again
#   WriteBehindTest       writing behind against writing at once
#   ConverterRescanTest   the rescan's helpers and the journal's check
#   ConverterRescanFault  rescans failed and killed, then done again
#   ConverterRunTest      plain conversions (the pipeline and the writer)
#   JournalSafety         rescans and runs after a failure, with the journal
# Not here: the kill suites (ConverterKilled, KillLarge, KillEverywhere:
# each trial kills a run; under ThreadSanitizer they take many minutes).
TSAN_SUITES := ConverterThreadsTest ReadAheadTest WriteBehindTest \
  ConverterRescanTest ConverterRescanFault ConverterRunTest JournalSafety
# Left out of the unit tests: the two line console tests that signal their
# child (HangupRestores..., StopSignals...; no threads in them). Under this
# ThreadSanitizer's runtime a signal is put off until the child next enters
# the runtime, and now and then later than the test waits: the child of
# the hangup waits in pause() for ever, that of the stop signals gives up
# after its 2 seconds (each about 1 run in 20 to 30).
TSAN_LEFT_OUT := ^LineConsoleTest\.(HangupRestores|StopSignalsSetTheRequest)
empty :=
space := $(empty) $(empty)

# Every process of the build writes a report it finds to a file of its own
# in $(BUILD_TSAN)/tsan-reports (tests/tsan_options.cc); any file there
# fails the target, even when the test passed.
test-tsan: $(BUILD_TSAN)/CMakeCache.txt
	cmake --build $(BUILD_TSAN) -j $(JOBS)
	rm -rf $(BUILD_TSAN)/tsan-reports && mkdir $(BUILD_TSAN)/tsan-reports
	cd $(BUILD_TSAN) && ctest --output-on-failure -j $(JOBS) -L unit \
	  -E '$(TSAN_LEFT_OUT)'
	cd $(BUILD_TSAN) && ctest --output-on-failure -j $(JOBS) \
	  -R '^($(subst $(space),|,$(strip $(TSAN_SUITES))))\.'
	@if [ -n "$$(ls -A $(BUILD_TSAN)/tsan-reports)" ]; then \
	  cat $(BUILD_TSAN)/tsan-reports/*; \
	  echo "ThreadSanitizer reported races (above)"; exit 1; fi

$(BUILD_FUZZ)/CMakeCache.txt:
	CC=clang CXX=clang++ cmake -S . -B $(BUILD_FUZZ) $(GENERATOR) \
	  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMAILCONV_FUZZ=ON

fuzz: $(BUILD_FUZZ)/CMakeCache.txt
	cmake --build $(BUILD_FUZZ) -j $(JOBS) --target fuzz_targets
	tests/fuzz/run_fuzz.sh $(BUILD_FUZZ) $(FUZZ_SECONDS)

# The converter on the bundled example in $(BUILD)/demo, then the view of
# the list files it made (examples/run_demo.sh).
demo: $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS) --target demo

# Not a test: it takes a few minutes and prints figures (bench/README.md).
bench: $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS) --target MAILCONV MAILCONV_BENCH MAILCONV_ONEPASS bench_floor
	python3 bench/run_bench.py $(BUILD)/bench/MAILCONV_BENCH \
	  --shipped $(BUILD)/converter/MAILCONV $(BENCH_ARGS)

$(BUILD_RELEASE)/CMakeCache.txt:
	cmake -S . -B $(BUILD_RELEASE) $(GENERATOR) -DCMAKE_BUILD_TYPE=Release

# The kit: the programs alone (no tests), optimised, without their symbols.
install: $(BUILD_RELEASE)/CMakeCache.txt
	cmake --build $(BUILD_RELEASE) -j $(JOBS) --target $(KIT_PROGRAMS)
	cmake --install $(BUILD_RELEASE) --prefix $(PREFIX) --strip

$(BUILD_ARM64_RELEASE)/CMakeCache.txt:
	cmake -S . -B $(BUILD_ARM64_RELEASE) $(GENERATOR) -DCMAKE_BUILD_TYPE=Release \
	  -DCMAKE_TOOLCHAIN_FILE=$(ARM64_TOOLCHAIN)

# The kit for 64-bit ARM: the same programs and data files as make install,
# cross-built, stripped with the cross strip (the toolchain file names it).
arm64: $(BUILD_ARM64_RELEASE)/CMakeCache.txt
	cmake --build $(BUILD_ARM64_RELEASE) -j $(JOBS) --target $(KIT_PROGRAMS)
	cmake --install $(BUILD_ARM64_RELEASE) --prefix $(PREFIX_ARM64) --strip

$(BUILD_ARM64)/CMakeCache.txt:
	cmake -S . -B $(BUILD_ARM64) $(GENERATOR) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DCMAKE_TOOLCHAIN_FILE=$(ARM64_TOOLCHAIN)

# The tests that cannot run under qemu are left out by the pattern the
# build writes (tests/CMakeLists.txt, MAILCONV_NOT_EMULATED, with the
# reason for each).
test-arm64: $(BUILD_ARM64)/CMakeCache.txt
	cmake --build $(BUILD_ARM64) -j $(JOBS)
	cd $(BUILD_ARM64) && ctest --output-on-failure -j $(JOBS) \
	  -E "$$(cat not_emulated_tests.txt)"


$(BUILD_WINDOWS)/CMakeCache.txt:
	cmake -S . -B $(BUILD_WINDOWS) $(GENERATOR) -DCMAKE_BUILD_TYPE=Release \
	  -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake

# The kit's text files have CR LF line ends on Windows (the data files
# have them already; the manual and the watch's .cmd get them here). The
# watch's task for the Task Scheduler is UTF-16 with its byte order mark,
# as the Task Scheduler writes and reads its task files.
windows: $(BUILD_WINDOWS)/CMakeCache.txt
	cmake --build $(BUILD_WINDOWS) -j $(JOBS) --target $(WINDOWS_PROGRAMS)
	rm -rf $(WINDOWS_PREFIX)
	cmake --install $(BUILD_WINDOWS) --prefix $(WINDOWS_PREFIX) --strip
	sed -i 's/\r*$$/\r/' $(WINDOWS_PREFIX)/MAILCONV.DOC \
	  $(WINDOWS_PREFIX)/MCV_WATCH.CMD $(WINDOWS_PREFIX)/MCV_WATCH.XML
	{ printf '\377\376'; iconv -f UTF-8 -t UTF-16LE \
	  $(WINDOWS_PREFIX)/MCV_WATCH.XML; } >$(WINDOWS_PREFIX)/MCV_WATCH.XML.new
	mv $(WINDOWS_PREFIX)/MCV_WATCH.XML.new $(WINDOWS_PREFIX)/MCV_WATCH.XML

# Left out of the Windows tests under wine, to keep make test-windows
# within minutes (every program start under wine costs tens of
# milliseconds, and these start thousands): the kill sweeps of the
# rescans (KillEverywhere and KillLarge keep their conversion scenarios,
# killed at every operation and at random moments) and the journal of a
# long list with every number of helper threads. make test runs them all.
WINDOWS_LEFT_OUT := ^Runs/Kill(Everywhere|Large)\..*/Rescan|JournalOfALongListIsTheSameWithHelperThreads

# The Linux programs are the reference the Windows ones are compared with.
# MCV_INST: its main sequence on the headless screen (the test build
# installer_headless of both builds) and MCV_INST.exe in a console (wine
# in tmux), against the Linux build's; MAILCONV.exe's line console in a
# console (the progress line, ESC and Ctrl-C). The manual's Windows
# commands are tried on the kit as make windows lays it out.
test-windows: build windows
	cmake --build $(BUILD_WINDOWS) -j $(JOBS) --target $(WINDOWS_PROGRAMS) \
	  $(WINDOWS_TEST_PROGRAMS)
	tests/windows/example_under_wine.sh $(BUILD) $(BUILD_WINDOWS) \
	  $(BUILD_WINDOWS)/example-test
	tests/windows/installer_under_wine.sh $(BUILD) $(BUILD_WINDOWS) \
	  $(BUILD_WINDOWS)/installer-test
	tests/windows/line_console_under_wine.sh $(BUILD) $(BUILD_WINDOWS) \
	  $(BUILD_WINDOWS)/line-console-test
	tests/windows/watch_under_wine.sh $(BUILD) $(BUILD_WINDOWS) \
	  $(BUILD_WINDOWS)/watch-test
	tests/windows/io_results_under_wine.sh $(BUILD_WINDOWS) \
	  $(BUILD_WINDOWS)/io-results-test
	tests/windows/manual_under_wine.sh $(WINDOWS_PREFIX) \
	  $(BUILD_WINDOWS)/manual-test
	cmake --build $(BUILD_WINDOWS) -j $(JOBS)
	tests/windows/ctest_under_wine.sh $(BUILD_WINDOWS) -j $(JOBS) \
	  -E '$(WINDOWS_LEFT_OUT)'

clean:
	rm -rf $(BUILD) $(BUILD_ASAN) $(BUILD_TSAN) $(BUILD_FUZZ) $(BUILD_RELEASE) \
	  $(BUILD_ARM64) $(BUILD_ARM64_RELEASE) $(BUILD_WINDOWS) $(WINDOWS_PREFIX)
