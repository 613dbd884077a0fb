#!/usr/bin/python3
"""plumora-inspect import, sheet and paste on the million-line inputs, beside the core's own work
on the same files, in one run (the machine drifts between hours: only figures of one run compare):
  core   bench_cli_core, in-process: the first run of a fresh process (cold) and the median of
         the runs after it (warm)
  tool   the whole plumora-inspect process under hyperfine (median), answer to /dev/null
  peak   maximum resident memory from /usr/bin/time -v, of the tool and of a one-run core process
Prints TARGET MISSED lines (exit status 1) when the tool takes more than 1.5 x the core's warm
in-process time, or more memory than the core process plus a quarter of the input.
    bench/cli/run.py BUILD_BIN_DIR [--dir SCRATCH] [--runs N]"""
import json
import os
import re
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))

CASES = [('import', 'recipients.csv'), ('sheet', 'recipients.csv'), ('paste', 'paste.txt')]
MIB = 1 << 20


def core_times(bindir, command, path, runs):
    out = subprocess.run([os.path.join(bindir, 'bench_cli_core'), command, path, str(runs + 1)], check=True,
                         capture_output=True, text=True).stdout
    o = json.loads(out.strip().splitlines()[-1])
    return o['first_s'], o['median_s']


def peak_bytes(cmd):
    err = subprocess.run(['/usr/bin/time', '-v'] + cmd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                         text=True, check=True).stderr
    return int(re.search(r'Maximum resident set size \(kbytes\): (\d+)', err).group(1)) * 1024


def hyperfine_median(cmd, runs):
    with tempfile.NamedTemporaryFile(suffix='.json') as f:
        subprocess.run(['hyperfine', '--warmup', '1', '--runs', str(runs), '--style', 'none', '--export-json',
                        f.name, ' '.join(cmd)], check=True, stdout=subprocess.DEVNULL)
        return json.load(open(f.name))['results'][0]['median']


def main():
    bindir = sys.argv[1]
    scratch = sys.argv[sys.argv.index('--dir') + 1] if '--dir' in sys.argv else '/tmp/plumora-bench-inspect'
    runs = int(sys.argv[sys.argv.index('--runs') + 1]) if '--runs' in sys.argv else 10
    subprocess.run([sys.executable, os.path.join(HERE, 'gen_inputs.py'), scratch], check=True,
                   stdout=subprocess.DEVNULL)
    tool = os.path.join(bindir, 'plumora-inspect')
    print('%-8s %-15s %8s %10s %10s %6s %6s %10s %10s %10s' % (
        'command', 'input', 'size', 'core cold', 'core warm', 'tool', 'ratio', 'core peak', 'tool peak',
        'peak/input'))
    missed = []
    for command, fname in CASES:
        path = os.path.join(scratch, fname)
        size = os.path.getsize(path)
        cold, warm = core_times(bindir, command, path, runs)
        whole = hyperfine_median([tool, command, path], runs)
        core_peak = peak_bytes([os.path.join(bindir, 'bench_cli_core'), command, path, '1'])
        tool_peak = peak_bytes([tool, command, path])
        print('%-8s %-15s %6.1fMB %9.3fs %9.3fs %5.3fs %5.2fx %8.1fMB %8.1fMB %9.2fx' % (
            command, fname, size / MIB, cold, warm, whole, whole / warm, core_peak / MIB, tool_peak / MIB,
            tool_peak / size))
        if whole > 1.5 * warm:
            missed.append('%s: the tool %.3f s > 1.5 x the core %.3f s (the core cold: %.3f s)' % (
                command, whole, warm, cold))
        if tool_peak > core_peak + size / 4:
            missed.append('%s: the tool peaks at %.1f MB, the core process at %.1f MB' % (
                command, tool_peak / MIB, core_peak / MIB))
    for m in missed:
        print('TARGET MISSED ' + m)
    return 1 if missed else 0


if __name__ == '__main__':
    sys.exit(main())
