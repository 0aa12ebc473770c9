// bench_hdt.cpp - large HDT files stay linear: `HDTLoadTable` and `hdtcheck` on
// files of 10,000 and 100,000 sensors with a table each, next to the same-work
// reference of reading the same file line by line in the same run; and the
// peak memory of `hdtcheck` on 5 MB and 50 MB of comments (it streams the file,
// so both stay near the figure for a small file).
// Depends on: hdt (public loaders, the internal line reader), testkit (TempRoot, BinPath).
#include <benchmark/benchmark.h>

#include <fcntl.h>     // Required for: O_WRONLY (standard output to /dev/null)
#include <spawn.h>     // Required for: posix_spawn
#include <sys/wait.h>  // Required for: waitpid
#include <unistd.h>    // Required for: usleep

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "hdt.h"
#include "hdt_reader_internal.h"
#include "testkit.h"

extern char** environ;

namespace {

testkit::TempRoot& Root()
{
    static testkit::TempRoot root;
    return root;
}

// A file under the root written line by line, so that this process never holds
// it whole: a child's peak memory counts the parent's at the moment it starts.
template <class Write>
const std::string& Generated(const std::string& name, Write write)
{
    static std::map<std::string, std::string> paths;
    auto [it, fresh] = paths.emplace(name, Root().Path("/" + name));
    if (!fresh) return it->second;
    hdt::File f(fopen(it->second.c_str(), "w"));
    if (f) write(f.get());
    return it->second;
}

// n PSD lines, then their TABLE blocks in the order the lines name them
// (3 values each, so that the file's size grows with n and nothing else).
const std::string& TablesFile(long n)
{
    return Generated("tables" + std::to_string(n) + ".txt", [n](FILE* f) {
        for (long i = 0; i < n; ++i) fprintf(f, "PSD %ld T%ld\n", i, i);
        for (long i = 0; i < n; ++i) fprintf(f, "TABLE T%ld\n300 200 100\nEND TABLE\n", i);
    });
}

// `mb` megabytes of comment lines after one PSD line with its table.
const std::string& CommentsFile(long mb)
{
    return Generated("comments" + std::to_string(mb) + ".txt", [mb](FILE* f) {
        fputs("PSD 1 t\nTABLE t\n300\nEND TABLE\n", f);
        const std::string line = "# " + std::string(77, 'c') + "\n";  // 80 bytes
        for (long i = 0; i < mb * 1024 * 1024 / 80; ++i) fputs(line.c_str(), f);
    });
}

// The peak memory of a running process's own image (KB), 0 once it is gone.
long PeakKb(pid_t pid)
{
    hdt::File f(fopen(("/proc/" + std::to_string(pid) + "/status").c_str(), "r"));
    hdt::LineReader reader;
    long kb = 0;
    while (f && reader.Read(f.get()))
        if (hdt::StartsWith(reader.Text(), "VmHWM:")) kb = std::atol(std::string(reader.Text().substr(6)).c_str());
    return kb;
}

// Runs a program with standard output and error on /dev/null; its exit status
// and peak memory, sampled every millisecond from its own image (the kernel's
// figure for a child would count this process's memory too).
struct Run {
    int status = -1;
    long peakKb = 0;
};
Run RunQuiet(const std::string& program, const std::string& arg)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::string p = program;
    std::string a = arg;
    char* argv[] = {p.data(), a.data(), nullptr};
    pid_t pid = 0;
    Run run;
    if (posix_spawn(&pid, p.c_str(), &actions, nullptr, argv, environ) == 0) {
        int status = 0;
        while (waitpid(pid, &status, WNOHANG) == 0) {
            run.peakKb = std::max(run.peakKb, PeakKb(pid));
            usleep(1000);
        }
        if (WIFEXITED(status)) run.status = WEXITSTATUS(status);
    }
    posix_spawn_file_actions_destroy(&actions);
    return run;
}

void BM_LoadTable(benchmark::State& state)
{
    const std::string& path = TablesFile(state.range(0));
    for (auto _ : state) {
        HDT_PSD* psds = HDTLoadPSD(path.c_str(), nullptr);
        HDT_TABLE* tables = HDTLoadTable(path.c_str(), psds);
        benchmark::DoNotOptimize(tables);
        HDTClearPSD(psds);
        HDTClearTable(tables);
    }
    state.SetComplexityN(state.range(0));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// The reference: the same file read line by line, twice (the loaders read it twice).
void BM_ReadLinesReference(benchmark::State& state)
{
    const std::string& path = TablesFile(state.range(0));
    for (auto _ : state) {
        size_t bytes = 0;
        for (int pass = 0; pass < 2; ++pass) {
            hdt::File f = hdt::OpenForReading(path.c_str());
            hdt::LineReader reader;
            while (reader.Read(f.get())) bytes += reader.Text().size();
        }
        benchmark::DoNotOptimize(bytes);
    }
    state.SetComplexityN(state.range(0));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_Hdtcheck(benchmark::State& state)
{
    const std::string& path = TablesFile(state.range(0));
    for (auto _ : state) {
        // Every table has 3 values, not the 128 of a PSD: a problem for each, status 1.
        if (RunQuiet(testkit::BinPath("hdtcheck"), path).status != 1) state.SkipWithError("hdtcheck failed");
    }
    state.SetComplexityN(state.range(0));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_HdtcheckMemory(benchmark::State& state)
{
    const std::string& path = CommentsFile(state.range(0));
    Run run;
    for (auto _ : state) run = RunQuiet(testkit::BinPath("hdtcheck"), path);
    state.counters["file_mb"] = static_cast<double>(state.range(0));
    state.counters["peak_kb"] = static_cast<double>(run.peakKb);
}

}  // namespace

BENCHMARK(BM_LoadTable)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);
BENCHMARK(BM_ReadLinesReference)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);
BENCHMARK(BM_Hdtcheck)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Complexity(benchmark::oN);
BENCHMARK(BM_HdtcheckMemory)->Arg(5)->Arg(50)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
