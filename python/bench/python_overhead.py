#!/usr/bin/python3
"""Python overhead of a full-memory AWG download on the simulated bus.

Times the download through the kavex module and runs
bench_python_api_download, the same download from C++ over the same shared
libraries, in alternating rounds; the best time of each side is compared,
which keeps the noise of a shared machine out of the figure.

usage: /usr/bin/python3 python/bench/python_overhead.py BUILD_DIR [ROUNDS]
"""
import json
import os
import pathlib
import subprocess
import sys
import tempfile
import time


def main():
    build = pathlib.Path(sys.argv[1]).resolve()
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    sys.path.insert(0, str(build / "python"))
    import kavex
    import kavex.sim

    py_best, cpp_best = float("inf"), float("inf")
    with tempfile.TemporaryDirectory() as folder:
        kavex.set_output_dir(folder)
        kavex.set_console(None)
        kavex.sim.install()
        with kavex.AWG_API(1) as awg:
            awg.delay = 0
            awg.code = kavex.Waveform_Code.RAMP
            awg.data_length = awg.user_sample_capacity
            awg.set_para_u(0, 1)
            awg.set_para_u(1, 1)
            samples = awg.data_length
            awg.download()  # warm-up
            for _ in range(rounds):
                py_best = min([py_best] + [timed(awg.download) for _ in range(10)])
                cpp_best = min(cpp_best, cpp_download(build))
        kavex.sim.uninstall()

    print(f"full-memory download, {samples} samples, best of {rounds} x 10")
    print(f"  Python  {py_best * 1000:9.2f} ms")
    print(f"  C++     {cpp_best * 1000:9.2f} ms")
    print(f"  overhead {(py_best - cpp_best) * 1000:+.2f} ms ({(py_best / cpp_best - 1) * 100:+.1f} %)")


def cpp_download(build):
    """The best of the C++ program's 10 single-download repetitions, in s."""
    out = subprocess.run(
        [str(build / "python" / "bench_python_api_download"), "--benchmark_format=json"],
        check=True, capture_output=True, text=True, env=dict(os.environ)).stdout
    runs = [r for r in json.loads(out)["benchmarks"] if r.get("run_type") == "iteration"]
    return min(r["real_time"] for r in runs) / 1000.0  # ms -> s


def timed(fn):
    t0 = time.perf_counter()
    fn()
    return time.perf_counter() - t0


if __name__ == "__main__":
    main()
