#!/usr/bin/env python3
"""Runs a Google Benchmark binary with interleaved repetitions and prints the median of each
benchmark and the ratio of each figure to its reference. Interleaving puts a figure and its
reference through the same moments of a busy machine, so the ratio is steadier than either."""
import json
import subprocess
import sys

# figure: reference
PAIRS = {
    "BM_DecodeAndEncodeServersPage": "BM_BareSimdjsonParse",
    "BM_ReadListPageInPlace": "BM_BareSimdjsonParse",
    "BM_CachedListServersCommand": "BM_BareParseOfThePage",
    "BM_TaskPoolRoundTrip": "BM_BareParseOfThePage",
    "BM_PingRegionsTwentySites": "BM_SlowestSingleSite",
    "BM_AddonsScan": "BM_OpenAndReadFloor",
    "BM_OpenAndReadFloor": "BM_BareDirectoryListing",
}


def main() -> None:
    binary, *extra = sys.argv[1:]
    out = subprocess.run(
        [binary, "--benchmark_repetitions=15", "--benchmark_enable_random_interleaving=true", "--benchmark_min_time=0.3",
         "--benchmark_report_aggregates_only=true", "--benchmark_format=json", *extra],
        check=True, capture_output=True, text=True).stdout
    medians = {}
    for b in json.loads(out)["benchmarks"]:
        if b.get("aggregate_name") == "median":
            name = b["run_name"].split("/")[0]
            # Wall time: command benchmarks wait for work done on other threads.
            medians[name] = b["real_time"] * {"ns": 1e-6, "us": 1e-3, "ms": 1.0}[b["time_unit"]]
    for name, ms in medians.items():
        line = f"{name:<34} {ms:10.3f} ms"
        reference = PAIRS.get(name)
        if reference in medians:
            line += f"   {ms / medians[reference]:6.2f}x {reference}"
        print(line)


if __name__ == "__main__":
    main()
