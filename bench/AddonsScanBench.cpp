// The addons scan over a generated folder of 5,000 addons, against a bare listing of the same
// folder and against opening and reading every addon's file, in the same run.

#include "integration/addons/ModReadiness.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The folder is built by the lambda that initialises a function-local static, so it is made once
// per process and shared by the three benchmarks. Each calls this before its timing loop, which
// keeps the generation out of the measured time.
std::filesystem::path const& addons_folder()
{
    static std::filesystem::path const folder = [] {
        auto const path = std::filesystem::temp_directory_path() / "bkf-bench-addons";
        // Leftovers of an earlier run would add entries to the listing; a missing path is no error
        // here.
        std::filesystem::remove_all(path);
        for (int i = 0; i < 5000; ++i) {
            char id[17];
            // The product wraps modulo 2^32, and as the multiplier is odd, different `i` give
            // different ids. The value has at most eight hex digits, so the upper eight are zeros:
            // 1 gives 000000009E3779B1.
            std::snprintf(id, sizeof id, "%016X", i * 2654435761u);
            auto const dir = path / ("Addon_Number_" + std::to_string(i) + "_" + id);
            std::filesystem::create_directories(dir);
            std::ofstream(dir / "ServerData.json")
                << R"({"id":")" << id << R"(","name":"Addon )" << i << R"(","revision":{"version":"1.)" << i % 10
                << R"(.0","dependencies":[]},"tags":["a","b"]})";
        }
        return path;
    }();
    return folder;
}

std::vector<bkf::ServerMod> required_mods()
{
    std::vector<bkf::ServerMod> mods;
    for (int i = 0; i < 60; ++i) {
        char id[17];
        // The same formula at `7 * i` gives the id of the addon numbered 7, 14 and so on up to
        // 413, so each required mod is present in the folder.
        std::snprintf(id, sizeof id, "%016X", i * 7 * 2654435761u);
        mods.push_back(bkf::ServerMod{id, "m", "1.0.0", 1000, std::nullopt, true, std::nullopt});
    }
    return mods;
}

void BM_BareDirectoryListing(benchmark::State& state)
{
    auto const& folder = addons_folder();
    for (auto _ : state) {
        std::size_t n = 0;
        for (auto const& entry : std::filesystem::directory_iterator(folder))
            n += entry.path().filename().native().size();
        benchmark::DoNotOptimize(n);
    }
}
BENCHMARK(BM_BareDirectoryListing)->Unit(benchmark::kMillisecond);

// The floor of the scan: list the folder, open each addon's ServerData.json relative to the
// folder's descriptor and read it into one reused buffer.
void BM_OpenAndReadFloor(benchmark::State& state)
{
    auto const& folder = addons_folder();
    std::vector<char> buffer(64 << 10);
    for (auto _ : state) {
        std::size_t n = 0;
        DIR* dir = opendir(folder.c_str());
        int const dir_fd = dirfd(dir);
        while (dirent* entry = readdir(dir)) {
            // Skips "." and "..", which readdir reports too.
            if (entry->d_name[0] == '.')
                continue;
            std::string const name = std::string(entry->d_name) + "/ServerData.json";
            int const fd = openat(dir_fd, name.c_str(), O_RDONLY | O_CLOEXEC);
            if (fd < 0)
                continue;
            struct stat info { };
            fstat(fd, &info);
            // One read is enough, since each generated file is far smaller than the 64 KiB buffer.
            ssize_t const got = read(fd, buffer.data(), buffer.size());
            n += got > 0 ? static_cast<std::size_t>(got) : 0;
            close(fd);
        }
        // Also closes `dir_fd`, which belongs to the stream and must not be closed on its own.
        closedir(dir);
        benchmark::DoNotOptimize(n);
    }
}
BENCHMARK(BM_OpenAndReadFloor)->Unit(benchmark::kMillisecond);

void BM_AddonsScan(benchmark::State& state)
{
    auto const& folder = addons_folder();
    auto const mods = required_mods();
    for (auto _ : state) {
        auto r = bkf::scan_readiness(folder, mods);
        benchmark::DoNotOptimize(r.installedTotal);
    }
}
BENCHMARK(BM_AddonsScan)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
