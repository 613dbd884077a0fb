#!/usr/bin/env python3
"""Writes the inputs of the inspection tool's benchmark from a fixed seed (nothing large is committed):
  recipients.csv   1,000,000 lines in CP949: name, number in display form, a quoted memo
  paste.txt        1,000,000 pasted lines (name, tab, number)
They are the sheet benchmark's own inputs, made by its generator with the same seeds, so that the
figures of both sets speak of the same files. Standard library only.   gen_inputs.py OUT_DIR"""
import os
import random
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, '..', 'sheet'))
import gen_inputs as sheet_inputs  # noqa: E402

SEED = 20240115


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    for fname, fn in [('recipients.csv', sheet_inputs.csv_cp949), ('paste.txt', sheet_inputs.paste_text)]:
        target = os.path.join(out, fname)
        if not os.path.exists(target):
            fn(target, random.Random('%d-%s' % (SEED, fname)))
        print(target)


if __name__ == '__main__':
    main()
