#!/usr/bin/env python3
"""Writes the seed corpus of the reading fuzzer (fuzz/reader_corpus/): the
odd inputs that xelo-hist must read right, each after its two option bytes
(fuzz_reader.cpp tells them). Run once; the files are kept in the
repository."""
import os

here = os.path.join(os.path.dirname(os.path.abspath(__file__)), "reader_corpus")
os.makedirs(here, exist_ok=True)

CSV, SEMI, SKIP, NOCOMMENT, NOFAST, HEADER = 1, 2, 4, 8, 64, 128
COL1, COL2, COL2W1 = 16, 32, 48


def opts(a, chunk=5, threads=2, tokens=False):
    return bytes([a, (chunk - 1) | ((threads - 1) << 5) | (128 if tokens else 0)])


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
}
for name, data in seeds.items():
    with open(os.path.join(here, name), "wb") as f:
        f.write(data)
print(f"wrote {len(seeds)} seeds to {here}")
