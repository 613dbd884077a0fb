#!/usr/bin/python3
"""One run of the sheet benchmarks, ours and the Python references side by side (the machine drifts
between hours: only figures of one run compare).
    bench/sheet/run.py BUILD_BIN_DIR [--dir SCRATCH] [--runs N]"""
import json
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))


def lines(cmd):
    out = subprocess.run(cmd, check=True, capture_output=True, text=True).stdout
    return [json.loads(line) for line in out.splitlines() if line.startswith('{')]


def main():
    bindir = sys.argv[1]
    scratch = sys.argv[sys.argv.index('--dir') + 1] if '--dir' in sys.argv else '/tmp/plumora-bench-sheet'
    runs = sys.argv[sys.argv.index('--runs') + 1] if '--runs' in sys.argv else '5'
    subprocess.run([sys.executable, os.path.join(HERE, 'gen_inputs.py'), scratch], check=True,
                   stdout=subprocess.DEVNULL)
    ours = {o['case']: o for o in lines([os.path.join(bindir, 'bench_sheet'), 'run', scratch, '--runs', runs])}
    peak = lines([os.path.join(bindir, 'bench_sheet'), 'peak', os.path.join(scratch, 'merge.xlsx')])[0]
    ref = {o['case']: o for o in lines([sys.executable, os.path.join(HERE, 'reference.py'), scratch, '--runs',
                                        str(max(1, int(runs) // 2))])}
    print('%-24s %10s %12s %8s  %s' % ('case', 'ours (s)', 'reference', 'ratio', 'reference reader'))
    for case in ['recipients.xlsx import', 'merge.xlsx table', 'merge.xls table', 'recipients.csv import', 'paste']:
        o, r = ours[case]['median_s'], ref[case]['median_s']
        print('%-24s %10.3f %12.3f %7.1fx  %s' % (case, o, r, r / o, ref[case]['reader']))
    sparse = ours['sparse.xlsx table']
    sparse_peak = lines([os.path.join(bindir, 'bench_sheet'), 'peak', os.path.join(scratch, 'sparse.xlsx')])[0]
    print('%-24s %10.3f  (%d rows x %d columns, ours only; peak memory %.1f MiB)' % (
        'sparse.xlsx table', sparse['median_s'], sparse['rows'], sparse['columns'],
        sparse_peak['peak_increase_bytes'] / 2 ** 20))
    for book in ['recipients.xlsx', 'merge.xlsx']:
        inflate = ours[book + ' floor inflate']['median_s']
        expat = ours[book + ' floor expat']['median_s']
        own = ours['recipients.xlsx import' if book.startswith('recipients') else 'merge.xlsx table']['median_s']
        print('%-24s floor inflate %.3f + expat %.3f = %.3f s; ours %.3f s = %.2f of the floor' % (
            book, inflate, expat, inflate + expat, own, own / (inflate + expat)))
    print('peak memory reading merge.xlsx: %.1f MiB over an inflated sheet of %.1f MiB (%.2fx)' % (
        peak['peak_increase_bytes'] / 2 ** 20, peak['inflated_sheet_bytes'] / 2 ** 20,
        peak['peak_increase_bytes'] / peak['inflated_sheet_bytes']))


if __name__ == '__main__':
    main()
