# One entry point: `make test` installs what is missing, builds and runs every test
# (a plain build, then the same suite under AddressSanitizer + UndefinedBehaviorSanitizer,
# then the threaded tests under ThreadSanitizer). `make run` runs the main job.

PACKAGES := g++ cmake ninja-build pkgconf ccache libboost1.81-dev libboost-thread1.81-dev \
  libssl-dev rapidjson-dev libzip-dev zipcmp zipmerge ziptool libgd-dev libgtest-dev \
  libgmock-dev libbenchmark-dev ca-certificates openssl curl unzip zip \
  libarchive-tools p7zip-full tzdata

JOBS ?= $(shell nproc)
# Every build made here is for tests, tools or benchmarks: they need the test seams, which a
# build configured without options leaves out.
CMAKE_FLAGS := -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTB_TEST_SEAMS=ON
export CCACHE_BASEDIR := $(CURDIR)
export CCACHE_NOHASHDIR := 1
# Sanitizer builds compile unoptimised with line tables only: the Asio/Beast units build about
# 2.5 times faster than at -O1 -g, and reports still name file and line.
SANITIZER_FLAGS := -DCMAKE_CXX_FLAGS=-O0 -DCMAKE_CXX_FLAGS_DEBUG=-g1
CTEST := ctest --output-on-failure --no-tests=error -j $(JOBS)

.PHONY: deps build build-asan build-tsan test test-plain test-asan test-tsan run bench clean

deps:
	@missing=$$(for p in $(PACKAGES); do dpkg-query -W -f='$${Status}\n' $$p 2>/dev/null | grep -q 'install ok installed' || echo $$p; done); \
	if [ -n "$$missing" ]; then \
	  echo "installing:" $$missing; \
	  apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends $$missing; \
	fi

build: deps
	cmake -S . -B build $(CMAKE_FLAGS)
	cmake --build build -j $(JOBS)

build-asan: deps
	cmake -S . -B build-asan $(CMAKE_FLAGS) $(SANITIZER_FLAGS) -DTB_SANITIZE=address
	cmake --build build-asan -j $(JOBS)

build-tsan: deps
	cmake -S . -B build-tsan $(CMAKE_FLAGS) $(SANITIZER_FLAGS) -DTB_SANITIZE=thread
	cmake --build build-tsan -j $(JOBS) --target tb_threaded_tests

test-plain: build
	cd build && $(CTEST)

test-asan: build-asan
	cd build-asan && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 $(CTEST) -LE no_asan

# The ThreadSanitizer build defines only the threaded tests (label "threads"), so the stage runs
# every case it defines: one whose program was not built fails here as "<target>_NOT_BUILT".
test-tsan: build-tsan
	cd build-tsan && TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 $(CTEST)

test: test-plain test-asan test-tsan

# Only what the run loads and starts: the add-on module, the opener and tb_run itself.
run: deps
	cmake -S . -B build $(CMAKE_FLAGS)
	cmake --build build -j $(JOBS) --target addon tb_open tb_run
	./build/tools/run/tb_run

bench: deps
	cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DTB_TEST_SEAMS=ON
	cmake --build build-release -j $(JOBS)
	@for b in build-release/bench/*_bench; do [ -x "$$b" ] && "$$b"; done

clean:
	rm -rf build build-asan build-tsan build-release
