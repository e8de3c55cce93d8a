"""scripts/wine_ctest.py runs once more only the tests that Wine itself failed to start or brought
down: on test projects of its own whose tests fail the first time they run and pass the second,
the run passes when every first failure has Wine's signature, and fails when any other failure is
among them (a real fault that shows one time in two), or when a test fails both times.

Usage: check_wine_retry.py SOURCE_DIR"""
import subprocess
import sys
import tempfile
from pathlib import Path

SCRIPT = Path(sys.argv[1], "scripts", "wine_ctest.py")
# What a test does the first time it runs, as a shell command; it passes the second time.
FIRST_RUNS = {
    "loader_signal": "kill -SEGV $$",
    "loader_bus": "kill -BUS $$",
    "wine_says": "echo 'wine: could not load kernel32.dll, status c0000135'; exit 1",
    "never_started": "exit 1",
    "tool_signal": "echo 'FAILED: kevu version 127.0.0.1: exit 139, expected 0 and a line matching: ^NL'; exit 1",
    "fault": "echo 'Expected equality of these values'; exit 1",
    "program_crash": "echo 'wine: Unhandled page fault on read access to 00000000'; exit 5",
    "tool_never_started": "echo 'FAILED: kevu version 127.0.0.1: exit 1, expected 0 and a line matching: ^NL'; exit 1",
    "tool_fault": "printf 'FAILED: kevu version 127.0.0.1: exit 1, expected 0 and a line matching: ^NL\\n"
                  "    kevu: connect: nothing listens\\n'; exit 1",
    "tool_signal_and_fault": "printf 'FAILED: kevu snap: exit 139, expected 0 and x\\nFAILED: no line matches: y\\n'; exit 1",
}
CASES = [
    # (tests, how many times each fails before it passes, whether the run passes)
    (["loader_signal", "loader_bus", "wine_says", "never_started", "tool_signal", "tool_never_started"], 1, True),
    (["loader_signal", "fault"], 1, False),
    (["program_crash"], 1, False),
    (["tool_fault"], 1, False),
    (["tool_signal_and_fault"], 1, False),
    (["loader_signal"], 2, False),
    (["never_started"], 2, False),
]
failures = []

for tests, times, passes in CASES:
    with tempfile.TemporaryDirectory() as folder:
        project = Path(folder)
        lines = ["cmake_minimum_required(VERSION 3.21)", "project(retry NONE)", "enable_testing()"]
        for name in tests:
            # Counts its runs in a file of its own; fails in its way the first TIMES runs.
            command = (f'n=$(cat {name}.runs 2>/dev/null || echo 0); echo $((n + 1)) >{name}.runs; '
                       f'if [ "$n" -lt {times} ]; then {FIRST_RUNS[name]}; fi; echo passed')
            lines.append(f"add_test(NAME {name} COMMAND sh -c [=[{command}]=])")
        (project / "CMakeLists.txt").write_text("\n".join(lines) + "\n")
        subprocess.run(["cmake", "-S", str(project), "-B", str(project / "build")], check=True,
                       stdout=subprocess.DEVNULL)
        run = subprocess.run([sys.executable, str(SCRIPT), "--test-dir", str(project / "build")],
                             capture_output=True, text=True)
        if (run.returncode == 0) != passes:
            failures.append(f"{' '.join(tests)}, failing {times} time(s): the run "
                            f"{'failed' if passes else 'passed'}:\n{run.stdout}{run.stderr}")
        elif passes:
            for name in tests:
                runs = (project / "build" / f"{name}.runs").read_text().strip()
                if runs != "2":
                    failures.append(f"{name} ran {runs} times, not twice")

for failure in failures:
    print("FAILED:", failure)
print(f"{len(CASES)} cases, {len(failures)} failed")
sys.exit(1 if failures else 0)
