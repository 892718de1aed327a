// Reading a child's output through the runner against the floor set by the pipe itself: the same child,
// read the way `cat` reads, into one small buffer that is thrown away. The runner keeps every byte, so
// its peak memory is measured too, in a forked copy of this process whose high-water mark starts fresh.

#include "platform/child_process.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <fcntl.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

using namespace kelvane;

constexpr long outputBytes = 64L * 1024 * 1024;
const QString head = QStringLiteral("/usr/bin/head");
const QStringList headArguments = {QStringLiteral("-c"), QString::number(outputBytes),
                                   QStringLiteral("/dev/zero")};
const TimeLimit limit{.duration = std::chrono::minutes(1),
                      .expiredMessage = QStringLiteral("head did not end")};

long readLikeCat() {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe");
    }
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_adddup2(&actions, ends[1], STDOUT_FILENO);
    const QByteArray count = QByteArray::number(outputBytes);
    char* argv[] = {const_cast<char*>("/usr/bin/head"), const_cast<char*>("-c"),
                    const_cast<char*>(count.data()), const_cast<char*>("/dev/zero"), nullptr};
    pid_t pid = -1;
    const int error = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv, environ);
    ::posix_spawn_file_actions_destroy(&actions);
    ::close(ends[1]);
    if (error != 0) {
        throw std::runtime_error("posix_spawn");
    }
    std::vector<char> buffer(128 * 1024); // what cat uses on this system
    long total = 0;
    for (ssize_t got; (got = ::read(ends[0], buffer.data(), buffer.size())) != 0;) {
        if (got < 0) {
            throw std::runtime_error("read");
        }
        total += got;
    }
    ::close(ends[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return total;
}

void pipeBaseline(benchmark::State& state) {
    for (auto _ : state) {
        if (readLikeCat() != outputBytes) {
            throw std::runtime_error("short read");
        }
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * outputBytes);
}

void runnerReadsEverything(benchmark::State& state) {
    double capacityRatio = 0;
    for (auto _ : state) {
        const ProcessResult result = runChildProcess(head, headArguments, limit);
        if (result.status != 0 || result.output.size() != outputBytes) {
            throw std::runtime_error("the runner lost output");
        }
        capacityRatio = double(result.output.capacity()) / double(outputBytes);
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * outputBytes);
    state.counters["capacity_per_output_byte"] = capacityRatio;
}

long peakResidentKilobytes() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// The growth of the peak resident size over one run, per byte of output, measured in a fork: a fork's
// high-water mark starts at its size when forked.
double peakGrowthPerOutputByte() {
    int ends[2];
    if (::pipe(ends) != 0) {
        throw std::runtime_error("pipe");
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(ends[0]);
        const long before = peakResidentKilobytes();
        const ProcessResult result = runChildProcess(head, headArguments, limit);
        const double growth =
            double(peakResidentKilobytes() - before) * 1024.0 / double(result.output.size());
        const bool written = ::write(ends[1], &growth, sizeof growth) == sizeof growth;
        ::_exit(written ? 0 : 1);
    }
    ::close(ends[1]);
    double growth = 0;
    const bool read = ::read(ends[0], &growth, sizeof growth) == sizeof growth;
    ::close(ends[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!read) {
        throw std::runtime_error("the measuring fork failed");
    }
    return growth;
}

void runnerPeakMemory(benchmark::State& state) {
    double worst = 0;
    for (auto _ : state) {
        worst = std::max(worst, peakGrowthPerOutputByte());
    }
    state.counters["peak_rss_growth_per_output_byte"] = worst;
    state.counters["output_MiB"] = double(outputBytes) / (1024.0 * 1024.0);
}

BENCHMARK(pipeBaseline)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(runnerReadsEverything)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(runnerPeakMemory)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
