#!/usr/bin/python3
"""Text-rule benchmarks beside the references a user would otherwise have, in one run.

Writes the inputs once (fixed seed), then times on the same inputs:
  - the EUC-KR measure of 100,000 texts of about 80 bytes: bench_text against Python's codec;
  - serialising and compressing a send record of 1,000,000 recipients and one of 100,000
    merged texts: bench_text against Python's json + gzip modules and against `gzip -9` alone
    on the same JSON bytes.

Usage: bench/text/run_bench.py [--bin BUILD/bin] [--repeat N] [--recipients N] [--work DIR]
Run it with Debian's python3 (/usr/bin/python3).
"""

import argparse
import gzip
import hashlib
import json
import os
import random
import resource
import subprocess
import sys
import tempfile
import time

SURNAMES = "김이박최정강조윤장임한오서신권황안송류홍"
GIVEN = "민서준현지우하은도윤예진수아시연재건태영성호경희정훈"


def ksx_syllables():
    """Precomposed syllables that take two bytes (those of KS X 1001)."""
    return [chr(c) for c in range(0xAC00, 0xD7A4) if len(chr(c).encode("euc_kr")) == 2]


def make_texts(rng, count):
    syllables = ksx_syllables()
    words = ["(광고)", "무료거부", "안내", "SALE", "010-1234-5678", "https://ex.kr", "20%", "!", "~"]
    texts = []
    for _ in range(count):
        parts, size = [], 0
        while size < 80:
            r = rng.random()
            if r < 0.6:
                w = "".join(rng.choice(syllables) for _ in range(rng.randint(1, 4)))
            elif r < 0.8:
                w = rng.choice(words)
            else:
                w = str(rng.randint(0, 99999))
            parts.append(w)
            size += len((" ".join(parts)).encode("euc_kr")) - size
        texts.append(" ".join(parts))
    return texts


def phone(rng):
    return "010%08d" % rng.randrange(100000000)


def name(rng):
    return rng.choice(SURNAMES) + "".join(rng.choice(GIVEN) for _ in range(2))


def make_record(rng, recipients, merged):
    content = "[이름]님 <<지점>> 방문 예약이 확정되었습니다. 문의 02-123-4567"
    phones = [phone(rng) for _ in range(recipients)]
    if merged:
        names = []
        texts = [content.replace("[이름]", name(rng)).replace("<<지점>>", "강남점 %d호" % rng.randint(1, 999))
                 for _ in range(recipients)]
    else:
        names = [name(rng) for _ in range(recipients)]
        texts = []
    return {
        "msgtype": 2, "sendernum": "0212345678", "phone": phones, "name": names, "denyoption": "Y",
        "msgtitle": "예약 안내", "msgcontent": content, "msgcontents": texts, "reservcheck": "",
        "reservdate": "", "reservhour": "", "reservmin": "", "splitcheck": "", "splitmin": "",
        "splitman": "", "allowphone": "", "imgfilename1": "", "imgfilename2": "", "imgfilename3": "",
        "adddiary": "",
    }


def write_record_lines(record, path):
    # The plain form bench_text reads (see readRecord there); the other keys are fixed.
    with open(path, "w", encoding="utf-8") as f:
        f.write("%d\n%s\n" % (record["msgtype"], record["sendernum"]))
        for key in ("phone", "name"):
            f.write("%d\n" % len(record[key]))
            f.writelines(s + "\n" for s in record[key])
        f.write(record["msgtitle"] + "\n")
        f.write(record["msgcontent"] + "\n")
        f.write("%d\n" % len(record["msgcontents"]))
        f.writelines(s + "\n" for s in record["msgcontents"])


def run_json(cmd):
    out = subprocess.run(cmd, check=True, capture_output=True, text=True).stdout
    return json.loads(out)


def python_measure(texts, repeat):
    best, total = 1e9, 0
    for _ in range(repeat):
        t0 = time.perf_counter()
        total = sum(len(t.encode("euc_kr")) for t in texts)
        best = min(best, time.perf_counter() - t0)
    return best, total


def python_record(record, repeat):
    best_json = best_gz = best_total = 1e9
    data = gz = b""
    for _ in range(repeat):
        t0 = time.perf_counter()
        data = json.dumps(record, ensure_ascii=False).encode("utf-8")
        t1 = time.perf_counter()
        gz = gzip.compress(data, compresslevel=9)
        t2 = time.perf_counter()
        best_json, best_gz, best_total = min(best_json, t1 - t0), min(best_gz, t2 - t1), min(best_total, t2 - t0)
    return data, len(gz), best_json, best_gz, best_total


