#!/usr/bin/env python3
"""Writes the seed corpus of the reading fuzzer (fuzz/reader_corpus/): the
odd inputs that xelo-hist must read right, each after its three option
bytes (fuzz_reader.cpp tells them). Run once; the files are kept in the
repository."""
import os

here = os.path.join(os.path.dirname(os.path.abspath(__file__)), "reader_corpus")
os.makedirs(here, exist_ok=True)

CSV, SEMI, SKIP, NOCOMMENT, NOFAST, HEADER = 1, 2, 4, 8, 64, 128
COL1, COL2, COL2W1 = 16, 32, 48


DECIMAL, THOUSANDS, EUROPEAN = 1, 2, 3
INSTANTS, MS, SECONDS, REAL3 = 4, 8, 12, 16


def opts(a, chunk=5, threads=2, tokens=False, k=0):
    return bytes([a, (chunk - 1) | ((threads - 1) << 5) | (128 if tokens else 0), k])


seeds = {
    "plain": opts(0) + b"1 2 3\n4.5\t-6\n# c\n\nnan inf -inf\n",
    "plain_column": opts(COL2) + b"a 1\nb 2\n",
    "csv_quotes": opts(CSV | COL2) + b'a,"1"\n"x\ny",2\n"say ""hi""",3\n',
    "csv_open_end": opts(CSV | COL2) + b'id,value\n1,2.5\n2,"3.5\n3,4\n4,5\n',
    "csv_open_skip": opts(CSV | COL2 | SKIP) + b'1,2.5\n2,"3.5\n3,4\n',
    "skip_whole_record": opts(CSV | COL2 | SKIP | HEADER) + b'a,b\n1,2\n"x"y,"5\n6"\n7,8\n',
    "open_header": opts(CSV | COL2 | HEADER) + b'"id,value\n1,2\n3,4\n',
    "header_after_comments": opts(CSV | COL2 | HEADER, chunk=3)
    + b'# c\n\n"i\nd",v\n# d\n1,2\n3,x\n',
    "windows": opts(0) + b"1.#INF\n-1.#INF\n1.#INF00\n-1.#IND00\n1.#QNAN\n2\n",
    "windows_csv": opts(CSV | COL2) + b"a,1.#INF\na,-1.#IND # note\na,#N/A N/A\n",
    "prefix_tokens": opts(0) + b"NAME\n-12ms\n",
    "skip_missing": opts(SKIP) + b"1\nNA abc\n2\n",
    "weights": opts(CSV | COL2W1) + b"2,1.5\n0,2\n3,NA\n-1,4\n",
    "crlf_bom": opts(CSV | COL1) + b"\xef\xbb\xbf1\r\n2\r\n",
    "no_comments": opts(CSV | COL1 | NOCOMMENT | NOFAST) + b"#1\n1.#INF\n",
    "custom_tokens": opts(COL1, tokens=True) + b"x\n#\n1.#X\n1.#X00\n5\n",
    "long_cell": opts(CSV | COL1, chunk=1, threads=4)
    + b'"' + b"line\n" * 50 + b'",2\n3\n',
    "semicolon": opts(CSV | SEMI | COL2) + b'a;"1;2"\nb;3\n',
    "decimal_comma": opts(CSV | SEMI | COL2, k=DECIMAL) + b"a;0,25\nb;1,5\nc;x,5\n",
    "thousands": opts(CSV | COL2, k=THOUSANDS) + b'a,"1,036.80"\nb,"12,345"\nc,1,0\n',
    "european": opts(CSV | SEMI | COL1, k=EUROPEAN) + b"1.036,80\n2,5\n1.0,5\n",
    "instants": opts(COL1, k=INSTANTS) + b"2024-01-05 10:00:00,5 x\n2024-01 y\n2024-02-30\n",
    "durations": opts(0, k=MS) + b"4.1s 8.3s 12ms\n1.5min 250us\n",
    "durations_s": opts(CSV | COL2, k=SECONDS) + b"a,2.7s\nb,3\nc,1h\n",
    # More chunks than slots: a slot's result is parsed into again.
    "real_weights": opts(CSV | COL1, chunk=2, threads=1, k=REAL3)
    + b"1,x,0.5\n2,y,-1\nnan,z,2\nNA,w,1e300\n3,v,4\n5,u,1\n" * 3,
}
for name, data in seeds.items():
    with open(os.path.join(here, name), "wb") as f:
        f.write(data)
print(f"wrote {len(seeds)} seeds to {here}")
