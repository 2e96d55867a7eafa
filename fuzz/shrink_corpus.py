#!/usr/bin/env python3
"""Keeps a small corpus for one fuzz target in the repository.

Runs the target's libFuzzer merge over the given corpus folders to learn the
features each input reaches, then keeps at most --keep inputs, chosen greedily
by the features they add, as fuzz/corpus/<target>/<sha1 prefix>.

    fuzz/shrink_corpus.py <build dir> <target> <corpus dir>... [--keep 40]
"""

import argparse
import hashlib
import os
import shutil
import subprocess
import sys
import tempfile


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('build')
    ap.add_argument('target')
    ap.add_argument('corpora', nargs='+')
    ap.add_argument('--keep', type=int, default=40)
    args = ap.parse_args()

    here = os.path.dirname(os.path.abspath(__file__))
    exe = os.path.join(args.build, 'fuzz', args.target)
    out_dir = os.path.join(here, 'corpus', args.target)
    with tempfile.TemporaryDirectory() as tmp:
        control = os.path.join(tmp, 'control')
        merged = os.path.join(tmp, 'merged')
        os.mkdir(merged)
        subprocess.run([exe, '-merge=1', '-merge_control_file=' + control, merged] + args.corpora,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
        with open(control) as f:
            lines = f.read().splitlines()
        n = int(lines[0])
        files = lines[2:2 + n]
        features = {}
        for line in lines[2 + n:]:
            parts = line.split()
            if parts and parts[0] == 'FT':
                features[int(parts[1])] = set(parts[2:])
        chosen, seen = [], set()
        while len(chosen) < args.keep:
            best, gain = None, 0
            for i, ft in features.items():
                g = len(ft - seen)
                if g > gain or (g == gain and best is not None and g > 0
                                and os.path.getsize(files[i]) < os.path.getsize(files[best])):
                    best, gain = i, g
            if best is None or gain == 0:
                break
            chosen.append(best)
            seen |= features.pop(best)
        total = set().union(seen, *features.values())
        kept = [open(files[i], 'rb').read() for i in chosen]  # before out_dir, maybe an input, goes
        if os.path.isdir(out_dir):
            shutil.rmtree(out_dir)
        os.makedirs(out_dir)
        for data in kept:
            name = hashlib.sha1(data).hexdigest()[:16]
            with open(os.path.join(out_dir, name), 'wb') as f:
                f.write(data)
        print('%s: kept %d inputs, %d of %d features' % (args.target, len(chosen), len(seen), len(total)))


if __name__ == '__main__':
    sys.exit(main())