def gzip_command(path, repeat):
    best, size = 1e9, 0
    for _ in range(repeat):
        with open(os.devnull, "wb") as sink:
            t0 = time.perf_counter()
            p = subprocess.run(["gzip", "-9", "-c", path], check=True, capture_output=True)
            best = min(best, time.perf_counter() - t0)
        size = len(p.stdout)
    return best, size


def mb(n):
    return n / 1e6


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    ap = argparse.ArgumentParser()
    ap.add_argument("--bin", default=os.path.join(here, "..", "..", "build", "bin"))
    ap.add_argument("--repeat", type=int, default=1, help="runs of each record step (best is kept)")
    ap.add_argument("--recipients", type=int, default=1_000_000)
    ap.add_argument("--merged", type=int, default=100_000)
    ap.add_argument("--texts", type=int, default=100_000)
    ap.add_argument("--work", default=None)
    args = ap.parse_args()
    bench = os.path.join(args.bin, "bench_text")
    work = args.work or tempfile.mkdtemp(prefix="plumora-bench-text-")
    os.makedirs(work, exist_ok=True)
    rng = random.Random(20240115)
    rows = []
    failures = []

    # 1. The measure.
    texts = make_texts(rng, args.texts)
    texts_path = os.path.join(work, "texts.txt")
    with open(texts_path, "w", encoding="utf-8") as f:
        f.writelines(t + "\n" for t in texts)
    ours = run_json([bench, "measure", texts_path, "20"])
    py_s, py_bytes = python_measure(texts, 20)
    if ours["bytes"] != py_bytes:
        failures.append("measure: %d bytes here, %d in Python" % (ours["bytes"], py_bytes))
    ours_rate, py_rate = ours["bytes"] / ours["seconds"], py_bytes / py_s
    rows.append(("EUC-KR measure, %d texts (%.1f MB)" % (len(texts), mb(py_bytes)),
                 "%.4f s  %.0f MB/s" % (ours["seconds"], mb(ours_rate)),
                 "python codec %.4f s  %.0f MB/s" % (py_s, mb(py_rate)),
                 "%.1fx throughput (target >= 2x)" % (ours_rate / py_rate)))
    if ours_rate < 2 * py_rate:
        failures.append("measure below 2x Python's throughput")

    # 2. The send records.
    for label, count, merged in (("send record, %d recipients" % args.recipients, args.recipients, False),
                                 ("send record, %d merged texts" % args.merged, args.merged, True)):
        record = make_record(rng, count, merged)
        lines_path = os.path.join(work, "record-%d.lines" % count)
        json_path = os.path.join(work, "record-%d.json" % count)
        write_record_lines(record, lines_path)
        data, py_gz, py_json_s, py_gz_s, py_total = python_record(record, args.repeat)
        with open(json_path, "wb") as f:
            f.write(data)
        del record
        ours = run_json([bench, "record", lines_path, str(args.repeat)])
        gz_s, gz_size = gzip_command(json_path, args.repeat)
        if ours["json_sha256"] != hashlib.sha256(data).hexdigest():
            failures.append("%s: JSON differs from json.dumps(ensure_ascii=False)" % label)
        rows.append(("%s (%.1f MB JSON)" % (label, mb(len(data))),
                     "%.2f s (json %.2f + gzip %.2f), %.2f MB, peak +%.0f MB (%.2fx JSON)" % (
                         ours["total_seconds"], ours["serialise_seconds"], ours["compress_seconds"],
                         mb(ours["gzip_bytes"]), mb(ours["peak_extra_bytes"]),
                         ours["peak_extra_bytes"] / len(data)),
                     "python %.2f s (json %.2f + gzip %.2f), %.2f MB; gzip -9 %.2f s, %.2f MB" % (
                         py_total, py_json_s, py_gz_s, mb(py_gz), gz_s, mb(gz_size)),
                     "%.2fx gzip -9 time (target <= 0.5), %.1f%% of its size" % (
                         ours["total_seconds"] / gz_s, 100.0 * ours["gzip_bytes"] / gz_size)))
        if ours["total_seconds"] > 0.5 * gz_s:
            failures.append("%s: slower than half of gzip -9" % label)
        if ours["gzip_bytes"] > gz_size:
            failures.append("%s: larger than gzip -9" % label)
        if ours["peak_extra_bytes"] >= 3 * len(data):
            failures.append("%s: peak memory not under 3x the JSON" % label)

    print("%-46s | %-70s | %-66s | %s" % ("case", "plumora (bench_text)", "references", "ratio"))
    print("-" * 230)
    for r in rows:
        print("%-46s | %-70s | %-66s | %s" % r)
    print("python peak RSS %.0f MB; inputs in %s" % (resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1e3, work))
    for f in failures:
        print("TARGET MISSED: " + f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
