# make run   installs what is missing, builds and starts zembrix
# make test  installs what is missing, builds and runs every test (plain and sanitized)
# make fuzz-smoke  builds the fuzz targets with clang and runs each for 10 seconds
BUILD ?= build
ASAN_BUILD ?= build-asan

.PHONY: all deps build run test test-plain test-sanitized fuzz-smoke clean

all: build

deps:
	@scripts/install-deps.sh

build: deps
	cmake -S . -B $(BUILD) -G Ninja
	cmake --build $(BUILD)

run: build
	scripts/run.sh $(BUILD)

test-plain: build
	ctest --test-dir $(BUILD) --output-on-failure

test-sanitized: deps
	cmake -S . -B $(ASAN_BUILD) -G Ninja -DZEMBRIX_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
	cmake --build $(ASAN_BUILD)
	ctest --test-dir $(ASAN_BUILD) --output-on-failure

test: test-plain test-sanitized

fuzz-smoke: deps
	tools/fuzz.sh smoke 10

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) build-fuzz
