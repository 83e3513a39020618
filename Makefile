# make run   installs what is missing, builds and starts zembrix
# make test  installs what is missing, builds and runs every test (plain and sanitized)
# make fuzz-smoke  builds the fuzz targets with clang and runs each for 10 seconds
# make deb   builds the Debian package (build/zembrix_*.deb)
# make test-tsan  builds with ThreadSanitizer and runs the tests of threaded code
BUILD ?= build
ASAN_BUILD ?= build-asan
TSAN_BUILD ?= build-tsan

.PHONY: all deps build deb run test test-plain test-sanitized test-tsan fuzz-smoke clean

all: build

deps:
	@scripts/install-deps.sh

build: deps
	cmake -S . -B $(BUILD) -G Ninja
	cmake --build $(BUILD)

deb: build
	cd $(BUILD) && cpack -G DEB

run: build
	scripts/run.sh $(BUILD)

test-plain: build
	ctest --test-dir $(BUILD) --output-on-failure

test-sanitized: deps
	cmake -S . -B $(ASAN_BUILD) -G Ninja -DZEMBRIX_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
	cmake --build $(ASAN_BUILD)
	ctest --test-dir $(ASAN_BUILD) --output-on-failure

test: test-plain test-sanitized

# A race is reported to a file by whichever process finds it, a test's or the
# tracker's inside a terminal, so every report fails the run.
test-tsan: deps
	cmake -S . -B $(TSAN_BUILD) -G Ninja -DZEMBRIX_TSAN=ON
	cmake --build $(TSAN_BUILD) --target zembrix_tests zembrix zembrix-decode zembrix-synth zembrix-import zembrix-history
	rm -rf $(TSAN_BUILD)/tsan-reports && mkdir -p $(TSAN_BUILD)/tsan-reports
	TSAN_OPTIONS="log_path=$(abspath $(TSAN_BUILD))/tsan-reports/race second_deadlock_stack=1" \
	  ctest --test-dir $(TSAN_BUILD) --output-on-failure --timeout 300 -L threaded; \
	  status=$$?; \
	  if ls $(TSAN_BUILD)/tsan-reports/race* >/dev/null 2>&1; then cat $(TSAN_BUILD)/tsan-reports/race*; exit 1; fi; \
	  exit $$status

fuzz-smoke: deps
	tools/fuzz.sh smoke 10

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(TSAN_BUILD) build-fuzz
