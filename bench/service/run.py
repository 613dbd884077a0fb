#!/usr/bin/python3
"""The stand-in service taking send jobs of 100,000 and 1,000,000 recipients, in one run: the
record written by the program's own writer (plumora-inspect payload: UTF-8 JSON, gzip level 9),
uploaded with curl, and the service's own handling time from its log line (inflate, read and
check, count, store). Then the peak resident memory of the service and the admin listing of the
largest job (whole, --limit 10, --summary).
    bench/service/run.py BUILD_BIN_DIR [--sizes 100000,1000000] [--runs 3] [--keep DIR]"""
import json
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile
import time

FAMILY = '김이박최정강조윤장임한오서신권황안송류전홍고문양손배백허유남심노하곽성차주우구민진나지엄채원천방공현함변염여추도소석선설마길연위표명기반라왕금옥육인맹제모탁'
GIVEN = '민서준지우현도하윤예은수호연아진성영재희정혜원태경주승동혁유나린율채다비소건한시온'


def record(n, rng):
    """A general-tab send: numbers in display form, a name each, the name placeholder in the text."""
    numbers = rng.sample(range(10 ** 8), n)
    phones = ['010-%04d-%04d' % (k // 10000, k % 10000) for k in numbers]
    names = [rng.choice(FAMILY) + rng.choice(GIVEN) + rng.choice(GIVEN) for _ in range(n)]
    return {'msgtype': 1, 'sendernum': '0212345678', 'phone': phones, 'name': names, 'denyoption': 'Y',
            'msgtitle': '', 'msgcontent': '[이름]님, 이번 달 안내 드립니다.', 'msgcontents': [],
            'reservcheck': '', 'reservdate': '', 'reservhour': '', 'reservmin': '', 'splitcheck': '',
            'splitmin': '', 'splitman': '', 'allowphone': '', 'imgfilename1': '', 'imgfilename2': '',
            'imgfilename3': '', 'adddiary': ''}


def timed(cmd):
    """Wall seconds and peak resident bytes of a command, its output dropped."""
    start = time.monotonic()
    err = subprocess.run(['/usr/bin/time', '-v'] + cmd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                         text=True, check=True).stderr
    wall = time.monotonic() - start
    return wall, int(re.search(r'Maximum resident set size \(kbytes\): (\d+)', err).group(1)) * 1024


def main():
    bindir = sys.argv[1]
    sizes = [int(s) for s in (sys.argv[sys.argv.index('--sizes') + 1] if '--sizes' in sys.argv
                              else '100000,1000000').split(',')]
    runs = int(sys.argv[sys.argv.index('--runs') + 1]) if '--runs' in sys.argv else 3
    keep = sys.argv[sys.argv.index('--keep') + 1] if '--keep' in sys.argv else None
    service = os.path.join(bindir, 'plumora-service')
    work = tempfile.mkdtemp(prefix='plumora-bench-service-')
    data = keep or os.path.join(work, 'data')
    if keep and os.path.exists(keep):
        sys.exit('--keep wants a folder that does not exist yet')
    usercode = subprocess.run([service, '--data', data, 'admin', 'add-account', '--id', 'bench', '--password',
                               'bench-pw', '--money', '100000000', '--pay-sms', '1', '--sender', '0212345678'],
                              check=True, capture_output=True, text=True).stdout.strip()
    proc = subprocess.Popen([service, '--data', data, '--listen', '127.0.0.1:0', '--stop-with-parent'],
                            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    try:
        seen = {}
        while 'origin' not in seen:
            line = proc.stdout.readline()
            if not line:
                sys.exit('the service did not start')
            key, _, value = line.strip().partition(': ')
            seen[key] = value
        rng = random.Random(20240115)
        print('%-10s %9s %9s %9s %11s %9s %9s %9s %9s' % ('recipients', 'json', 'upload', 'curl', 'service',
                                                            'inflate', 'read', 'count', 'store'))
        log = os.path.join(data, 'service.log')
        for n in sizes:
            rec_json = os.path.join(work, 'record-%d.json' % n)
            payload = os.path.join(work, 'record-%d.gz' % n)
            with open(rec_json, 'w', encoding='utf-8') as f:
                json.dump(record(n, rng), f, ensure_ascii=False)
            subprocess.run([os.path.join(bindir, 'plumora-inspect'), 'payload', rec_json, payload], check=True)
            json_size = len(subprocess.run([sys.executable, '-c', 'import gzip,sys; sys.stdout.buffer.write('
                                            'gzip.open(sys.argv[1]).read())', payload],
                                           check=True, capture_output=True).stdout)
            for _ in range(runs):
                before = open(log, encoding='utf-8').read().count('\n')
                curl = subprocess.run(
                    ['curl', '-s', '-o', os.devnull, '-w', '%{time_total}', '--cacert', seen['ca'],
                     '-F', 'mode=send', '-F', 'datamode=zip', '-F', 'usercode=' + usercode,
                     '-F', 'msgfile=@%s;type=application/json;filename=plumpc_bench.txt' % payload,
                     seen['origin'] + '/flatformconn/sendsms.php'], check=True, capture_output=True,
                    text=True).stdout
                lines = open(log, encoding='utf-8').read().splitlines()[before:]
                line = [ln for ln in lines if 'sendsms.php' in ln][-1]
                m = re.search(r'200 \((\d+) ms\).*\(inflate (\d+) ms, read (\d+) ms, count (\d+) ms, '
                              r'store (\d+) ms\) code=200', line)
                if not m:
                    sys.exit('the send was not accepted: ' + line)
                total, inflate, read, count, store = (int(g) for g in m.groups())
                print('%-10d %7.1fMB %7.1fMB %8.2fs %10.2fs %8.2fs %8.2fs %8.2fs %8.2fs' % (
                    n, json_size / 2 ** 20, os.path.getsize(payload) / 2 ** 20, float(curl), total / 1000,
                    inflate / 1000, read / 1000, count / 1000, store / 1000))
        status = open('/proc/%d/status' % proc.pid).read()
        print('service peak resident memory: %.1f MB' % (
            int(re.search(r'VmHWM:\s+(\d+) kB', status).group(1)) / 1024))
        listing = [service, '--data', data, 'admin', 'show-jobs', '--id', 'bench']
        for label, extra in [('whole', []), ('--limit 10', ['--limit', '10']), ('--summary', ['--summary'])]:
            wall, peak = timed(listing + extra)
            print('admin show-jobs %-11s (%d jobs): %.2f s, peak %.1f MB' % (
                label, len(sizes) * runs, wall, peak / 2 ** 20))
    finally:
        proc.terminate()
        proc.wait()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == '__main__':
    main()
